// The phases of a migration run, each on the window's statement objects.
// None catches an error except the work-database drop: a failure leaves the
// phase at the failing statement and ends the run.
#pragma once

#include "calendar/BackupTimeStamp.h"
#include "migration/FormComponents.h"
#include "migration/RunWindow.h"
#include "migration/StatementTexts.h"

#include <string>

namespace migration {

inline constexpr const char* kTargetDatabase = "DerevEvivEdoriv";
inline constexpr const char* kSourceWorkDatabase = "BeforVaviDB";
inline constexpr const char* kSchemaBackupFile = "BackupVavi.bqz";

// Closes the statement object and gives it these lines.
void SetStatementLines(db::TADOQuery& query, const Lines& lines);

// Drops both work databases; every failure is swallowed.
void DropWorkDatabases(FormComponents& components);

// Makes `database` exist with the content of the backup file at `backupPath`,
// its files placed on the files the database has just before the restore.
void PrepareWorkDatabase(FormComponents& components, RunWindow& window, const std::string& database,
                         const std::string& backupPath, const std::string& programDirectory);

// Copies every row of one catalogue table from source to target inside the server.
void CopyTable(FormComponents& components, RunWindow& window, const std::string& catalogueEntry,
               const std::string& sourceDatabase, const std::string& targetDatabase);

// Backs the target database up into the program directory under the time stamp.
void ClosingBackup(FormComponents& components, const std::string& targetDatabase,
                   const std::string& programDirectory, const calendar::LocalClock& clock);

}  // namespace migration
