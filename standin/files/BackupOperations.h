// BACKUP DATABASE, RESTORE FILELISTONLY and the file work of RESTORE
// DATABASE, each giving the messages SQL Server sends. The caller decides
// which database is meant and keeps other sessions off its files meanwhile;
// these functions only read and write files.
#pragma once

#include "BackupMedia.h"
#include "BackupWriter.h"
#include "DatabaseList.h"
#include "DatabasePlans.h"
#include "MasterRows.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace standin::files {

// Where elapsed time comes from, so that tests can fix the rate line.
using Stopwatch = std::function<std::chrono::steady_clock::time_point()>;

struct Outcome {
    bool ok = false;
    std::vector<ServerMessage> messages;  // INFO on success; errors ending in 3013 on failure
};

// Backs up every file of `db` into `mediaPath` at `now`; data files are read
// as SQLite databases in one consistent state (LiveDatabaseSource). On
// success: 4035 per file ("on file n" with the new set's position), then 3014.
Outcome backUpDatabase(const DatabaseRecord& db, const std::string& mediaPath, BackupWriteMode mode, Timestamp now,
                       const Stopwatch& stopwatch);

struct FileListOutcome {
    std::optional<RowSet> rows;           // set when the list could be read
    std::vector<ServerMessage> messages;  // errors ending in 3013 otherwise
};

// RESTORE FILELISTONLY FROM DISK = mediaPath [WITH FILE = position].
FileListOutcome listBackupFiles(const std::string& mediaPath, int position);

// RESTORE HEADERONLY FROM DISK = mediaPath: one row per backup set in the
// file, dates shown at the server's offset from UTC.
FileListOutcome listBackupHeaders(const std::string& mediaPath, std::chrono::minutes utcOffset);

// Places the files of set `position` where `plan` says, all or none, and
// removes SQLite's log files left beside the data files they replace. The
// caller has closed every connection to those files. On success: 4035 per
// file with the target name `database`, then 3014.
Outcome restoreFiles(const BackupMedia& media, int position, const RestorePlan& plan, const std::string& database,
                     const Stopwatch& stopwatch);

// The stand-in's log file: a small file of its own beside the data file.
// Created exclusively; throws std::system_error (errno) on failure.
void createLogFile(const std::string& path);

}  // namespace standin::files
