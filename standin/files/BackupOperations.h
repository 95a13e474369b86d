// BACKUP DATABASE, RESTORE FILELISTONLY and the file work of RESTORE
// DATABASE, each giving the messages SQL Server sends. The caller decides
// which database is meant and keeps other sessions off its files meanwhile;
// these functions only read and write files.
#pragma once

#include "BackupMedia.h"
#include "BackupWriter.h"
#include "DatabaseList.h"
#include "DatabasePlans.h"
#include "IntentLog.h"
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
    // A restore that succeeded leaves its intent for the caller to finish
    // once master has recorded the database.
    std::filesystem::path intent;
};

// Where BACKUP and RESTORE record their intents, or null for none.
struct FileWork {
    const IntentLog* intents = nullptr;
    int dbid = 0;  // of the database a restore replaces; 0 for a new one
};

// Backs up every file of `db` into `mediaPath` at `now`; data files are read
// as SQLite databases in one consistent state (LiveDatabaseSource). On
// success: 4035 per file ("on file n" with the new set's position), then 3014.
Outcome backUpDatabase(const DatabaseRecord& db, const std::string& mediaPath, BackupWriteMode mode, Timestamp now,
                       const Stopwatch& stopwatch, const IntentLog* intents = nullptr);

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
// With `work.intents` the restore is crash-safe: before any file is written
// it records the targets (a crash then leaves only temporary files, removed at
// start-up), and once every file is staged it records what goes where (a
// crash then is completed at start-up: completeRestoreFiles).
Outcome restoreFiles(const BackupMedia& media, int position, const RestorePlan& plan, const std::string& database,
                     const Stopwatch& stopwatch, const FileWork& work = {});

// The intents of file work that start-up recovery reads.
inline constexpr const char* kBackupIntent = "backup";
inline constexpr const char* kRestoreStagingIntent = "restore-staging";
inline constexpr const char* kRestoreIntent = "restore";

// A backup cut short: removes its temporary files beside the backup file.
void undoBackup(const Intent& intent);
// A restore cut short while staging: removes the staged files.
void undoRestoreStaging(const Intent& intent);

struct RestoreCommit {
    int dbid = 0;
    std::string database;
    std::vector<DatabaseFile> files;
};
// A restore cut short after every file was staged: moves each staged file
// still waiting into its place and returns what master must record. Throws
// std::system_error when a file cannot be moved.
RestoreCommit completeRestoreFiles(const Intent& intent);
// Removes what a completed restore may have left beside its targets.
void removeRestoreLeftovers(const Intent& intent);

// The stand-in's log file: a small file of its own beside the data file.
// Created exclusively; throws std::system_error (errno) on failure.
void createLogFile(const std::string& path);

}  // namespace standin::files
