// The select-list item that gives one target column its value in a copy
// statement, chosen from the table name, the column's name, its SQL Server
// type code (xtype) and whether the source table has a column of that name.
#pragma once

#include <string>

namespace migration {

// SQL Server type codes (syscolumns.xtype) the copy distinguishes.
namespace xtype {
inline constexpr int Image = 34;
inline constexpr int Text = 35;
inline constexpr int UniqueIdentifier = 36;
inline constexpr int TinyInt = 48;
inline constexpr int SmallInt = 52;
inline constexpr int Int = 56;
inline constexpr int SmallDateTime = 58;
inline constexpr int Real = 59;
inline constexpr int Money = 60;
inline constexpr int DateTime = 61;
inline constexpr int Float = 62;
inline constexpr int NText = 99;
inline constexpr int Bit = 104;
inline constexpr int Decimal = 106;
inline constexpr int Numeric = 108;
inline constexpr int SmallMoney = 122;
inline constexpr int BigInt = 127;
inline constexpr int VarChar = 167;
inline constexpr int Binary = 173;
inline constexpr int Char = 175;
inline constexpr int Timestamp = 189;
inline constexpr int NVarChar = 231;
inline constexpr int NChar = 239;
}  // namespace xtype

// A present column is selected by name, wrapped in isnull() with a neutral
// value for most types; a missing column gets a filler "value as [name]".
// Names are UTF-8 and used as the target spells them, between brackets.
std::string ColumnExpression(const std::string& tableName, const std::string& columnName, int typeCode,
                             bool present);

}  // namespace migration
