// `report`: what a run carried, table by table, read from the source and the
// target database over a connection of the report's own. It never changes
// a database: every statement it sends is a SELECT or RESTORE HEADERONLY.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace cli {

struct ReportOptions {
    std::string connection;
    std::string sourceDatabase = "BeforVaviDB";
    std::string targetDatabase = "DerevEvivEdoriv";
    std::string closingBackup;  // empty: not inspected
    std::string jsonFile;       // empty: no JSON file
};

enum class IdentityCarried { NoIdentity, Carried, NotCarried };

struct TableReport {
    std::string table;
    bool inSource = false;
    bool inTarget = false;
    std::optional<std::int64_t> sourceRows;
    std::optional<std::int64_t> targetRows;
    std::vector<std::string> neutralColumns;  // target columns the source lacks: filled with a neutral value
    std::vector<std::string> droppedColumns;  // source columns the target lacks: not carried
    IdentityCarried identity = IdentityCarried::NoIdentity;
};

struct BackupFileReport {
    std::string file;
    int backupSets = 0;
};

struct Report {
    std::string sourceDatabase;
    std::string targetDatabase;
    std::vector<TableReport> tables;
    std::optional<BackupFileReport> closingBackup;
};

class ServerSession;

// Raises the server's error when a question cannot be answered.
Report BuildReport(ServerSession& session, const ReportOptions& options);

void PrintReport(const Report& report, std::ostream& out);
std::string ReportJson(const Report& report);

// Connects, builds, prints and writes the report; returns an exit code.
int ReportCommand(const ReportOptions& options, std::ostream& out, std::ostream& err);

}  // namespace cli
