// master's views of databases, files and sessions, and the result of
// RESTORE FILELISTONLY, with SQL Server's columns and types, built from the
// database list, a backup set and the live sessions.
#pragma once

#include "BackupFormat.h"
#include "DatabaseList.h"
#include "Engine.h"

#include <chrono>
#include <string>
#include <vector>

namespace standin::files {

struct RowSet {
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;
};

// SQL Server's datetime for a moment, shifted by the server's offset from UTC
// and rounded to its 1/300 s ticks.
DateTimeValue toDateTime(Timestamp moment, std::chrono::minutes utcOffset);

// `text` padded with blanks (or cut) to `length` characters, as nchar(n) and
// char(n) hold it; characters are UTF-8 code points.
std::string fixedWidth(const std::string& text, std::size_t length);

// master.dbo.sysdatabases, one row per database in dbid order.
RowSet sysdatabases(const DatabaseList& databases, std::chrono::minutes utcOffset);

// master.dbo.sysaltfiles, one row per file of every database; filename is
// nchar(260), padded with blanks.
RowSet sysaltfiles(const DatabaseList& databases);

// One live session as master..sysprocesses shows it.
struct SessionInfo {
    int spid = 0;
    int dbid = 1;
    bool running = false;  // the session whose batch reads the view
    std::string loginName;
    std::string hostName;
    std::string programName;
    uint32_t hostProcess = 0;
    Timestamp loginTime{};
    Timestamp lastBatch{};
};

RowSet sysprocesses(const std::vector<SessionInfo>& sessions, std::chrono::minutes utcOffset);

// RESTORE FILELISTONLY: one row per file of the set, data files first.
RowSet fileList(const BackupSetInfo& set);

// RESTORE HEADERONLY: one row per backup set, in file order, with SQL Server
// 2019's columns.
RowSet backupHeaders(const std::vector<BackupSetInfo>& sets, std::chrono::minutes utcOffset);

}  // namespace standin::files
