// The fixture databases as data: column and table definitions, typed values
// and rows, and the options that choose a fixture. Nothing here touches a
// server; the SQL texts and the expected copy results are built from these.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace fixtures {

// The SQL Server types a fixture column can have.
enum class ColumnType {
    TinyInt, SmallInt, Int, BigInt, Bit,
    Real, Float, Money, SmallMoney, Decimal, Numeric,
    DateTime, SmallDateTime,
    Char, VarChar, NChar, NVarChar, Text, NText,
    Binary, Image,
    UniqueIdentifier,
    Timestamp,
};

// syscolumns.xtype of the type.
int TypeCode(ColumnType type);
// The type as written in CREATE TABLE, with its length, precision and scale.
std::string TypeSql(ColumnType type, int length, int precision, int scale);

// A computed column: left <op> right over two columns of the same table.
struct ComputedExpression {
    enum class Op { Multiply, Subtract, ConcatWithBlank };
    Op op = Op::Multiply;
    std::string left;
    std::string right;
};

// Names compare so under the collation Arabic_CI_AS (they are ASCII).
bool SameNameIgnoringCase(std::string_view a, std::string_view b);

struct ColumnDef {
    std::string name;
    ColumnType type = ColumnType::Int;
    int length = 0;     // char, varchar, nchar, nvarchar (characters), binary (bytes)
    int precision = 0;  // decimal, numeric
    int scale = 0;      // decimal, numeric
    bool nullable = true;
    bool identity = false;       // IDENTITY(1,1); also the table's primary key
    std::string defaultLiteral;  // empty: no DEFAULT
    std::optional<ComputedExpression> computed;  // its type is the result type of the expression
};

struct TableDef {
    std::string name;
    std::vector<ColumnDef> columns;

    const ColumnDef* FindColumnExact(const std::string& columnName) const;
    const ColumnDef* FindColumnIgnoringCase(const std::string& columnName) const;
    const ColumnDef* IdentityColumn() const;
};

struct DateTimeValue {
    int year = 1900, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
    auto operator<=>(const DateTimeValue&) const = default;
};

// A fixed-point value: unscaled * 10^-scale (money and smallmoney use scale 4).
struct DecimalValue {
    int64_t unscaled = 0;
    int scale = 0;
    auto operator<=>(const DecimalValue&) const = default;
};

struct BytesValue {
    std::vector<uint8_t> bytes;
    auto operator<=>(const BytesValue&) const = default;
};

// In the byte order of the text form XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX.
struct GuidValue {
    std::array<uint8_t, 16> bytes{};
    auto operator<=>(const GuidValue&) const = default;
};

struct NullValue {
    auto operator<=>(const NullValue&) const = default;
};

// Integers and bit: int64_t; real and float: double; character types: UTF-8
// text without padding.
using Value = std::variant<NullValue, int64_t, double, DecimalValue, DateTimeValue, std::string, BytesValue, GuidValue>;
using Row = std::vector<Value>;  // one value per column of the TableDef, in its order

inline bool IsNull(const Value& value) { return std::holds_alternative<NullValue>(value); }

// How many rows the customer database holds.
struct FixtureSize {
    // 0: a few rows per table (tiny); otherwise about this many rows in all.
    uint64_t totalRows = 0;
    static FixtureSize Tiny() { return {}; }
    static FixtureSize Bench() { return {1'000'000}; }
};

struct FixtureOptions {
    uint64_t seed = 1;
    FixtureSize size;
    // timestamp (rowversion) columns in a few tables of the new schema. Off by
    // default: SQL Server refuses every explicit value for them, so a copy
    // into such a table fails.
    bool withTimestamp = false;
};

}  // namespace fixtures
