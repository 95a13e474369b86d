#include "ColumnTypes.h"

#include <array>

#include "Text.h"

namespace standin::storage {

namespace {

struct TypeRow {
    SqlType type;
    const char* name;
    int xtype;
    Storage storage;
    int length;  // default length in bytes (or characters for the character types)
    int precision;
    int scale;
    int legacyType;      // systypes.type of SQL Server 2000 (inference)
    int legacyUserType;  // systypes.usertype of SQL Server 2000 (inference)
};

constexpr std::array<TypeRow, 26> kTypes = {{
    {SqlType::TinyInt, "tinyint", 48, Storage::Integer, 1, 3, 0, 48, 5},
    {SqlType::SmallInt, "smallint", 52, Storage::Integer, 2, 5, 0, 52, 6},
    {SqlType::Int, "int", 56, Storage::Integer, 4, 10, 0, 56, 7},
    {SqlType::BigInt, "bigint", 127, Storage::Integer, 8, 19, 0, 63, 0},
    {SqlType::Bit, "bit", 104, Storage::Integer, 1, 1, 0, 50, 16},
    {SqlType::Real, "real", 59, Storage::Real, 4, 24, 0, 59, 23},
    {SqlType::Float, "float", 62, Storage::Real, 8, 53, 0, 62, 8},
    {SqlType::Money, "money", 60, Storage::Integer, 8, 19, 4, 60, 11},
    {SqlType::SmallMoney, "smallmoney", 122, Storage::Integer, 4, 10, 4, 122, 21},
    {SqlType::Decimal, "decimal", 106, Storage::Integer, 9, 18, 0, 55, 24},
    {SqlType::Numeric, "numeric", 108, Storage::Integer, 9, 18, 0, 63, 10},
    {SqlType::DateTime, "datetime", 61, Storage::Integer, 8, 23, 3, 61, 12},
    {SqlType::SmallDateTime, "smalldatetime", 58, Storage::Integer, 4, 16, 0, 58, 22},
    {SqlType::Date, "date", 40, Storage::Integer, 3, 10, 0, 0, 0},
    {SqlType::Time, "time", 41, Storage::Integer, 5, 16, 7, 0, 0},
    {SqlType::DateTime2, "datetime2", 42, Storage::Integer, 8, 27, 7, 0, 0},
    {SqlType::Char, "char", 175, Storage::Text, 1, 0, 0, 47, 1},
    {SqlType::VarChar, "varchar", 167, Storage::Text, 1, 0, 0, 39, 2},
    {SqlType::NChar, "nchar", 239, Storage::Text, 1, 0, 0, 47, 0},
    {SqlType::NVarChar, "nvarchar", 231, Storage::Text, 1, 0, 0, 39, 0},
    {SqlType::Text, "text", 35, Storage::Text, 16, 0, 0, 35, 19},
    {SqlType::NText, "ntext", 99, Storage::Text, 16, 0, 0, 35, 0},
    {SqlType::Binary, "binary", 173, Storage::Blob, 1, 0, 0, 45, 3},
    {SqlType::VarBinary, "varbinary", 165, Storage::Blob, 1, 0, 0, 37, 4},
    {SqlType::Image, "image", 34, Storage::Blob, 16, 0, 0, 34, 20},
    {SqlType::UniqueIdentifier, "uniqueidentifier", 36, Storage::Text, 16, 0, 0, 37, 0},
}};

const TypeRow& row(SqlType type) {
    for (const auto& r : kTypes)
        if (r.type == type) return r;
    return kTypes[2];
}

int decimalBytes(int precision) {
    if (precision <= 9) return 5;
    if (precision <= 19) return 9;
    if (precision <= 28) return 13;
    return 17;
}

}  // namespace

Storage storageOf(SqlType type) { return row(type).storage; }
int xtypeOf(SqlType type) { return row(type).xtype; }
const char* typeName(SqlType type) { return row(type).name; }

std::optional<SqlType> typeOfXtype(int xtype) {
    for (const auto& r : kTypes)
        if (r.xtype == xtype) return r.type;
    return std::nullopt;
}

std::optional<SqlType> typeOfName(std::string_view name) {
    std::string folded = foldCase(name);
    for (const auto& r : kTypes)
        if (folded == r.name) return r.type;
    if (folded == "integer") return SqlType::Int;
    if (folded == "sysname") return SqlType::NVarChar;
    if (folded == "dec") return SqlType::Decimal;
    if (folded == "double precision") return SqlType::Float;
    return std::nullopt;
}

bool isCharacter(SqlType t) {
    return t == SqlType::Char || t == SqlType::VarChar || t == SqlType::NChar || t == SqlType::NVarChar ||
           t == SqlType::Text || t == SqlType::NText;
}
bool isUnicode(SqlType t) { return t == SqlType::NChar || t == SqlType::NVarChar || t == SqlType::NText; }
bool isBinary(SqlType t) { return t == SqlType::Binary || t == SqlType::VarBinary || t == SqlType::Image; }
bool isIntegerFamily(SqlType t) {
    return t == SqlType::TinyInt || t == SqlType::SmallInt || t == SqlType::Int || t == SqlType::BigInt ||
           t == SqlType::Bit;
}
bool isExactNumeric(SqlType t) {
    return isIntegerFamily(t) || t == SqlType::Money || t == SqlType::SmallMoney || t == SqlType::Decimal ||
           t == SqlType::Numeric;
}
bool isNumeric(SqlType t) { return isExactNumeric(t) || t == SqlType::Real || t == SqlType::Float; }
bool isDateTime(SqlType t) {
    return t == SqlType::DateTime || t == SqlType::SmallDateTime || t == SqlType::Date || t == SqlType::Time ||
           t == SqlType::DateTime2;
}
bool isFixedLength(SqlType t) { return t == SqlType::Char || t == SqlType::NChar || t == SqlType::Binary; }

TypeInfo defaultTypeInfo(SqlType type) {
    const auto& r = row(type);
    TypeInfo info;
    info.type = type;
    info.length = r.length;
    info.precision = static_cast<uint8_t>(r.precision);
    info.scale = static_cast<uint8_t>(r.scale);
    if (type == SqlType::Text || type == SqlType::Image) info.length = 2147483647;
    if (type == SqlType::NText) info.length = 1073741823;
    return info;
}

CatalogueValues catalogueValues(const TypeInfo& type, bool nullable) {
    const auto& r = row(type.type);
    CatalogueValues v;
    v.xtype = r.xtype;
    v.xusertype = r.xtype;
    v.legacyType = r.legacyType;
    v.legacyUserType = r.legacyUserType;
    v.character = isCharacter(type.type);
    // Nullable fixed types show their "n" legacy type, as SQL Server 2000's systypes did.
    if (nullable) {
        if (isIntegerFamily(type.type) && type.type != SqlType::Bit) v.legacyType = 38;
        if (type.type == SqlType::Real || type.type == SqlType::Float) v.legacyType = 109;
        if (type.type == SqlType::Money || type.type == SqlType::SmallMoney) v.legacyType = 110;
        if (type.type == SqlType::DateTime || type.type == SqlType::SmallDateTime) v.legacyType = 111;
        if (type.type == SqlType::Decimal) v.legacyType = 106;
        if (type.type == SqlType::Numeric) v.legacyType = 108;
    }
    switch (type.type) {
        case SqlType::Char:
        case SqlType::VarChar:
        case SqlType::Binary:
        case SqlType::VarBinary:
            v.length = type.length;
            v.prec = type.length;
            break;
        case SqlType::NChar:
        case SqlType::NVarChar:
            v.length = type.length < 0 ? -1 : type.length * 2;
            v.prec = type.length;
            break;
        case SqlType::Text:
        case SqlType::Image:
            v.length = 16;
            v.prec = 2147483647;
            break;
        case SqlType::NText:
            v.length = 16;
            v.prec = 1073741823;
            break;
        case SqlType::Decimal:
        case SqlType::Numeric:
            v.length = decimalBytes(type.precision);
            v.xprec = type.precision;
            v.xscale = type.scale;
            v.prec = type.precision;
            v.scale = type.scale;
            break;
        case SqlType::UniqueIdentifier:
            v.length = 16;
            v.prec = 36;
            break;
        default:
            v.length = r.length;
            v.xprec = r.precision;
            v.xscale = r.scale;
            v.prec = r.precision;
            if (type.type != SqlType::Real && type.type != SqlType::Float) v.scale = r.scale;
            break;
    }
    return v;
}

TypeInfo typeFromCatalogue(int xtype, int length, int xprec, int xscale) {
    SqlType type = typeOfXtype(xtype).value_or(SqlType::Int);
    TypeInfo info = defaultTypeInfo(type);
    switch (type) {
        case SqlType::Char:
        case SqlType::VarChar:
        case SqlType::Binary:
        case SqlType::VarBinary:
            info.length = length;
            break;
        case SqlType::NChar:
        case SqlType::NVarChar:
            info.length = length < 0 ? -1 : length / 2;
            break;
        case SqlType::Decimal:
        case SqlType::Numeric:
            info.precision = static_cast<uint8_t>(xprec);
            info.scale = static_cast<uint8_t>(xscale);
            info.length = length;
            break;
        default:
            break;
    }
    return info;
}

std::string typeText(const TypeInfo& type) {
    std::string name = typeName(type.type);
    switch (type.type) {
        case SqlType::Char:
        case SqlType::VarChar:
        case SqlType::NChar:
        case SqlType::NVarChar:
        case SqlType::Binary:
        case SqlType::VarBinary:
            return name + "(" + (type.length < 0 ? std::string("max") : std::to_string(type.length)) + ")";
        case SqlType::Decimal:
        case SqlType::Numeric:
            return name + "(" + std::to_string(type.precision) + "," + std::to_string(type.scale) + ")";
        default:
            return name;
    }
}

}  // namespace standin::storage
