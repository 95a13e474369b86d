// The two fixture databases, generated from a seed: the empty new schema with
// every catalogue table, and a customer database in an older schema with rows.
// Pure and deterministic: the same options give the same definitions and rows.
#pragma once

#include "FixtureModel.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fixtures {

// The new schema: one table per catalogue name, in catalogue order.
std::vector<TableDef> NewSchemaTables(const FixtureOptions& options);

// A table of the customer database and where it comes from.
struct CustomerTable {
    TableDef def;
    // Index into the new schema of the catalogue table it is an older form of;
    // -1 for a table that the catalogue does not name.
    int newSchemaIndex = -1;
    uint64_t rowCount = 0;
    uint64_t rowSeed = 0;
};

// The customer tables in the order they are created: most catalogue tables
// (some with the table name in other letter case) and a few of its own.
std::vector<CustomerTable> CustomerTables(const FixtureOptions& options, const std::vector<TableDef>& newSchema);

struct Fixture {
    FixtureOptions options;
    std::vector<TableDef> newSchema;
    std::vector<CustomerTable> customer;
};

Fixture MakeFixture(const FixtureOptions& options);

// Row `index` (0-based, below rowCount) of a customer table; rows can be made
// in any order and any number of times, so large tables never sit in memory.
Row CustomerRow(const CustomerTable& table, uint64_t index);
std::vector<Row> CustomerRows(const CustomerTable& table);

uint64_t TotalCustomerRows(const Fixture& fixture);

}  // namespace fixtures
