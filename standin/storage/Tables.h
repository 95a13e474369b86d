// Table definitions and their catalogue rows inside one database file.
//
// Every database file holds, beside its user tables:
//   sysobjects, syscolumns  the catalogue as SQL Server shows it (real tables,
//                           one row per user table / per column, kept in step
//                           with the tables by storeTable/removeTable);
//   standin_columns         what syscolumns cannot say: identity seed and
//                           increment, the text of computed and default expressions;
//   standin_tables          the current identity value of each table.
// All functions work on a schema attached to the caller's connection, so they
// take part in the caller's transaction.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Engine.h"
#include "Sqlite.h"

namespace standin::storage {

struct ColumnDef {
    Column column;
    int64_t seed = 1;
    int64_t increment = 1;
    std::string computedSql;  // T-SQL text of a computed column's expression
    std::string defaultSql;   // T-SQL text of the DEFAULT constant, empty for none
};

struct TableDef {
    int64_t objectId = 0;
    std::string name;  // as created
    std::vector<ColumnDef> columns;
    bool system = false;  // catalogue tables: fixed shape, read-only to statements
    std::optional<int64_t> identityCurrent;  // last identity value given out, if any

    int identityIndex() const {
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i].column.identity) return static_cast<int>(i);
        return -1;
    }
};

// The SQLite declaration of a column of this type (storage class and collation).
std::string storageDeclaration(SqlType type);

// Creates the catalogue tables of a new database file; `isMaster` adds sysdatabases,
// sysaltfiles and sysprocesses.
void createCatalogueTables(Connection& db, const std::string& schema, bool isMaster);

// The catalogue tables every database shows, and master's own.
const TableDef& sysobjectsTable();
const TableDef& syscolumnsTable();
const TableDef& sysdatabasesTable();
const TableDef& sysaltfilesTable();
const TableDef& sysprocessesTable();

// Finds a table by name (default collation) in the attached schema.
std::optional<TableDef> loadTable(Connection& db, const std::string& schema, const std::string& name,
                                  bool isMaster);
// Records a new table (the physical table must already exist): assigns its object id.
void storeTable(Connection& db, const std::string& schema, TableDef& table, int64_t createdAt);
void removeTable(Connection& db, const std::string& schema, const TableDef& table);
// The current identity value as stored now (read inside the writer's transaction).
std::optional<int64_t> loadIdentityCurrent(Connection& db, const std::string& schema, int64_t objectId);
void saveIdentityCurrent(Connection& db, const std::string& schema, int64_t objectId, int64_t value);

}  // namespace standin::storage
