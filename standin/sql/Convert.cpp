#include "Convert.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "ColumnTypes.h"
#include "SqlError.h"
#include "Text.h"

namespace standin::sql {

using storage::isBinary;
using storage::isCharacter;
using storage::isDateTime;
using storage::isIntegerFamily;
using storage::kNanos100PerDay;
using storage::kTicksPerDay;
using storage::typeName;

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

int typePrecedence(SqlType t) {
    switch (t) {
        case SqlType::DateTime2: return 28;
        case SqlType::DateTime: return 27;
        case SqlType::SmallDateTime: return 26;
        case SqlType::Date: return 25;
        case SqlType::Time: return 24;
        case SqlType::Float: return 23;
        case SqlType::Real: return 22;
        case SqlType::Decimal:
        case SqlType::Numeric: return 21;
        case SqlType::Money: return 20;
        case SqlType::SmallMoney: return 19;
        case SqlType::BigInt: return 18;
        case SqlType::Int: return 17;
        case SqlType::SmallInt: return 16;
        case SqlType::TinyInt: return 15;
        case SqlType::Bit: return 14;
        case SqlType::NText: return 13;
        case SqlType::Text: return 12;
        case SqlType::Image: return 11;
        case SqlType::UniqueIdentifier: return 10;
        case SqlType::NVarChar: return 9;
        case SqlType::NChar: return 8;
        case SqlType::VarChar: return 7;
        case SqlType::Char: return 6;
        case SqlType::VarBinary: return 5;
        case SqlType::Binary: return 4;
    }
    return 0;
}

bool conversionAllowed(SqlType from, SqlType to) {
    if (from == to) return true;
    if (to == SqlType::UniqueIdentifier) return isCharacter(from) || isBinary(from);
    if (from == SqlType::UniqueIdentifier) return isCharacter(to) || isBinary(to);
    if (to == SqlType::Text || to == SqlType::NText || to == SqlType::Image || from == SqlType::Text ||
        from == SqlType::NText || from == SqlType::Image) {
        return isCharacter(from) == isCharacter(to) || isBinary(from) || isBinary(to);
    }
    if ((from == SqlType::Date || from == SqlType::Time) && (storage::isNumeric(to))) return false;
    return true;
}

std::string guidText(const Guid& g) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (size_t k = 0; k < 16; ++k) {
        if (k == 4 || k == 6 || k == 8 || k == 10) out += '-';
        out += hex[g[k] >> 4];
        out += hex[g[k] & 15];
    }
    return out;
}

namespace {

std::string sourceWord(SqlType t) { return typeName(t); }

std::string_view trimBlanks(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return s.substr(b, e - b);
}

std::optional<int64_t> parseInteger(std::string_view text) {
    std::string_view s = trimBlanks(text);
    if (s.empty()) return 0;
    bool negative = false;
    size_t i = 0;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        ++i;
    }
    if (i == s.size()) return std::nullopt;
    __int128 v = 0;
    for (; i < s.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
        v = v * 10 + (s[i] - '0');
        if (v > (static_cast<__int128>(1) << 64)) return std::nullopt;
    }
    v = negative ? -v : v;
    if (v > std::numeric_limits<int64_t>::max() || v < std::numeric_limits<int64_t>::min()) return std::nullopt;
    return static_cast<int64_t>(v);
}

// A decimal number as value * 10^scale, rounded half away from zero.
std::optional<__int128> parseDecimal(std::string_view text, int scale, bool allowCurrency) {
    std::string_view s = trimBlanks(text);
    bool negative = false;
    size_t i = 0;
    if (allowCurrency && i < s.size() && s[i] == '$') ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    if (allowCurrency && i < s.size() && s[i] == '$') ++i;
    __int128 v = 0;
    int fraction = -1;
    bool digits = false;
    int roundDigit = -1;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c == '.' && fraction < 0) {
            fraction = 0;
            continue;
        }
        if (allowCurrency && c == ',' && fraction < 0) continue;
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        digits = true;
        if (fraction >= 0) {
            if (fraction >= scale) {
                if (roundDigit < 0) roundDigit = c - '0';
                continue;
            }
            ++fraction;
        }
        v = v * 10 + (c - '0');
        if (v > (static_cast<__int128>(1) << 100)) return std::nullopt;
    }
    if (!digits) return std::nullopt;
    for (int k = std::max(fraction, 0); k < scale; ++k) v *= 10;
    if (roundDigit >= 5) v += 1;
    return negative ? -v : v;
}

std::optional<double> parseFloat(std::string_view text) {
    std::string s(trimBlanks(text));
    if (s.empty()) return 0.0;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size()) return std::nullopt;
    if (std::isnan(v) || std::isinf(v)) return std::nullopt;
    return v;
}

__int128 pow10(int n) {
    __int128 v = 1;
    while (n-- > 0) v *= 10;
    return v;
}

__int128 rescale(__int128 v, int from, int to) {
    if (to >= from) return v * pow10(to - from);
    __int128 d = pow10(from - to);
    __int128 q = v / d, r = v % d;
    if (2 * (r < 0 ? -r : r) >= d) q += v < 0 ? -1 : 1;
    return q;
}

__int128 truncateScale(__int128 v, int from) { return v / pow10(from); }

std::string int128Text(__int128 v) {
    if (v == 0) return "0";
    bool negative = v < 0;
    std::string s;
    while (v != 0) {
        int digit = static_cast<int>(v % 10);
        s.insert(s.begin(), static_cast<char>('0' + (digit < 0 ? -digit : digit)));
        v /= 10;
    }
    return negative ? "-" + s : s;
}

std::string scaledText(__int128 v, int scale) {
    std::string digits = int128Text(v < 0 ? -v : v);
    if (scale > 0) {
        while (static_cast<int>(digits.size()) <= scale) digits.insert(digits.begin(), '0');
        digits.insert(digits.end() - scale, '.');
    }
    return (v < 0 ? "-" : "") + digits;
}

std::string floatText(double v, bool real) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", real ? 6 : 6, v);
    std::string s = buf;
    auto e = s.find('e');
    if (e != std::string::npos) {
        // SQL Server writes three exponent digits: 1.23457e+006.
        std::string mantissa = s.substr(0, e + 2);
        std::string exponent = s.substr(e + 2);
        while (exponent.size() < 3) exponent.insert(exponent.begin(), '0');
        s = mantissa + exponent;
    }
    return s;
}

struct Moment {
    int64_t days = 0;
    int64_t nanos100 = 0;
};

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

std::string two(int64_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d", static_cast<int>(v));
    return b;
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

int64_t ticksOfNanos(int64_t nanos) { return (nanos * 3 + 50000) / 100000; }
// Shown in whole milliseconds, as SQL Server shows datetime: .997 rather than .9966667.
int64_t nanosOfTicks(int64_t ticks) { return (ticks * 10 + 1) / 3 * 10000; }

// Moment of a stored date/time cell.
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
            int64_t ticks = ticksOfNanos(m.nanos100);
            int64_t v = m.days * kTicksPerDay + ticks;
            if (m.days < daysFromCivil(1753, 1, 1) || m.days > daysFromCivil(9999, 12, 31))
                throw errors::outOfRange(fromWord, "datetime");
            return Cell::integer(v);
        }
        case SqlType::SmallDateTime: {
            int64_t minutes = (m.nanos100 + 299980000) / 600000000;  // 29.998 s rounds up
            int64_t v = m.days * kTicksPerDay + minutes * 18000;
            if (m.days < 0 || m.days > daysFromCivil(2079, 6, 6)) throw errors::outOfRange(fromWord, "smalldatetime");
            return Cell::integer(v);
        }
        case SqlType::Date:
            return Cell::integer(m.days);
        case SqlType::Time:
            return Cell::integer(m.nanos100);
        default:
            return Cell::integer(m.days * kNanos100PerDay + m.nanos100);
    }
}

bool fitsInteger(int64_t v, SqlType t) {
    switch (t) {
        case SqlType::TinyInt: return v >= 0 && v <= 255;
        case SqlType::SmallInt: return v >= -32768 && v <= 32767;
        case SqlType::Int: return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
        default: return true;
    }
}

Cell checkedInteger(__int128 v, SqlType to) {
    if (to == SqlType::Bit) return Cell::integer(v != 0 ? 1 : 0);
    if (v > std::numeric_limits<int64_t>::max() || v < std::numeric_limits<int64_t>::min() ||
        !fitsInteger(static_cast<int64_t>(v), to))
        throw errors::arithmeticOverflow(typeName(to));
    return Cell::integer(static_cast<int64_t>(v));
}

int scaleOf(const TypeInfo& t) {
    if (t.type == SqlType::Money || t.type == SqlType::SmallMoney) return 4;
    if (t.type == SqlType::Decimal || t.type == SqlType::Numeric) return t.scale;
    return 0;
}

bool isScaled(SqlType t) {
    return isIntegerFamily(t) || t == SqlType::Money || t == SqlType::SmallMoney || t == SqlType::Decimal ||
           t == SqlType::Numeric;
}

Cell fitString(std::string s, const TypeInfo& to, ConvertMode mode) {
    if (to.length >= 0 && (to.type == SqlType::Char || to.type == SqlType::VarChar || to.type == SqlType::NChar ||
                           to.type == SqlType::NVarChar)) {
        size_t n = static_cast<size_t>(to.length);
        size_t count = storage::characterCount(s);
        if (count > n) {
            // Blanks beyond the length are dropped silently; anything else is truncation.
            std::string_view cut = storage::leadingCharacters(s, n);
            if (mode == ConvertMode::Store) {
                std::string_view rest = std::string_view(s).substr(cut.size());
                if (rest.find_first_not_of(' ') != std::string_view::npos) throw errors::truncated();
            }
            s = std::string(cut);
            count = n;
        }
        if (storage::isFixedLength(to.type) && count < n) s.append(n - count, ' ');
    }
    return Cell::text(std::move(s));
}

Cell fitBinary(std::string b, const TypeInfo& to, ConvertMode mode) {
    if (to.length >= 0 && (to.type == SqlType::Binary || to.type == SqlType::VarBinary)) {
        size_t n = static_cast<size_t>(to.length);
        if (b.size() > n) {
            if (mode == ConvertMode::Store) {
                std::string_view rest = std::string_view(b).substr(n);
                if (rest.find_first_not_of('\0') != std::string_view::npos) throw errors::truncated();
            }
            b.resize(n);
        }
        if (to.type == SqlType::Binary && b.size() < n) b.append(n - b.size(), '\0');
    }
    return Cell::blob(std::move(b));
}

std::string bigEndian(int64_t v, int bytes) {
    std::string out(static_cast<size_t>(bytes), '\0');
    for (int k = bytes - 1; k >= 0; --k) {
        out[static_cast<size_t>(k)] = static_cast<char>(v & 0xFF);
        v >>= 8;
    }
    return out;
}

int integerBytes(SqlType t) {
    switch (t) {
        case SqlType::TinyInt:
        case SqlType::Bit: return 1;
        case SqlType::SmallInt: return 2;
        case SqlType::BigInt:
        case SqlType::Money: return 8;
        default: return 4;
    }
}

std::optional<std::string> normalGuid(std::string_view text) {
    std::string_view s = text;
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
    if (s.size() != 36) return std::nullopt;
    std::string out;
    for (size_t k = 0; k < 36; ++k) {
        char c = s[k];
        if (k == 8 || k == 13 || k == 18 || k == 23) {
            if (c != '-') return std::nullopt;
            out += c;
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// SQL Server stores the first three groups of a uniqueidentifier little-endian.
std::string guidBytes(const std::string& text) {
    std::string hex;
    for (char c : text)
        if (c != '-') hex += c;
    std::string b(16, '\0');
    for (size_t k = 0; k < 16; ++k) b[k] = static_cast<char>(std::stoi(hex.substr(2 * k, 2), nullptr, 16));
    std::string out = b;
    const int order[] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (size_t k = 0; k < 16; ++k) out[k] = b[static_cast<size_t>(order[k])];
    return out;
}

std::string guidFromBytes(const std::string& b) {
    const int order[] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    Guid g{};
    for (size_t k = 0; k < 16; ++k)
        g[k] = static_cast<uint8_t>(k < b.size() ? b[static_cast<size_t>(order[k])] : 0);
    return guidText(g);
}

}  // namespace

Cell convertCell(const Cell& v, const TypeInfo& from, const TypeInfo& to, ConvertMode mode, int style) {
    if (v.isNull()) return v;
    SqlType f = from.type, t = to.type;
    std::string fromWord = sourceWord(f);

    // ---- to character types ----
    if (isCharacter(t)) {
        std::string s;
        if (isCharacter(f)) {
            s = v.s;
        } else if (isIntegerFamily(f)) {
            s = std::to_string(v.i);
            if (to.length >= 0 && static_cast<int64_t>(s.size()) > to.length && t != SqlType::Text &&
                t != SqlType::NText) {
                if (storage::isUnicode(t)) throw errors::arithmeticOverflow(typeName(t));
                return fitString(std::string(static_cast<size_t>(to.length), '*'), to, ConvertMode::Assign);
            }
        } else if (f == SqlType::Money || f == SqlType::SmallMoney) {
            s = style == 2 ? scaledText(v.i, 4) : scaledText(rescale(v.i, 4, 2), 2);
        } else if (f == SqlType::Decimal || f == SqlType::Numeric) {
            s = scaledText(v.i, from.scale);
        } else if (f == SqlType::Real || f == SqlType::Float) {
            s = floatText(v.kind == Cell::Kind::Real ? v.r : static_cast<double>(v.i), f == SqlType::Real);
        } else if (isDateTime(f)) {
            Moment m = momentOf(v, f);
            if (f == SqlType::Date) {
                s = style == 0 ? dateText(m.days, 0) : datetimeText(m.days, 0, style, false);
            } else if (f == SqlType::Time) {
                s = timeText(m.nanos100, from.scale);
            } else if (f == SqlType::DateTime2) {
                s = style == 0 ? dateText(m.days, 0) + " " + timeText(m.nanos100, from.scale)
                               : datetimeText(m.days, m.nanos100, style, false);
            } else {
                s = datetimeText(m.days, m.nanos100, style, f == SqlType::SmallDateTime);
            }
        } else if (f == SqlType::UniqueIdentifier) {
            s = v.s;
        } else if (isBinary(f)) {
            s = v.s;
        }
        return fitString(std::move(s), to, mode);
    }

    // ---- to binary types ----
    if (isBinary(t)) {
        std::string b;
        if (isBinary(f) || isCharacter(f)) {
            b = v.s;
        } else if (isScaled(f)) {
            b = bigEndian(v.i, integerBytes(f));
            // Numbers are cut or padded on the left.
            if (to.length >= 0 && t != SqlType::Image) {
                size_t n = static_cast<size_t>(to.length);
                if (b.size() > n) b = b.substr(b.size() - n);
                if (t == SqlType::Binary && b.size() < n) b.insert(0, n - b.size(), '\0');
            }
            return Cell::blob(std::move(b));
        } else if (f == SqlType::UniqueIdentifier) {
            b = guidBytes(v.s);
        } else if (isDateTime(f) || f == SqlType::Real || f == SqlType::Float) {
            b = bigEndian(v.kind == Cell::Kind::Real ? static_cast<int64_t>(v.r) : v.i, 8);
        }
        return fitBinary(std::move(b), to, mode);
    }

    // ---- to uniqueidentifier ----
    if (t == SqlType::UniqueIdentifier) {
        if (isCharacter(f)) {
            auto g = normalGuid(v.s);
            if (!g) throw errors::guidFromString();
            return Cell::text(*g);
        }
        if (isBinary(f)) return Cell::text(guidFromBytes(v.s));
        if (f == SqlType::UniqueIdentifier) return v;
        throw errors::operandClash(fromWord, "uniqueidentifier");
    }

    // ---- to date and time ----
    if (isDateTime(t)) {
        if (isDateTime(f)) {
            Moment m = momentOf(v, f);
            if (t == SqlType::Date) m.nanos100 = 0;
            if (t == SqlType::Time) m.days = 0;
            return momentCell(m, to, fromWord);
        }
        if (isCharacter(f)) {
            auto m = parseMoment(v.s);
            if (!m) {
                if (t == SqlType::SmallDateTime) throw errors::smalldatetimeFromString();
                throw errors::dateFromString();
            }
            if (t == SqlType::Date) m->nanos100 = 0;
            if (t == SqlType::Time) m->days = 0;
            return momentCell(*m, to, fromWord);
        }
        if (storage::isNumeric(f) && (t == SqlType::DateTime || t == SqlType::SmallDateTime)) {
            // A number counts days since 1900-01-01; a fraction is the part of a day.
            double days = 0;
            if (f == SqlType::Real || f == SqlType::Float) {
                days = v.kind == Cell::Kind::Real ? v.r : static_cast<double>(v.i);
            } else {
                days = static_cast<double>(v.i) / static_cast<double>(pow10(scaleOf(from)));
            }
            Moment m;
            m.days = static_cast<int64_t>(std::floor(days));
            m.nanos100 = std::llround((days - std::floor(days)) * static_cast<double>(kNanos100PerDay));
            if (isIntegerFamily(f)) {
                m.days = v.i;
                m.nanos100 = 0;
            }
            return momentCell(m, to, fromWord);
        }
        throw errors::operandClash(fromWord, typeName(t));
    }

    // ---- to numbers ----
    if (t == SqlType::Real || t == SqlType::Float) {
        double d = 0;
        if (f == SqlType::Real || f == SqlType::Float) {
            d = v.kind == Cell::Kind::Real ? v.r : static_cast<double>(v.i);
        } else if (isScaled(f)) {
            d = static_cast<double>(v.i) / static_cast<double>(pow10(scaleOf(from)));
        } else if (isCharacter(f)) {
            auto p = parseFloat(v.s);
            if (!p) throw errors::conversionToNumeric(fromWord, typeName(t));
            d = *p;
        } else if (isDateTime(f)) {
            Moment m = momentOf(v, f);
            d = static_cast<double>(m.days) + static_cast<double>(m.nanos100) / static_cast<double>(kNanos100PerDay);
        } else {
            throw errors::operandClash(fromWord, typeName(t));
        }
        if (t == SqlType::Real) d = static_cast<double>(static_cast<float>(d));
        return Cell::real(d);
    }

    int targetScale = scaleOf(to);
    __int128 scaled = 0;
    if (isScaled(f)) {
        int fromScale = scaleOf(from);
        if (isIntegerFamily(t) && (f == SqlType::Decimal || f == SqlType::Numeric)) {
            scaled = truncateScale(v.i, fromScale);  // decimal to integer truncates
        } else {
            scaled = rescale(v.i, fromScale, targetScale);  // money to integer rounds
        }
        if (f == SqlType::Bit || isIntegerFamily(f)) scaled = rescale(v.i, 0, targetScale);
    } else if (f == SqlType::Real || f == SqlType::Float) {
        double d = v.kind == Cell::Kind::Real ? v.r : static_cast<double>(v.i);
        if (isIntegerFamily(t)) {
            d = std::trunc(d);
        } else {
            d = std::round(d * static_cast<double>(pow10(targetScale)));
        }
        if (std::fabs(d) > 9.2e18) throw errors::arithmeticOverflow(typeName(t));
        scaled = static_cast<__int128>(d);
    } else if (isCharacter(f)) {
        if (isIntegerFamily(t)) {
            std::string_view trimmed = trimBlanks(v.s);
            if (t == SqlType::Bit) {
                std::string folded = storage::foldCase(trimmed);
                if (folded == "true") return Cell::integer(1);
                if (folded == "false") return Cell::integer(0);
            }
            auto p = parseInteger(v.s);
            if (!p) throw errors::conversionFailed(fromWord, v.s, typeName(t));
            if (t != SqlType::Bit && !fitsInteger(*p, t)) throw errors::conversionFailed(fromWord, v.s, typeName(t));
            scaled = *p;
        } else if (t == SqlType::Money || t == SqlType::SmallMoney) {
            if (trimBlanks(v.s).empty()) return Cell::integer(0);
            auto p = parseDecimal(v.s, 4, true);
            if (!p) throw errors::moneyFromString();
            scaled = *p;
        } else {
            auto p = parseDecimal(v.s, targetScale, false);
            if (!p) throw errors::conversionToNumeric(fromWord, "numeric");
            scaled = *p;
        }
    } else if (isDateTime(f) && isIntegerFamily(t) && f != SqlType::Date && f != SqlType::Time) {
        Moment m = momentOf(v, f);
        scaled = m.days + (m.nanos100 >= kNanos100PerDay / 2 ? 1 : 0);
    } else {
        throw errors::operandClash(fromWord, typeName(t));
    }

    if (t == SqlType::Decimal || t == SqlType::Numeric) {
        if ((scaled < 0 ? -scaled : scaled) >= pow10(std::min<int>(to.precision, 18)))
            throw SqlError::make(8115, 2, 16,
                                 "Arithmetic overflow error converting " + fromWord + " to data type numeric.",
                                 ErrorEffect::Statement, 0, true);
        return Cell::integer(static_cast<int64_t>(scaled));
    }
    if (t == SqlType::SmallMoney && (scaled > 2147483647LL || scaled < -2147483648LL))
        throw errors::arithmeticOverflow("smallmoney");
    if (t == SqlType::Money || t == SqlType::SmallMoney) {
        if (scaled > std::numeric_limits<int64_t>::max() || scaled < std::numeric_limits<int64_t>::min())
            throw errors::arithmeticOverflow(typeName(t));
        return Cell::integer(static_cast<int64_t>(scaled));
    }
    return checkedInteger(scaled, t);
}

}  // namespace standin::sql
