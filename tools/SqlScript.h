// The T-SQL that builds the fixture databases on a server: plain, common
// T-SQL (CREATE DATABASE with two files, CREATE TABLE, multi-row INSERT
// ... VALUES with SET IDENTITY_INSERT, BACKUP DATABASE).
#pragma once

#include "Fixture.h"

#include <cstddef>
#include <functional>
#include <string>

namespace fixtures {

// A value as a T-SQL literal for a column of the given definition: NULL,
// numbers, 'text' with apostrophes doubled (N'...' for Unicode columns),
// '2020-03-20 10:20:30.120' for dates, 0x... for bytes, 'XXXXXXXX-...' for GUIDs.
std::string Literal(const ColumnDef& column, const Value& value);

// CREATE TABLE [name] (...) with identity, primary key, computed columns,
// NULL / NOT NULL and DEFAULT constants; run inside the database.
std::string CreateTableSql(const TableDef& table);

// Drops the database when it exists (from master).
std::string DropDatabaseIfExistsSql(const std::string& database);
// Creates the database with one data file and one log file in `directory`
// (which ends with the path separator): <database>_Data.MDF and <database>_Log.LDF.
std::string CreateDatabaseSql(const std::string& database, const std::string& directory);
std::string UseDatabaseSql(const std::string& database);
std::string BackupDatabaseSql(const std::string& database, const std::string& backupFile);

// The rows of a customer table as batches, each one INSERT of at most
// `rowsPerInsert` rows, wrapped in SET IDENTITY_INSERT ON/OFF when the table
// has an identity column; handed to `batch` one at a time.
void ForEachInsertBatch(const CustomerTable& table, std::size_t rowsPerInsert,
                        const std::function<void(const std::string&)>& batch);

inline constexpr std::size_t kRowsPerInsert = 500;

}  // namespace fixtures
