#include "FixtureCheck.h"

#include <algorithm>

namespace fixtures {

namespace {

std::string RowText(const CanonicalRow& row)
{
    std::string text = "(";
    for (std::size_t c = 0; c < row.size(); ++c) {
        if (c > 0)
            text += ", ";
        text += row[c] ? "'" + *row[c] + "'" : "NULL";
    }
    return text + ")";
}

void Blank(std::vector<CanonicalRow>& rows, const std::vector<bool>& compared)
{
    for (auto& row : rows)
        for (std::size_t c = 0; c < row.size() && c < compared.size(); ++c)
            if (!compared[c])
                row[c].reset();
}

}  // namespace

std::vector<ExpectedTable> CustomerTablesAsInserted(const Fixture& fixture)
{
    std::vector<ExpectedTable> tables;
    for (const auto& customer : fixture.customer) {
        ExpectedTable table;
        table.name = customer.def.name;
        for (const auto& column : customer.def.columns) {
            table.columns.push_back(column.name);
            table.typeCodes.push_back(TypeCode(column.type));
            table.compared.push_back(true);
        }
        for (uint64_t r = 0; r < customer.rowCount; ++r) {
            const Row row = CustomerRow(customer, r);
            CanonicalRow canonical;
            for (std::size_t c = 0; c < row.size(); ++c)
                canonical.push_back(CanonicalText(customer.def.columns[c], row[c]));
            table.rows.push_back(std::move(canonical));
        }
        SortRows(table.rows);
        tables.push_back(std::move(table));
    }
    return tables;
}

std::vector<std::string> DifferencesFromDatabase(OdbcSession& session, const std::string& database,
                                                 const std::vector<ExpectedTable>& expected)
{
    std::vector<std::string> differences;
    for (const ExpectedTable& table : expected) {
        std::string query = "SELECT ";
        for (std::size_t c = 0; c < table.columns.size(); ++c)
            query += (c > 0 ? "," : "") + ("[" + table.columns[c] + "]");
        query += " FROM " + database + ".dbo.[" + table.name + "]";
        std::vector<CanonicalRow> actual;
        try {
            actual = session.QueryCanonical(query, table.typeCodes);
        } catch (const OdbcError& error) {
            differences.push_back(table.name + ": " + error.what());
            continue;
        }
        Blank(actual, table.compared);
        SortRows(actual);
        std::vector<CanonicalRow> wanted = table.rows;
        Blank(wanted, table.compared);
        if (actual == wanted)
            continue;
        std::string line = table.name + ": " + std::to_string(actual.size()) + " rows, expected " +
                           std::to_string(wanted.size());
        const auto mismatch = std::mismatch(wanted.begin(), wanted.end(), actual.begin(), actual.end());
        if (mismatch.first != wanted.end())
            line += "; expected " + RowText(*mismatch.first);
        if (mismatch.second != actual.end())
            line += "; found " + RowText(*mismatch.second);
        differences.push_back(line);
    }
    return differences;
}

}  // namespace fixtures
