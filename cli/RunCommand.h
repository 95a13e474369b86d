// `run`: the window's migration run, driven from the command line on the
// same engine, with progress, the closing backup's path and exit codes.
#pragma once

#include "calendar/BackupTimeStamp.h"

#include <iosfwd>
#include <optional>
#include <string>

namespace cli {

struct RunOptions {
    std::string connection;                  // provider keyword form or ODBC form
    std::optional<std::string> backupFile;   // the customer backup: the backup-file branch
    std::optional<std::string> databaseName;  // a database on the server: the database-name branch
    std::string programDirectory;            // ends with the path separator; holds BackupVavi.bqz
    std::string reportFile;                  // empty: no report
    calendar::LocalClock clock = calendar::SystemLocalTime;
};

struct RunResult {
    int exitCode = 0;
    std::string closingBackup;  // the full path, after a successful run
};

RunResult RunCommand(const RunOptions& options, std::ostream& out, std::ostream& err, bool terminal);

// The directory with one trailing path separator.
std::string WithTrailingSeparator(const std::string& directory);

}  // namespace cli
