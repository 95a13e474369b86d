#include "migration/ColumnExpression.h"

#include <initializer_list>

namespace migration {

namespace {

bool OneOf(int code, std::initializer_list<int> codes)
{
    for (int c : codes)
        if (c == code)
            return true;
    return false;
}

std::string Bracketed(const std::string& name) { return "[" + name + "]"; }

std::string NullReplacement(const std::string& tableName, const std::string& columnName, int code)
{
    using namespace xtype;
    const std::string column = Bracketed(columnName);
    // The company's tax identifiers are text whatever type an older schema
    // gave them, so they fall back to the empty string.
    if (tableName == "PubCompanies" && (columnName == "Tax_UniqueCode" || columnName == "Tax_PrivateKey"))
        return "isnull(" + column + ", '' )";
    if (OneOf(code, {TinyInt, SmallInt, Int, Real, Money, Float, Bit, Decimal, Numeric, SmallMoney, VarChar,
                     Binary}))
        return "isnull(" + column + ", 0 )";
    if (OneOf(code, {Text, NText, Char, NVarChar, NChar}))
        return "isnull(" + column + ", '' )";
    if (code == UniqueIdentifier)
        return "isnull(" + column + ", '00000000-0000-0000-0000-000000000000' )";
    return column;
}

std::string Filler(int code)
{
    using namespace xtype;
    if (OneOf(code, {TinyInt, SmallInt, Int, Real, Money, Float, Bit, Decimal, Numeric, SmallMoney, BigInt,
                     VarChar, Binary}))
        return "0";
    if (OneOf(code, {Text, NText, Char, NVarChar, NChar}))
        return "''";
    if (OneOf(code, {SmallDateTime, DateTime, Timestamp}))
        return "1";
    // image, uniqueidentifier, and every type without a neutral value of its
    // own: the column gets NULL, and a target that forbids NULL makes the
    // server name the column in its error.
    return "Null";
}

}  // namespace

std::string ColumnExpression(const std::string& tableName, const std::string& columnName, int typeCode,
                             bool present)
{
    if (present)
        return NullReplacement(tableName, columnName, typeCode);
    return Filler(typeCode) + " as " + Bracketed(columnName);
}

}  // namespace migration
