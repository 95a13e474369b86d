// A connection of the companion's own for read-only questions to the server:
// one statement object, results as text rows.
#pragma once

#include "db/ADOConnection.h"
#include "db/ADOQuery.h"

#include <optional>
#include <string>
#include <vector>

namespace cli {

using Row = std::vector<std::optional<std::string>>;

class ServerSession {
public:
    // Connects at once; raises the client's error when it cannot.
    explicit ServerSession(const std::string& connection);

    // Sends `sql` and returns its rows; raises the server's error.
    std::vector<Row> Query(const std::string& sql);

    db::TADOConnection& Connection() { return connection_; }

private:
    db::TADOConnection connection_;
    db::TADOQuery query_;
};

// A name between brackets, a closing bracket doubled.
std::string Bracketed(const std::string& name);
// A text between apostrophes, an apostrophe doubled.
std::string Quoted(const std::string& text);

}  // namespace cli
