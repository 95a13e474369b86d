#include "SqlScript.h"

#include "CanonicalText.h"

#include <stdexcept>

namespace fixtures {

namespace {

std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        quoted += c;
        if (c == '\'')
            quoted += '\'';
    }
    return quoted + "'";
}

bool IsUnicode(ColumnType type)
{
    return type == ColumnType::NChar || type == ColumnType::NVarChar || type == ColumnType::NText;
}

std::string Bracketed(const std::string& name) { return "[" + name + "]"; }

std::string ComputedSql(const ComputedExpression& expression)
{
    switch (expression.op) {
    case ComputedExpression::Op::Multiply: return Bracketed(expression.left) + " * " + Bracketed(expression.right);
    case ComputedExpression::Op::Subtract: return Bracketed(expression.left) + " - " + Bracketed(expression.right);
    case ComputedExpression::Op::ConcatWithBlank:
        return Bracketed(expression.left) + " + N' ' + " + Bracketed(expression.right);
    }
    throw std::logic_error("unknown computed expression");
}

std::string ColumnSql(const ColumnDef& column)
{
    std::string sql = "  " + Bracketed(column.name) + " ";
    if (column.computed)
        return sql + "AS " + ComputedSql(*column.computed);
    sql += TypeSql(column.type, column.length, column.precision, column.scale);
    if (column.identity)
        return sql + " IDENTITY(1,1) NOT NULL PRIMARY KEY";
    if (column.type == ColumnType::Timestamp)
        return sql;
    sql += column.nullable ? " NULL" : " NOT NULL";
    if (!column.defaultLiteral.empty())
        sql += " DEFAULT " + column.defaultLiteral;
    return sql;
}

}  // namespace

std::string Literal(const ColumnDef& column, const Value& value)
{
    if (IsNull(value))
        return "NULL";
    if (const auto* text = std::get_if<std::string>(&value))
        return (IsUnicode(column.type) ? "N" : "") + Quoted(*text);
    if (const auto* dateTime = std::get_if<DateTimeValue>(&value))
        return Quoted(DateTimeText(*dateTime));
    if (const auto* guid = std::get_if<GuidValue>(&value))
        return Quoted(GuidText(*guid));
    if (const auto* bytes = std::get_if<BytesValue>(&value))
        return HexText(bytes->bytes);
    if (const auto* number = std::get_if<DecimalValue>(&value))
        return DecimalText(number->unscaled, number->scale);
    if (const auto* real = std::get_if<double>(&value))
        return FloatText(*real);
    return IntegerText(std::get<int64_t>(value));
}

std::string CreateTableSql(const TableDef& table)
{
    std::string sql = "CREATE TABLE " + Bracketed(table.name) + " (\n";
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        sql += ColumnSql(table.columns[i]);
        sql += i + 1 < table.columns.size() ? ",\n" : "\n";
    }
    return sql + ")";
}

std::string DropDatabaseIfExistsSql(const std::string& database)
{
    return "IF EXISTS (SELECT name FROM master.dbo.sysdatabases WHERE name = " + Quoted(database) + ")\n  DROP DATABASE " +
           database;
}

std::string CreateDatabaseSql(const std::string& database, const std::string& directory)
{
    return "CREATE DATABASE " + database + "\nON ( NAME = " + database + "_Data, FILENAME = " +
           Quoted(directory + database + "_Data.MDF") + " )\nLOG ON ( NAME = " + database + "_log, FILENAME = " +
           Quoted(directory + database + "_Log.LDF") + " )\nCOLLATE Arabic_CI_AS";
}

std::string UseDatabaseSql(const std::string& database) { return "USE " + database; }

std::string BackupDatabaseSql(const std::string& database, const std::string& backupFile)
{
    return "BACKUP DATABASE " + database + " TO DISK = " + Quoted(backupFile) + " WITH INIT";
}

void ForEachInsertBatch(const CustomerTable& table, std::size_t rowsPerInsert,
                        const std::function<void(const std::string&)>& batch)
{
    const TableDef& def = table.def;
    const bool identity = def.IdentityColumn() != nullptr;
    std::string head = "INSERT INTO " + Bracketed(def.name) + " (";
    for (std::size_t c = 0; c < def.columns.size(); ++c)
        head += (c > 0 ? "," : "") + Bracketed(def.columns[c].name);
    head += ") VALUES\n";

    for (uint64_t first = 0; first < table.rowCount; first += rowsPerInsert) {
        std::string sql;
        if (identity)
            sql += "SET IDENTITY_INSERT " + Bracketed(def.name) + " ON;\n";
        sql += head;
        const uint64_t end = std::min<uint64_t>(table.rowCount, first + rowsPerInsert);
        for (uint64_t r = first; r < end; ++r) {
            const Row row = CustomerRow(table, r);
            sql += "(";
            for (std::size_t c = 0; c < row.size(); ++c) {
                if (c > 0)
                    sql += ",";
                sql += Literal(def.columns[c], row[c]);
            }
            sql += r + 1 < end ? "),\n" : ");\n";
        }
        if (identity)
            sql += "SET IDENTITY_INSERT " + Bracketed(def.name) + " OFF;\n";
        batch(sql);
    }
}

}  // namespace fixtures
