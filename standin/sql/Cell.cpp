#include "Cell.h"

#include <cstdio>
#include <limits>

#include "ColumnTypes.h"
#include "Convert.h"
#include "SqlError.h"

namespace standin::sql {

using storage::kNanos100PerDay;
using storage::kTicksPerDay;

Cell cellOf(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER:
            return Cell::integer(sqlite3_value_int64(v));
        case SQLITE_FLOAT:
            return Cell::real(sqlite3_value_double(v));
        case SQLITE_TEXT:
            return Cell::text(std::string(reinterpret_cast<const char*>(sqlite3_value_text(v)),
                                          static_cast<size_t>(sqlite3_value_bytes(v))));
        case SQLITE_BLOB: {
            auto* p = static_cast<const char*>(sqlite3_value_blob(v));
            return Cell::blob(p ? std::string(p, static_cast<size_t>(sqlite3_value_bytes(v))) : std::string());
        }
        default:
            return Cell::null();
    }
}

Cell columnCell(sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_INTEGER:
            return Cell::integer(sqlite3_column_int64(stmt, column));
        case SQLITE_FLOAT:
            return Cell::real(sqlite3_column_double(stmt, column));
        case SQLITE_TEXT:
            return Cell::text(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, column)),
                                          static_cast<size_t>(sqlite3_column_bytes(stmt, column))));
        case SQLITE_BLOB: {
            auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, column));
            return Cell::blob(p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt, column)))
                                : std::string());
        }
        default:
            return Cell::null();
    }
}

void bindCell(sqlite3_stmt* stmt, int index, const Cell& c) {
    switch (c.kind) {
        case Cell::Kind::Null:
            sqlite3_bind_null(stmt, index);
            break;
        case Cell::Kind::Integer:
            sqlite3_bind_int64(stmt, index, c.i);
            break;
        case Cell::Kind::Real:
            sqlite3_bind_double(stmt, index, c.r);
            break;
        case Cell::Kind::Text:
            sqlite3_bind_text(stmt, index, c.s.data(), static_cast<int>(c.s.size()), SQLITE_TRANSIENT);
            break;
        case Cell::Kind::Blob:
            sqlite3_bind_blob(stmt, index, c.s.data(), static_cast<int>(c.s.size()), SQLITE_TRANSIENT);
            break;
    }
}

void resultCell(sqlite3_context* ctx, const Cell& c) {
    switch (c.kind) {
        case Cell::Kind::Null:
            sqlite3_result_null(ctx);
            break;
        case Cell::Kind::Integer:
            sqlite3_result_int64(ctx, c.i);
            break;
        case Cell::Kind::Real:
            sqlite3_result_double(ctx, c.r);
            break;
        case Cell::Kind::Text:
            sqlite3_result_text(ctx, c.s.data(), static_cast<int>(c.s.size()), SQLITE_TRANSIENT);
            break;
        case Cell::Kind::Blob:
            sqlite3_result_blob(ctx, c.s.data(), static_cast<int>(c.s.size()), SQLITE_TRANSIENT);
            break;
    }
}

std::string cellLiteral(const Cell& c) {
    switch (c.kind) {
        case Cell::Kind::Null:
            return "NULL";
        case Cell::Kind::Integer:
            return std::to_string(c.i);
        case Cell::Kind::Real: {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.17g", c.r);
            std::string s = buf;
            if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
            return s;
        }
        case Cell::Kind::Text: {
            if (c.s.find('\0') != std::string::npos) {
                // SQL text ends at a NUL, so such a string goes in as its bytes, as a parameter would.
                static const char* hex = "0123456789ABCDEF";
                std::string out = "CAST(x'";
                for (unsigned char ch : c.s) {
                    out += hex[ch >> 4];
                    out += hex[ch & 15];
                }
                return out + "' AS TEXT)";
            }
            std::string out = "'";
            for (char ch : c.s) {
                if (ch == '\'') out += '\'';
                out += ch;
            }
            return out + "'";
        }
        case Cell::Kind::Blob: {
            static const char* hex = "0123456789ABCDEF";
            std::string out = "x'";
            for (unsigned char ch : c.s) {
                out += hex[ch >> 4];
                out += hex[ch & 15];
            }
            return out + "'";
        }
    }
    return "NULL";
}

namespace {

int64_t asInteger(const Cell& c) { return c.kind == Cell::Kind::Real ? static_cast<int64_t>(c.r) : c.i; }

}  // namespace

Value valueOf(const Cell& c, const TypeInfo& type) {
    if (c.isNull()) return Null{};
    switch (type.type) {
        case SqlType::TinyInt:
        case SqlType::SmallInt:
        case SqlType::Int:
        case SqlType::BigInt:
        case SqlType::Bit:
        case SqlType::Money:
        case SqlType::SmallMoney:
            return asInteger(c);
        case SqlType::Real:
        case SqlType::Float:
            return c.kind == Cell::Kind::Real ? c.r : static_cast<double>(c.i);
        case SqlType::Decimal:
        case SqlType::Numeric:
            return Decimal{asInteger(c)};
        case SqlType::DateTime:
        case SqlType::SmallDateTime: {
            int64_t v = asInteger(c);
            int64_t days = v / kTicksPerDay, ticks = v % kTicksPerDay;
            if (ticks < 0) {
                ticks += kTicksPerDay;
                --days;
            }
            return DateTimeValue{static_cast<int32_t>(days), static_cast<uint32_t>(ticks), 0};
        }
        case SqlType::Date:
            return DateTimeValue{static_cast<int32_t>(asInteger(c)), 0, 0};
        case SqlType::Time:
            return DateTimeValue{0, 0, static_cast<uint64_t>(asInteger(c))};
        case SqlType::DateTime2: {
            int64_t v = asInteger(c);
            int64_t days = v / kNanos100PerDay, n = v % kNanos100PerDay;
            if (n < 0) {
                n += kNanos100PerDay;
                --days;
            }
            return DateTimeValue{static_cast<int32_t>(days), 0, static_cast<uint64_t>(n)};
        }
        case SqlType::Binary:
        case SqlType::VarBinary:
        case SqlType::Image:
            return Bytes(c.s.begin(), c.s.end());
        case SqlType::UniqueIdentifier: {
            Guid g{};
            std::string hex;
            for (char ch : c.s)
                if (ch != '-') hex += ch;
            for (size_t k = 0; k < 16 && 2 * k + 1 < hex.size(); ++k)
                g[k] = static_cast<uint8_t>(std::stoi(hex.substr(2 * k, 2), nullptr, 16));
            return g;
        }
        default:
            if (c.kind == Cell::Kind::Integer) return std::to_string(c.i);
            return c.s;
    }
}

Cell cellFromValue(const Value& v, const TypeInfo& type) {
    if (isNull(v)) return Cell::null();
    if (auto* i = std::get_if<int64_t>(&v)) return Cell::integer(*i);
    if (auto* d = std::get_if<double>(&v)) return Cell::real(*d);
    if (auto* dec = std::get_if<Decimal>(&v)) {
        // Decimals are held as 64-bit scaled integers; a wider one is refused rather than cut.
        if (dec->unscaled > std::numeric_limits<int64_t>::max() || dec->unscaled < std::numeric_limits<int64_t>::min())
            throw SqlError::make(8115, 2, 16, "Arithmetic overflow error converting numeric to data type numeric.",
                                 ErrorEffect::Batch);
        return Cell::integer(static_cast<int64_t>(dec->unscaled));
    }
    if (auto* s = std::get_if<std::string>(&v)) return Cell::text(*s);
    if (auto* b = std::get_if<Bytes>(&v)) return Cell::blob(std::string(b->begin(), b->end()));
    if (auto* g = std::get_if<Guid>(&v)) return Cell::text(guidText(*g));
    if (auto* dt = std::get_if<DateTimeValue>(&v)) {
        switch (type.type) {
            case SqlType::Date:
                return Cell::integer(dt->days);
            case SqlType::Time:
                return Cell::integer(static_cast<int64_t>(dt->nanos100));
            case SqlType::DateTime2:
                return Cell::integer(dt->days * kNanos100PerDay + static_cast<int64_t>(dt->nanos100));
            default:
                return Cell::integer(dt->days * kTicksPerDay + dt->ticks300);
        }
    }
    return Cell::null();
}

}  // namespace standin::sql
