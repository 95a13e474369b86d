/*
 * Keeps one connection and one query object of its own. The constructor opens the connection with
 * the login prompt off. Query reuses the single query for each statement: it closes any previous
 * rows, runs the text, copies every row into text cells with NULL as nullopt, and closes the rows
 * again. Bracketed and Quoted escape identifiers and string literals by doubling the closing
 * delimiter.
 */
#include "cli/ServerSession.h"

namespace cli {

ServerSession::ServerSession(const std::string& connection)
    : connection_("CompanionConnection"), query_("CompanionQuery", connection_)
{
    connection_.LoginPrompt = false;
    connection_.SetConnectionString(connection);
    connection_.SetConnected(true);
}

std::vector<Row> ServerSession::Query(const std::string& sql)
{
    // Closing first matters because OpenRows does nothing on a query that is still open.
    query_.CloseRows();
    query_.SQL.SetLines({sql});
    query_.OpenRows();
    std::vector<Row> rows;
    query_.MoveToFirst();
    while (!query_.AtEnd()) {
        Row row;
        for (std::size_t i = 0; i < query_.FieldCount(); ++i) {
            const db::TField& field = query_.Field(i);
            row.push_back(field.IsNull() ? std::nullopt : std::optional<std::string>(field.TextValue()));
        }
        rows.push_back(std::move(row));
        query_.MoveToNext();
    }
    query_.CloseRows();
    return rows;
}

// For example, a]b becomes [a]]b].
std::string Bracketed(const std::string& name)
{
    std::string text = "[";
    for (char c : name) {
        text += c;
        if (c == ']')
            text += ']';
    }
    return text + "]";
}

// For example, it's becomes 'it''s'.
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

}  // namespace cli
