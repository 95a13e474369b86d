#include "TypeCodec.h"

#include <cstdio>
#include <cstring>

#include "Charset.h"
#include "WireTypes.h"

namespace standin::tds {

using namespace wire;

std::string typeName(const TypeInfo& t) {
    auto len = [&](const char* name) {
        return std::string(name) + "(" + (t.length < 0 ? std::string("max") : std::to_string(t.length)) + ")";
    };
    switch (t.type) {
    case SqlType::TinyInt: return "tinyint";
    case SqlType::SmallInt: return "smallint";
    case SqlType::Int: return "int";
    case SqlType::BigInt: return "bigint";
    case SqlType::Bit: return "bit";
    case SqlType::Real: return "real";
    case SqlType::Float: return "float";
    case SqlType::Money: return "money";
    case SqlType::SmallMoney: return "smallmoney";
    case SqlType::Decimal:
    case SqlType::Numeric:
        return std::string(t.type == SqlType::Decimal ? "decimal(" : "numeric(") + std::to_string(t.precision) + "," +
               std::to_string(t.scale) + ")";
    case SqlType::DateTime: return "datetime";
    case SqlType::SmallDateTime: return "smalldatetime";
    case SqlType::Date: return "date";
    case SqlType::Time: return "time(" + std::to_string(t.scale) + ")";
    case SqlType::DateTime2: return "datetime2(" + std::to_string(t.scale) + ")";
    case SqlType::Char: return len("char");
    case SqlType::VarChar: return len("varchar");
    case SqlType::NChar: return len("nchar");
    case SqlType::NVarChar: return len("nvarchar");
    case SqlType::Text: return "text";
    case SqlType::NText: return "ntext";
    case SqlType::Binary: return len("binary");
    case SqlType::VarBinary: return len("varbinary");
    case SqlType::Image: return "image";
    case SqlType::UniqueIdentifier: return "uniqueidentifier";
    }
    return "?";
}

namespace {

// Days since 1900-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(int64_t days1900, int& year, int& month, int& day) {
    int64_t z = days1900 - 25567 + 719468;  // shift to days since 0000-03-01
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(yoe + era * 400 + (month <= 2));
}

std::string decimalText(__int128 unscaled, int scale) {
    bool negative = unscaled < 0;
    unsigned __int128 m = negative ? (unsigned __int128)(-unscaled) : (unsigned __int128)unscaled;
    std::string digits;
    do {
        digits.insert(digits.begin(), char('0' + int(m % 10)));
        m /= 10;
    } while (m > 0);
    while (int(digits.size()) <= scale) digits.insert(digits.begin(), '0');
    if (scale > 0) digits.insert(digits.end() - scale, '.');
    return negative ? "-" + digits : digits;
}

}  // namespace

std::string formatValue(const TypeInfo& t, const Value& v) {
    char buffer[64];
    if (auto* i = std::get_if<int64_t>(&v)) {
        if (t.type == SqlType::Money || t.type == SqlType::SmallMoney) return decimalText(*i, 4);
        return std::to_string(*i);
    }
    if (auto* d = std::get_if<double>(&v)) {
        std::snprintf(buffer, sizeof buffer, "%.17g", *d);
        return buffer;
    }
    if (auto* d = std::get_if<Decimal>(&v)) return decimalText(d->unscaled, t.scale);
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    if (auto* b = std::get_if<Bytes>(&v)) {
        std::string out = "0x";
        for (uint8_t byte : *b) {
            std::snprintf(buffer, sizeof buffer, "%02X", byte);
            out += buffer;
        }
        return out;
    }
    if (auto* g = std::get_if<Guid>(&v)) {
        std::string out;
        for (int i = 0; i < 16; ++i) {
            if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
            std::snprintf(buffer, sizeof buffer, "%02X", (*g)[i]);
            out += buffer;
        }
        return out;
    }
    if (auto* dt = std::get_if<DateTimeValue>(&v)) {
        int year, month, day;
        civilFromDays(dt->days, year, month, day);
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, day);
        std::string date = buffer;
        uint64_t nanos100 = dt->nanos100;
        if (t.type == SqlType::DateTime || t.type == SqlType::SmallDateTime)
            nanos100 = (uint64_t(dt->ticks300) * 10000000 + 150) / 300;
        uint64_t seconds = nanos100 / 10000000;
        std::snprintf(buffer, sizeof buffer, "%02llu:%02llu:%02llu.%07llu", (unsigned long long)(seconds / 3600),
                      (unsigned long long)(seconds / 60 % 60), (unsigned long long)(seconds % 60),
                      (unsigned long long)(nanos100 % 10000000));
        if (t.type == SqlType::Date) return date;
        if (t.type == SqlType::Time) return buffer;
        return date + " " + buffer;
    }
    return "NULL";
}

}  // namespace standin::tds
