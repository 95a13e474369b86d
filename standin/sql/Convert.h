// SQL Server's conversion rules between its types, on stored cells: what
// CAST/CONVERT, assignment to variables and columns, and mixed-type operators
// do, with its error numbers where a value cannot be converted.
#pragma once

#include <optional>
#include <string>

#include "Cell.h"
#include "Engine.h"

namespace standin::sql {

enum class ConvertMode {
    Assign,  // CAST, CONVERT, variables, ISNULL's replacement: strings are cut silently
    Store,   // into a column: a string or binary value that does not fit is error 8152
};

// Converts a cell of type `from` to type `to`; throws SqlError.
Cell convertCell(const Cell& value, const TypeInfo& from, const TypeInfo& to, ConvertMode mode, int style = 0);

// Whether SQL Server converts `from` to `to` at all (explicitly).
bool conversionAllowed(SqlType from, SqlType to);

std::string guidText(const Guid& guid);

// Days since 1900-01-01 of a calendar date, and back.
int64_t daysFromCivil(int64_t year, unsigned month, unsigned day);
void civilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day);

// The precedence SQL Server uses to pick the type of a mixed expression (higher wins).
int typePrecedence(SqlType type);

}  // namespace standin::sql
