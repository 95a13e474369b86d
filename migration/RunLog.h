// The run log: one JSON line per statement of a run (phase, table or
// database, duration, rows affected) and a last line with the outcome,
// appended to a file that the operator names.
#pragma once

#include "migration/MigrationRun.h"
#include "migration/RunStatements.h"

#include <string>

namespace migration {

// The line for one completed statement, without its line break.
std::string RunStatementLine(const RunStatement& statement);

// The closing line: the closing backup's path after success, the error's text otherwise.
std::string RunOutcomeLine(bool succeeded, const std::string& backupPath, const std::string& error);

// Appends lines to the log file; every line is written and flushed at once,
// so that the log holds everything up to a statement that never returns.
class RunLogFile {
public:
    explicit RunLogFile(std::string path) : path_(std::move(path)) {}
    void Append(const std::string& line) const;

private:
    std::string path_;
};

// The run of Button1Click, with every statement and the outcome appended to
// the log file at `logPath`. The window sees exactly what an unlogged run
// shows it; errors leave as they would without the log.
void Button1ClickWithRunLog(RunWindow& window, FormComponents& components, const RunEnvironment& environment,
                            const std::string& logPath);

}  // namespace migration
