// What the migration's table copy must leave in the target database, worked
// out here from the fixture's rows and both schemas by SQL Server's own rules
// (the copy's choice of expression per column, ISNULL keeping the type of its
// first argument, the conversion into the target column's type), without
// any of the migration's code.
#pragma once

#include "CanonicalText.h"
#include "Fixture.h"

#include <string>
#include <vector>

namespace fixtures {

// Whether a target column counts as present when the source has a column of
// the same name in other letter case. The copy's presence lookup decides it;
// SQL Server's catalogue names compare without regard to case.
enum class ColumnNameMatch { IgnoringCase, ExactCase };

using CanonicalRow = std::vector<Cell>;

struct ExpectedTable {
    std::string name;                  // the target table, as the catalogue spells it
    std::vector<std::string> columns;  // every column of the target table, in its order (computed ones too)
    std::vector<int> typeCodes;        // syscolumns.xtype of each column
    std::vector<bool> compared;        // false where the server makes the value itself (timestamp)
    std::vector<CanonicalRow> rows;    // in SortRows order
};

// Orders rows so that two sets of the same rows compare equal: cell by cell,
// NULL before any text, texts by their bytes.
void SortRows(std::vector<CanonicalRow>& rows);

// The rows that copying `source` (with `sourceRows`) into `target` leaves in
// the empty target table: identity values kept, present columns converted
// with their null replacement, missing columns filled, computed columns
// recomputed, source-only columns left behind.
ExpectedTable ExpectedCopy(const TableDef& target, const TableDef& source, const std::vector<Row>& sourceRows,
                           ColumnNameMatch match);

// The expected content of every target table that the copy fills: the new
// schema's tables, in catalogue order, that the customer database has under
// the same name in any letter case. Target tables absent from the customer
// database stay empty and are not listed.
std::vector<ExpectedTable> ExpectedTargetTables(const Fixture& fixture, ColumnNameMatch match);

// The whole target database after a run: all 389 tables in catalogue order,
// those the customer database lacks with no rows.
std::vector<ExpectedTable> ExpectedTargetDatabase(const Fixture& fixture, ColumnNameMatch match);

}  // namespace fixtures
