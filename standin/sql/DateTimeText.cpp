#include "DateTimeText.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "ColumnTypes.h"
#include "Convert.h"
#include "SqlError.h"
#include "Text.h"

namespace standin::sql {

using storage::kNanos100PerDay;
using storage::kTicksPerDay;

int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468 - (-25567);
}

void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468 - 25567;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

namespace {

std::string_view trimBlanks(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return s.substr(b, e - b);
}

const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int monthOfName(std::string_view word) {
    std::string w = storage::foldCase(word);
    static const char* full[] = {"january", "february", "march",     "april",   "may",      "june",
                                 "july",    "august",   "september", "october", "november", "december"};
    for (int k = 0; k < 12; ++k) {
        if (w == full[k] || (w.size() == 3 && std::string(full[k]).compare(0, 3, w) == 0)) return k + 1;
    }
    return 0;
}

bool validDate(int64_t y, unsigned m, unsigned d) {
    static const unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    unsigned n = lengths[m - 1];
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) n = 29;
    return d <= n;
}

bool parseTime(std::string_view s, int64_t& nanos) {
    // h:mm[:ss[.fffffff | :mmm]] [AM|PM]
    std::string t(trimBlanks(s));
    int pm = -1;
    if (t.size() >= 2) {
        std::string tail = storage::foldCase(t.substr(t.size() - 2));
        if (tail == "am" || tail == "pm") {
            pm = tail == "pm";
            t = std::string(trimBlanks(t.substr(0, t.size() - 2)));
        }
    }
    int64_t parts[3] = {0, 0, 0};
    int count = 0;
    size_t i = 0;
    int64_t fraction = 0;
    while (i < t.size() && count < 3) {
        if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
        int64_t v = 0;
        int len = 0;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
            v = v * 10 + (t[i++] - '0');
            if (++len > 2) return false;
        }
        parts[count++] = v;
        if (i < t.size() && t[i] == ':' && count < 3) {
            ++i;
            continue;
        }
        break;
    }
    if (count < 2 && pm < 0) return false;
    if (i < t.size() && (t[i] == '.' || (t[i] == ':' && count == 3))) {
        bool milliseconds = t[i] == ':';
        ++i;
        int digits = 0;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
            if (digits < 7) {
                fraction = fraction * 10 + (t[i] - '0');
                ++digits;
            }
            ++i;
        }
        if (milliseconds) {
            fraction *= 10000;
        } else {
            for (int k = digits; k < 7; ++k) fraction *= 10;
        }
    }
    if (i != t.size()) return false;
    int64_t hour = parts[0];
    if (pm >= 0) {
        if (hour > 12) return false;
        if (hour == 12) hour = 0;
        if (pm) hour += 12;
    }
    if (hour > 23 || parts[1] > 59 || parts[2] > 59) return false;
    nanos = ((hour * 60 + parts[1]) * 60 + parts[2]) * 10000000 + fraction;
    return true;
}

std::string two(int64_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d", static_cast<int>(v));
    return b;
}

int64_t ticksOfNanos(int64_t nanos) { return (nanos * 3 + 50000) / 100000; }
// Shown in whole milliseconds, as SQL Server shows datetime: .997 rather than .9966667.
int64_t nanosOfTicks(int64_t ticks) { return (ticks * 10 + 1) / 3 * 10000; }

// Moment of a stored date/time cell.

}  // namespace

std::optional<Moment> parseMoment(std::string_view text) {
    std::string s(trimBlanks(text));
    Moment m;
    if (s.empty()) return m;
    // Split off the time part: it begins at the number that is followed by ':' (or at 'T').
    std::string datePart = s, timePart;
    size_t colon = s.find(':');
    if (colon != std::string::npos) {
        size_t start = colon;
        while (start > 0 && std::isdigit(static_cast<unsigned char>(s[start - 1]))) --start;
        datePart = s.substr(0, start);
        timePart = s.substr(start);
    } else {
        // "10AM"-style time without a colon.
        std::string f = storage::foldCase(s);
        if (f.size() > 2 && (f.substr(f.size() - 2) == "am" || f.substr(f.size() - 2) == "pm")) {
            size_t start = f.size() - 2;
            while (start > 0 && (std::isdigit(static_cast<unsigned char>(s[start - 1])) || s[start - 1] == ' '))
                --start;
            datePart = s.substr(0, start);
            timePart = s.substr(start);
        }
    }
    std::string d(trimBlanks(datePart));
    if (!d.empty() && (d.back() == 'T' || d.back() == 't')) d = std::string(trimBlanks(d.substr(0, d.size() - 1)));
    if (!timePart.empty() && !parseTime(timePart, m.nanos100)) return std::nullopt;
    if (d.empty()) return m;
    // Fields of the date part.
    std::vector<std::string> fields;
    std::string cur;
    for (char c : d) {
        if (c == '-' || c == '/' || c == '.' || c == ' ' || c == ',') {
            if (!cur.empty()) fields.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) fields.push_back(cur);
    // No field of a date has more than nine digits; longer ones would not fit the numbers below.
    for (const auto& f : fields)
        if (f.size() > 9) return std::nullopt;
    auto isNumber = [](const std::string& f) {
        if (f.empty()) return false;
        for (char c : f)
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        return true;
    };
    int64_t y = 0;
    unsigned mo = 0, da = 0;
    auto year = [](const std::string& f) -> int64_t {
        int64_t v = std::stoll(f);
        if (f.size() <= 2) v += v < 50 ? 2000 : 1900;
        return v;
    };
    if (fields.size() == 1 && isNumber(fields[0]) && (fields[0].size() == 8 || fields[0].size() == 6)) {
        const std::string& f = fields[0];
        if (f.size() == 8) {
            y = std::stoll(f.substr(0, 4));
            mo = static_cast<unsigned>(std::stoi(f.substr(4, 2)));
            da = static_cast<unsigned>(std::stoi(f.substr(6, 2)));
        } else {
            y = year(f.substr(0, 2));
            mo = static_cast<unsigned>(std::stoi(f.substr(2, 2)));
            da = static_cast<unsigned>(std::stoi(f.substr(4, 2)));
        }
    } else if (fields.size() == 3) {
        int named = -1;
        for (int k = 0; k < 3; ++k)
            if (!isNumber(fields[k])) {
                if (named >= 0 || monthOfName(fields[k]) == 0) return std::nullopt;
                named = k;
            }
        if (named < 0) {
            if (fields[0].size() == 4) {
                y = std::stoll(fields[0]);
                mo = static_cast<unsigned>(std::stoi(fields[1]));
                da = static_cast<unsigned>(std::stoi(fields[2]));
            } else {
                mo = static_cast<unsigned>(std::stoi(fields[0]));
                da = static_cast<unsigned>(std::stoi(fields[1]));
                y = year(fields[2]);
            }
        } else {
            mo = static_cast<unsigned>(monthOfName(fields[named]));
            std::vector<std::string> nums;
            for (int k = 0; k < 3; ++k)
                if (k != named) nums.push_back(fields[k]);
            if (nums[0].size() == 4) {
                y = std::stoll(nums[0]);
                da = static_cast<unsigned>(std::stoi(nums[1]));
            } else {
                da = static_cast<unsigned>(std::stoi(nums[0]));
                y = year(nums[1]);
            }
        }
    } else {
        return std::nullopt;
    }
    if (!validDate(y, mo, da)) return std::nullopt;
    m.days = daysFromCivil(y, mo, da);
    return m;
}

std::string dateText(int64_t days, int style) {
    int64_t y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    char buf[32];
    switch (style) {
        case 101: std::snprintf(buf, sizeof buf, "%02u/%02u/%04d", m, d, static_cast<int>(y)); break;
        case 103: std::snprintf(buf, sizeof buf, "%02u/%02u/%04d", d, m, static_cast<int>(y)); break;
        case 112: std::snprintf(buf, sizeof buf, "%04d%02u%02u", static_cast<int>(y), m, d); break;
        default: std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(y), m, d); break;
    }
    return buf;
}

std::string timeText(int64_t nanos, int fractionDigits) {
    int64_t seconds = nanos / 10000000;
    std::string s = two(seconds / 3600) + ":" + two(seconds / 60 % 60) + ":" + two(seconds % 60);
    if (fractionDigits > 0) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%07lld", static_cast<long long>(nanos % 10000000));
        s += "." + std::string(buf).substr(0, static_cast<size_t>(fractionDigits));
    }
    return s;
}

std::string datetimeText(int64_t days, int64_t nanos, int style, bool small) {
    int64_t y;
    unsigned mo, d;
    civilFromDays(days, y, mo, d);
    switch (style) {
        case 20:
        case 120: return dateText(days, 0) + " " + timeText(nanos, 0);
        case 21:
        case 25:
        case 121: return dateText(days, 0) + " " + timeText(nanos, small ? 0 : 3) + (small ? ".000" : "");
        case 23: return dateText(days, 0);
        case 101:
        case 103:
        case 112: return dateText(days, style);
        case 108:
        case 8: return timeText(nanos, 0);
        case 126: return dateText(days, 0) + "T" + timeText(nanos, small ? 0 : 3);
        default: {
            int64_t minutes = nanos / 600000000;
            int64_t hour = minutes / 60;
            const char* half = hour >= 12 ? "PM" : "AM";
            int64_t h12 = hour % 12 == 0 ? 12 : hour % 12;
            char buf[48];
            std::snprintf(buf, sizeof buf, "%s %2u %04d %2d:%02d%s", kMonths[mo - 1], d, static_cast<int>(y),
                          static_cast<int>(h12), static_cast<int>(minutes % 60), half);
            return buf;
        }
    }
}

Moment momentOf(const Cell& v, SqlType type) {
    Moment m;
    switch (type) {
        case SqlType::DateTime:
        case SqlType::SmallDateTime: {
            int64_t days = v.i / kTicksPerDay, ticks = v.i % kTicksPerDay;
            if (ticks < 0) {
                ticks += kTicksPerDay;
                --days;
            }
            m.days = days;
            m.nanos100 = nanosOfTicks(ticks);
            break;
        }
        case SqlType::Date:
            m.days = v.i;
            break;
        case SqlType::Time:
            m.nanos100 = v.i;
            break;
        default: {
            int64_t days = v.i / kNanos100PerDay, n = v.i % kNanos100PerDay;
            if (n < 0) {
                n += kNanos100PerDay;
                --days;
            }
            m.days = days;
            m.nanos100 = n;
        }
    }
    return m;
}

Cell momentCell(Moment m, const TypeInfo& to, const std::string& fromWord) {
    switch (to.type) {
        case SqlType::DateTime: {
            // The range is checked first: a day far outside it would overflow the product below.
            if (m.days < daysFromCivil(1753, 1, 1) || m.days > daysFromCivil(9999, 12, 31))
                throw errors::outOfRange(fromWord, "datetime");
            int64_t ticks = ticksOfNanos(m.nanos100);
            return Cell::integer(m.days * kTicksPerDay + ticks);
        }
        case SqlType::SmallDateTime: {
            if (m.days < 0 || m.days > daysFromCivil(2079, 6, 6)) throw errors::outOfRange(fromWord, "smalldatetime");
            int64_t minutes = (m.nanos100 + 299980000) / 600000000;  // 29.998 s rounds up
            return Cell::integer(m.days * kTicksPerDay + minutes * 18000);
        }
        case SqlType::Date:
            if (m.days < daysFromCivil(1, 1, 1) || m.days > daysFromCivil(9999, 12, 31))
                throw errors::outOfRange(fromWord, "date");
            return Cell::integer(m.days);
        case SqlType::Time:
            return Cell::integer(m.nanos100);
        default:
            if (m.days < daysFromCivil(1, 1, 1) || m.days > daysFromCivil(9999, 12, 31))
                throw errors::outOfRange(fromWord, "datetime2");
            return Cell::integer(m.days * kNanos100PerDay + m.nanos100);
    }
}

}  // namespace standin::sql
