/*
 * Works out which columns a server error in a table copy concerns. A text that quotes a column
 * name gives that name at once. Otherwise the type named after "to data type" is mapped to a type
 * code. Each target column of that code is a suspect when its same-named source column has a
 * different code.
 */
#include "cli/ErrorColumns.h"

#include "migration/ColumnExpression.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>

namespace cli {

namespace {

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// SQL Server's type names in its conversion messages, by type code.
int TypeCode(const std::string& typeName)
{
    namespace x = migration::xtype;
    static const std::map<std::string, int> codes = {
        {"int", x::Int},          {"smallint", x::SmallInt},   {"tinyint", x::TinyInt},
        {"bigint", x::BigInt},    {"bit", x::Bit},             {"money", x::Money},
        {"smallmoney", x::SmallMoney}, {"decimal", x::Decimal}, {"numeric", x::Numeric},
        {"float", x::Float},      {"real", x::Real},           {"datetime", x::DateTime},
        {"smalldatetime", x::SmallDateTime}, {"uniqueidentifier", x::UniqueIdentifier},
        {"varchar", x::VarChar},  {"char", x::Char},           {"nvarchar", x::NVarChar},
        {"nchar", x::NChar},
    };
    const auto found = codes.find(Lower(typeName));
    // An unlisted type name gives 0, which ErrorColumns takes as no answer and returns no columns.
    return found == codes.end() ? 0 : found->second;
}

const ColumnType* Find(const std::vector<ColumnType>& columns, const std::string& name)
{
    for (const ColumnType& column : columns)
        if (Lower(column.name) == Lower(name))
            return &column;
    return nullptr;
}

}  // namespace

std::vector<std::string> ErrorColumns(const std::string& serverText, const std::vector<ColumnType>& sourceColumns,
                                      const std::vector<ColumnType>& targetColumns)
{
    std::smatch match;
    // The first quoted column name is the whole answer, and the type search is then not tried.
    if (std::regex_search(serverText, match, std::regex("column '([^']+)'")))
        return {match[1].str()};

    // "Conversion failed when converting the varchar value 'x' to data type int."
    // "Arithmetic overflow error converting numeric to data type money."
    static const std::regex toType(R"(to data type (\w+))");
    if (!std::regex_search(serverText, match, toType))
        return {};
    const int wanted = TypeCode(match[1].str());
    if (wanted == 0)
        return {};
    std::vector<std::string> suspects;
    for (const ColumnType& target : targetColumns) {
        if (target.xtype != wanted)
            continue;
        const ColumnType* source = Find(sourceColumns, target.name);
        // A target column with no same-named source column is never a suspect, and neither is one
        // whose source already has that type. Example: for "to data type money", a money column
        // Price copied from a numeric Price is listed, but a money column copied from money is
        // not.
        if (source && source->xtype != target.xtype)
            suspects.push_back(target.name);
    }
    return suspects;
}

}  // namespace cli
