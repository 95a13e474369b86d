// What each statement of a run was for, seen from the connection's
// statement-timing hook: the phase, the work database or catalogue table it
// concerns, how long it took and the rows it affected. Front ends use it for
// progress, error context and the run log without touching the run itself.
#pragma once

#include "db/ADOQuery.h"
#include "migration/FormComponents.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace migration {

enum class RunPhase { Drop, Prepare, Copy, Backup };

const char* RunPhaseName(RunPhase phase);  // "drop", "prepare", "copy", "backup"

struct RunStatement {
    RunPhase phase = RunPhase::Drop;
    std::string statementObject;  // the statement object's name, e.g. "QInsert"
    std::string database;         // the work database of a drop or preparation
    std::string table;            // the catalogue table of a copy
    std::string backupPath;       // the file the closing backup writes
    std::chrono::steady_clock::duration elapsed{};
    std::int64_t rowsAffected = -1;  // -1: no count
};

// Names the statements of one run as they complete. The copy's statement
// objects carry the table in their parameters; the preparation's the
// database, or their text does.
class RunStatementClassifier {
public:
    RunStatement Classify(const db::TADOQuery& query, std::chrono::steady_clock::duration elapsed);

    // The statement that completed last: after a failed run, the one that failed.
    const RunStatement& Last() const { return last_; }

private:
    std::string database_;
    std::string table_;
    RunStatement last_;
};

// Sets the connection's statement-timing hook so that every completed
// statement of a run is classified and handed to `observer`.
void ObserveRunStatements(FormComponents& components, RunStatementClassifier& classifier,
                          std::function<void(const RunStatement&)> observer);

}  // namespace migration
