// SQL Server's conversion rules and built-in functions, registered as SQLite
// functions on a session's connection so that set work runs inside SQLite.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <sqlite3.h>

#include "SqlError.h"

namespace standin::sql {

// Per-connection state the functions share with the session.
struct FunctionState {
    // The error a function raised during the current statement; SQLite only sees "failed".
    std::optional<SqlError> pendingError;
    // Identity values handed out by tsql_identity() during the current INSERT.
    int64_t identityNext = 1;
    int64_t identityIncrement = 1;
    int64_t identityCount = 0;
    // Extremes of the explicit identity values seen by tsql_identity_seen() during the current INSERT.
    std::optional<int64_t> identityMax;
    std::optional<int64_t> identityMin;
    std::function<std::optional<int>(const std::string&)> databaseId;
    std::function<std::optional<std::string>(int)> databaseName;
    std::function<int64_t()> now;  // datetime in the stored form
};

void registerFunctions(sqlite3* db, FunctionState* state);

}  // namespace standin::sql
