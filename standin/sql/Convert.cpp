#include "Convert.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "ColumnTypes.h"
#include "DateTimeText.h"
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

namespace {
constexpr __int128 kInt128Max = static_cast<__int128>((static_cast<unsigned __int128>(1) << 127) - 1);
}

// 10^n for the 0..38 a decimal's scale can be; larger n gives the largest 128-bit value.
__int128 pow10(int n) {
    if (n > 38) return kInt128Max;
    __int128 v = 1;
    while (n-- > 0) v *= 10;
    return v;
}

// A value too large for 128 bits comes out as the largest one of its sign, which
// every range check after it refuses with 8115.
__int128 rescale(__int128 v, int from, int to) {
    if (to >= from) {
        __int128 f = pow10(to - from);
        if (to - from > 38 || (v < 0 ? -v : v) > kInt128Max / f) return v < 0 ? -kInt128Max : (v > 0 ? kInt128Max : 0);
        return v * f;
    }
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
            // Far outside any date: refused before the conversion to whole days could overflow.
            if (!(std::fabs(days) < 1e9)) throw errors::outOfRange(fromWord, typeName(t));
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
