// `check`: a pre-flight that changes nothing. It says, one finding a line,
// what a run with the same options would meet: the connection, the server,
// the schema backup, the customer backup and the work databases.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace cli {

enum class Verdict { Ok, Note, Warning, Fail };

struct Finding {
    Verdict verdict = Verdict::Ok;
    std::string subject;
    std::string text;
};

struct CheckOptions {
    std::string connection;
    std::optional<std::string> backupFile;
    std::optional<std::string> databaseName;
    std::string programDirectory;  // ends with the path separator
};

// The connection string with the values of Password and PWD replaced by asterisks.
std::string MaskedConnection(const std::string& connection);

// Every finding, in the order a run meets them. Never changes the server.
std::vector<Finding> CheckFindings(const CheckOptions& options);

void PrintFindings(const std::vector<Finding>& findings, std::ostream& out);

// The exit code for these findings.
int CheckExitCode(const std::vector<Finding>& findings);

}  // namespace cli
