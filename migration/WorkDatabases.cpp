#include "migration/MigrationSteps.h"

#include "migration/Trimmed.h"

#include <exception>

namespace migration {

void SetStatementLines(db::TADOQuery& query, const Lines& lines)
{
    query.CloseRows();
    query.SQL.ClearLines();
    for (const std::string& line : lines)
        query.SQL.AddLine(line);
}

void DropWorkDatabases(FormComponents& components)
{
    // A work database that is missing, in use or not ours to drop simply
    // stays; the preparation that follows copes with each case.
    for (const char* database : {kTargetDatabase, kSourceWorkDatabase}) {
        try {
            SetStatementLines(components.QuerySelRelation, DropDatabaseLines(database));
            components.QuerySelRelation.ExecuteBatch();
        } catch (const std::exception&) {
        }
    }
}

namespace {

bool DatabaseExists(FormComponents& components, const std::string& database)
{
    db::TADOQuery& query = components.QCheckDataBaseExiata;
    query.CloseRows();
    query.Parameters.ParameterByName("DatabaseName").SetValue(database);
    query.OpenRows();
    return components.QCheckDataBaseExiataResult.BoolValue();
}

void CreateDatabase(FormComponents& components, RunWindow& window, const std::string& database,
                    const std::string& programDirectory)
{
    db::TADOQuery& query = components.QuerySelRelation;
    SetStatementLines(query, CreateDatabaseLines(database, programDirectory));
    window.ReplaceLogLines(query.SQL.Lines());
    query.ExecuteBatch();
}

// Kills the first listed session while more than one uses the database; the
// last one is left, and a restore then fails if it still holds the database.
void ClearSessions(FormComponents& components, const std::string& database)
{
    db::TADOQuery& sessions = components.QuerySelRelation;
    SetStatementLines(sessions, SessionListLines(database));
    sessions.OpenRows();
    while (sessions.FetchedRowCount() > 1) {
        SetStatementLines(components.QueryKill, KillLines(components.QuerySelRelationspid.IntValue()));
        components.QueryKill.ExecuteBatch();
        sessions.CloseRows();
        sessions.OpenRows();
        sessions.MoveToFirst();
    }
}

std::string CurrentMoveClause(FormComponents& components)
{
    return MoveClause(Trimmed(components.ADOQuery1LogicalName.TextValue()),
                      Trimmed(components.ADOQuery2Filename.TextValue()));
}

// Restores the backup over the database, pairing the backup's first two files
// with the database's first two physical files by position.
void RestoreWithRelocation(FormComponents& components, const std::string& database, const std::string& backupPath)
{
    SetStatementLines(components.ADOQuery1, FileListLines(backupPath));
    components.ADOQuery1.OpenRows();

    db::TADOQuery& files = components.ADOQuery2;
    files.CloseRows();
    files.Parameters.ParameterByName("MyDataBaseName").SetValue(database);
    files.OpenRows();

    const std::string firstClause = CurrentMoveClause(components);
    components.ADOQuery1.MoveToNext();
    files.MoveToNext();
    const std::string secondClause = CurrentMoveClause(components);

    SetStatementLines(components.QueryRestore, RestoreLines(database, backupPath, firstClause, secondClause));
    components.QueryRestore.ExecuteBatch();
}

}  // namespace

void PrepareWorkDatabase(FormComponents& components, RunWindow& window, const std::string& database,
                         const std::string& backupPath, const std::string& programDirectory)
{
    if (!DatabaseExists(components, database))
        CreateDatabase(components, window, database, programDirectory);
    ClearSessions(components, database);
    RestoreWithRelocation(components, database, backupPath);
}

}  // namespace migration
