// Compares what a database on the server holds with expected tables, through
// the canonical text forms: the check of a migrated target database, and of
// a customer database against the rows it was built from.
#pragma once

#include "ExpectedRows.h"
#include "OdbcSession.h"

#include <string>
#include <vector>

namespace fixtures {

// The customer tables with the rows the fixture inserted, in their own types.
std::vector<ExpectedTable> CustomerTablesAsInserted(const Fixture& fixture);

// Reads every expected table from `database` and lists each difference as a
// line of text: a table whose rows differ gets its first differing row on
// both sides. Empty when the database holds exactly the expected rows.
std::vector<std::string> DifferencesFromDatabase(OdbcSession& session, const std::string& database,
                                                 const std::vector<ExpectedTable>& expected);

}  // namespace fixtures
