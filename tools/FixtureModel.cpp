#include "FixtureModel.h"

#include <stdexcept>

namespace fixtures {

int TypeCode(ColumnType type)
{
    switch (type) {
    case ColumnType::TinyInt: return 48;
    case ColumnType::SmallInt: return 52;
    case ColumnType::Int: return 56;
    case ColumnType::BigInt: return 127;
    case ColumnType::Bit: return 104;
    case ColumnType::Real: return 59;
    case ColumnType::Float: return 62;
    case ColumnType::Money: return 60;
    case ColumnType::SmallMoney: return 122;
    case ColumnType::Decimal: return 106;
    case ColumnType::Numeric: return 108;
    case ColumnType::DateTime: return 61;
    case ColumnType::SmallDateTime: return 58;
    case ColumnType::Char: return 175;
    case ColumnType::VarChar: return 167;
    case ColumnType::NChar: return 239;
    case ColumnType::NVarChar: return 231;
    case ColumnType::Text: return 35;
    case ColumnType::NText: return 99;
    case ColumnType::Binary: return 173;
    case ColumnType::Image: return 34;
    case ColumnType::UniqueIdentifier: return 36;
    case ColumnType::Timestamp: return 189;
    }
    throw std::logic_error("unknown column type");
}

std::string TypeSql(ColumnType type, int length, int precision, int scale)
{
    const auto sized = [&](const char* name) { return std::string(name) + "(" + std::to_string(length) + ")"; };
    const auto exact = [&](const char* name) {
        return std::string(name) + "(" + std::to_string(precision) + "," + std::to_string(scale) + ")";
    };
    switch (type) {
    case ColumnType::TinyInt: return "tinyint";
    case ColumnType::SmallInt: return "smallint";
    case ColumnType::Int: return "int";
    case ColumnType::BigInt: return "bigint";
    case ColumnType::Bit: return "bit";
    case ColumnType::Real: return "real";
    case ColumnType::Float: return "float";
    case ColumnType::Money: return "money";
    case ColumnType::SmallMoney: return "smallmoney";
    case ColumnType::Decimal: return exact("decimal");
    case ColumnType::Numeric: return exact("numeric");
    case ColumnType::DateTime: return "datetime";
    case ColumnType::SmallDateTime: return "smalldatetime";
    case ColumnType::Char: return sized("char");
    case ColumnType::VarChar: return sized("varchar");
    case ColumnType::NChar: return sized("nchar");
    case ColumnType::NVarChar: return sized("nvarchar");
    case ColumnType::Text: return "text";
    case ColumnType::NText: return "ntext";
    case ColumnType::Binary: return sized("binary");
    case ColumnType::Image: return "image";
    case ColumnType::UniqueIdentifier: return "uniqueidentifier";
    case ColumnType::Timestamp: return "timestamp";
    }
    throw std::logic_error("unknown column type");
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

const ColumnDef* TableDef::FindColumnExact(const std::string& columnName) const
{
    for (const auto& column : columns)
        if (column.name == columnName)
            return &column;
    return nullptr;
}

const ColumnDef* TableDef::FindColumnIgnoringCase(const std::string& columnName) const
{
    for (const auto& column : columns)
        if (SameNameIgnoringCase(column.name, columnName))
            return &column;
    return nullptr;
}

const ColumnDef* TableDef::IdentityColumn() const
{
    for (const auto& column : columns)
        if (column.identity)
            return &column;
    return nullptr;
}

}  // namespace fixtures
