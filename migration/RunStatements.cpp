#include "migration/RunStatements.h"

#include "migration/MigrationSteps.h"
#include "migration/Trimmed.h"

#include <string_view>

namespace migration {

const char* RunPhaseName(RunPhase phase)
{
    switch (phase) {
    case RunPhase::Drop:
        return "drop";
    case RunPhase::Prepare:
        return "prepare";
    case RunPhase::Copy:
        return "copy";
    case RunPhase::Backup:
        return "backup";
    }
    return "unknown";
}

namespace {

std::string ParameterText(const db::TADOQuery& query, std::string_view name)
{
    // Parameters are looked up on a const object; the lookup changes nothing.
    auto* parameter = const_cast<db::TADOQuery&>(query).Parameters.FindParameter(name);
    if (!parameter || !parameter->Value())
        return {};
    return Trimmed(*parameter->Value());
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The word after `prefix` in the first line that starts with it.
std::string NameAfter(const db::TADOQuery& query, std::string_view prefix)
{
    for (const std::string& line : query.SQL.Lines()) {
        if (!StartsWith(line, prefix))
            continue;
        std::string rest = Trimmed(std::string_view(line).substr(prefix.size()));
        return rest.substr(0, rest.find(' '));
    }
    return {};
}

// The path between the apostrophes of " To Disk = '...'", apostrophes undoubled.
std::string BackupPath(const db::TADOQuery& query)
{
    constexpr std::string_view prefix = " To Disk = '";
    for (const std::string& line : query.SQL.Lines()) {
        if (!StartsWith(line, prefix) || line.size() < prefix.size() + 1)
            continue;
        const std::string_view quoted = std::string_view(line).substr(prefix.size(), line.size() - prefix.size() - 1);
        std::string path;
        for (std::size_t i = 0; i < quoted.size(); ++i) {
            path += quoted[i];
            if (quoted[i] == '\'' && i + 1 < quoted.size() && quoted[i + 1] == '\'')
                ++i;
        }
        return path;
    }
    return {};
}

}  // namespace

RunStatement RunStatementClassifier::Classify(const db::TADOQuery& query, std::chrono::steady_clock::duration elapsed)
{
    RunStatement statement;
    statement.statementObject = query.Name();
    statement.elapsed = elapsed;
    statement.rowsAffected = query.RowsAffected();
    const std::string& name = query.Name();
    const std::vector<std::string>& lines = query.SQL.Lines();

    if (name == "QuerySelRelation" && !lines.empty() && StartsWith(lines.front(), " DROP DATABASE ")) {
        statement.phase = RunPhase::Drop;
        statement.database = NameAfter(query, " DROP DATABASE ");
    } else if (name == "QInsert" && !lines.empty() && StartsWith(lines.front(), " Backup Database ")) {
        statement.phase = RunPhase::Backup;
        statement.database = NameAfter(query, " Backup Database ");
        statement.backupPath = BackupPath(query);
    } else if (name == "QSelTableInSourceDataBase" || name == "QSelFieldDetailSource" ||
               name == "QSelFieldDetailDestination" || name == "QSelIdentity" || name == "QInsert") {
        statement.phase = RunPhase::Copy;
        if (name != "QInsert")
            table_ = ParameterText(query, "TableName");
        statement.table = table_;
    } else {
        statement.phase = RunPhase::Prepare;
        std::string database;
        if (name == "QCheckDataBaseExiata")
            database = ParameterText(query, "DatabaseName");
        else if (name == "ADOQuery2")
            database = ParameterText(query, "MyDataBaseName");
        else if (name == "QueryRestore")
            database = NameAfter(query, " USE MASTER RESTORE DATABASE ");
        if (!database.empty())
            database_ = database;
        statement.database = database_;
    }
    last_ = statement;
    return statement;
}

void ObserveRunStatements(FormComponents& components, RunStatementClassifier& classifier,
                          std::function<void(const RunStatement&)> observer)
{
    components.ADOConnection1.OnExecuteComplete = [&classifier, observer = std::move(observer)](
                                                      const db::TADOQuery& query,
                                                      std::chrono::steady_clock::duration elapsed) {
        const RunStatement statement = classifier.Classify(query, elapsed);
        if (observer)
            observer(statement);
    };
}

}  // namespace migration
