// Every SQL text the utility sends, as lines exactly as they go to the
// server: the fixed catalogue queries of the window's statement objects and
// the builders of the texts assembled during a run. Names are inserted bare;
// paths inside apostrophes have each apostrophe written twice.
#pragma once

#include <string>
#include <vector>

namespace migration {

using Lines = std::vector<std::string>;

// Fixed texts, with their parameter markers (":DBName" and so on).
const Lines& DatabaseExistenceText();             // QCheckDataBaseExiata, :DatabaseName
const Lines& DatabaseFilesText();                 // ADOQuery2, :MyDataBaseName
const Lines& TableExistenceText();                // QSelTableInSourceDataBase, :DBName, :TableName
const Lines& ColumnDescriptionSourceText();       // QSelFieldDetailSource, :DBName, :TableName
const Lines& ColumnDescriptionDestinationText();  // QSelFieldDetailDestination, :DBName, :TableName
const Lines& IdentityColumnText();                // QSelIdentity, :DBName, :TableName
// The design-time text of QuerySelRelation and QueryKill; every run replaces
// it before the first execution.
const Lines& SessionListDesignText();

// An apostrophe inside a quoted path piece, written twice.
std::string QuotedPathPiece(const std::string& path);

Lines DropDatabaseLines(const std::string& database);
// programDirectory ends with the path separator.
Lines CreateDatabaseLines(const std::string& database, const std::string& programDirectory);
Lines SessionListLines(const std::string& database);
Lines KillLines(long spid);
Lines FileListLines(const std::string& backupPath);
// One relocation clause, ending in a carriage return; both values trimmed by the caller.
std::string MoveClause(const std::string& logicalName, const std::string& physicalFile);
Lines RestoreLines(const std::string& database, const std::string& backupPath, const std::string& moveClause1,
                   const std::string& moveClause2);

// A column of the target table as its column description gives it, and
// whether the source table has a column of that name.
struct TargetColumn {
    std::string name;  // trimmed
    int xtype = 0;
    bool computed = false;
    bool present = false;
};

// The eight lines of a table's copy statement.
Lines CopyStatementLines(const std::string& targetDatabase, const std::string& sourceDatabase,
                         const std::string& table, bool targetHasIdentity, const std::vector<TargetColumn>& columns);

Lines ClosingBackupLines(const std::string& database, const std::string& programDirectory,
                         const std::string& timeStamp);

}  // namespace migration
