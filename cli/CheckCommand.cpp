#include "cli/CheckCommand.h"

#include "cli/ExitCodes.h"
#include "cli/ServerSession.h"
#include "db/ConnectionString.h"
#include "db/DriverChoice.h"
#include "migration/MigrationSteps.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <ostream>

namespace cli {

namespace {

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string Trimmed(const std::string& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 32)
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32)
        --end;
    return text.substr(begin, end - begin);
}

std::string Text(const std::optional<std::string>& value) { return Trimmed(value.value_or("")); }

// The driver a provider keyword form is translated for, or the one an ODBC
// form names itself.
std::string DriverText(const std::string& connection)
{
    const std::string lower = Lower(connection);
    for (const char* key : {"driver=", "dsn="}) {
        const std::size_t at = lower.find(key);
        if (at == std::string::npos || (at > 0 && lower[at - 1] != ';' && lower[at - 1] != ' '))
            continue;
        const std::size_t start = at + std::char_traits<char>::length(key);
        const std::size_t end = connection.find(';', start);
        return std::string(key[0] == 'd' && key[1] == 's' ? "data source " : "") +
               connection.substr(start, end == std::string::npos ? std::string::npos : end - start) +
               " (named in the connection string)";
    }
    return db::ChosenOdbcDriver() + " (provider form translated for ODBC; " + db::OdbcDriverVariable +
           " names another driver)";
}

struct Sessions {
    bool exists = false;
    std::vector<std::string> holders;  // "spid 53 on HOST by PROGRAM"
};

Sessions DatabaseSessions(ServerSession& session, const std::string& database)
{
    Sessions result;
    result.exists = !Text(session.Query("select db_id(" + Quoted(database) + ")").at(0).at(0)).empty();
    if (!result.exists)
        return result;
    for (const Row& row : session.Query("select spid, hostname, program_name from master..sysprocesses where dbid = "
                                        "db_id(" + Quoted(database) + ")"))
        result.holders.push_back("session " + Text(row.at(0)) + " from host '" + Text(row.at(1)) + "' program '" +
                                 Text(row.at(2)) + "'");
    return result;
}

std::string Listed(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : "; ") + item;
    return text;
}

// What the run's drop, creation, session clearing and restore do with a
// work database in this state.
Finding WorkDatabaseFinding(const std::string& database, const Sessions& sessions, bool restored)
{
    Finding finding{Verdict::Ok, database, ""};
    if (!sessions.exists) {
        finding.text = restored ? "absent; the run creates it in the program directory and restores into it"
                                : "absent; nothing to do";
        return finding;
    }
    if (sessions.holders.empty()) {
        finding.text = restored ? "exists and nobody uses it; the run drops it, creates it anew and restores into it"
                                : "exists and nobody uses it; the run drops it";
        return finding;
    }
    if (!restored) {
        finding.verdict = Verdict::Warning;
        finding.text = "in use by " + Listed(sessions.holders) + "; the run cannot drop it and leaves it as it is";
        return finding;
    }
    finding.verdict = Verdict::Fail;
    finding.text = "in use by " + Listed(sessions.holders) +
                   "; the run cannot drop it, ends every listed session but the last, and its restore then fails "
                   "with 'Exclusive access could not be obtained': close that program first";
    return finding;
}

Finding BackupFileFinding(ServerSession& session, const std::string& subject, const std::string& file)
{
    try {
        const std::vector<Row> files = session.Query("RESTORE FILELISTONLY FROM DISK = " + Quoted(file));
        std::vector<std::string> names;
        for (const Row& row : files)
            names.push_back(Text(row.at(0)));
        if (files.size() < 2)
            return {Verdict::Fail, subject,
                    file + " holds " + std::to_string(files.size()) +
                        " file(s); the run moves two (data and log), so its restore would fail"};
        return {Verdict::Ok, subject, "the server reads " + file + " (files " + Listed(names) + ")"};
    } catch (const std::exception& error) {
        return {Verdict::Fail, subject, "the server cannot read " + file + ": " + error.what()};
    }
}

}  // namespace

std::string MaskedConnection(const std::string& connection)
{
    std::string masked;
    std::size_t start = 0;
    while (start < connection.size()) {
        const std::size_t equals = connection.find('=', start);
        std::size_t end = connection.find(';', start);
        if (equals == std::string::npos || (end != std::string::npos && end < equals)) {
            // A part without a value stays as it is.
            end = end == std::string::npos ? connection.size() : end;
            masked += connection.substr(start, end - start);
        } else {
            // A value in braces may hold semicolons: it ends at its closing brace.
            std::size_t valueStart = equals + 1;
            while (valueStart < connection.size() && connection[valueStart] == ' ')
                ++valueStart;
            if (valueStart < connection.size() && connection[valueStart] == '{') {
                const std::size_t close = connection.find('}', valueStart);
                end = close == std::string::npos ? std::string::npos : connection.find(';', close);
            }
            end = end == std::string::npos ? connection.size() : end;
            const std::string key = Lower(Trimmed(connection.substr(start, equals - start)));
            if (key == "password" || key == "pwd")
                masked += connection.substr(start, equals + 1 - start) + "****";
            else
                masked += connection.substr(start, end - start);
        }
        if (end < connection.size())
            masked += ';';
        start = end + 1;
    }
    return masked;
}

std::vector<Finding> CheckFindings(const CheckOptions& options)
{
    std::vector<Finding> findings;
    findings.push_back({Verdict::Note, "connection", MaskedConnection(Trimmed(options.connection))});
    findings.push_back({Verdict::Note, "driver", DriverText(Trimmed(options.connection))});
    try {
        const std::string odbc =
            db::TranslateConnectionString(Trimmed(options.connection), db::ChosenOdbcDriver()).ConnectionString;
        findings.push_back({Verdict::Note, "odbc", MaskedConnection(odbc)});
    } catch (const std::exception& error) {
        findings.push_back({Verdict::Fail, "odbc", error.what()});
        return findings;
    }

    std::optional<ServerSession> session;
    try {
        session.emplace(Trimmed(options.connection));
        findings.push_back({Verdict::Ok, "login", "connected"});
    } catch (const std::exception& error) {
        findings.push_back({Verdict::Fail, "login", std::string("no connection: ") + error.what()});
        return findings;
    }

    try {
        const std::string version = Text(session->Query("select @@version").at(0).at(0));
        findings.push_back({Verdict::Note, "server", version.substr(0, version.find('\n'))});
        const std::string collation =
            Text(session->Query("select serverproperty('Collation')").at(0).at(0));
        findings.push_back({collation == "Arabic_CI_AS" ? Verdict::Ok : Verdict::Note, "collation",
                            collation + (collation == "Arabic_CI_AS"
                                             ? ""
                                             : "; the work databases are created with Arabic_CI_AS")});
    } catch (const std::exception& error) {
        findings.push_back({Verdict::Warning, "server", std::string("version not readable: ") + error.what()});
    }

    const std::string schemaBackup = options.programDirectory + migration::kSchemaBackupFile;
    if (!std::filesystem::exists(std::filesystem::path(schemaBackup)))
        findings.push_back({Verdict::Fail, "schema backup",
                            std::string(migration::kSchemaBackupFile) + " is missing from the program directory " +
                                options.programDirectory});
    else
        findings.push_back(BackupFileFinding(*session, "schema backup", schemaBackup));

    if (options.backupFile)
        findings.push_back(BackupFileFinding(*session, "customer backup", Trimmed(*options.backupFile)));

    const bool backupBranch = options.backupFile.has_value();
    try {
        findings.push_back(WorkDatabaseFinding(migration::kTargetDatabase,
                                               DatabaseSessions(*session, migration::kTargetDatabase), true));
        findings.push_back(WorkDatabaseFinding(migration::kSourceWorkDatabase,
                                               DatabaseSessions(*session, migration::kSourceWorkDatabase),
                                               backupBranch));
        if (options.databaseName) {
            const std::string name = Trimmed(*options.databaseName);
            if (Lower(name) == Lower(migration::kTargetDatabase) || Lower(name) == Lower(migration::kSourceWorkDatabase))
                findings.push_back({Verdict::Fail, "source database",
                                    name + " is one of the run's work databases, which every run drops first"});
            else if (!DatabaseSessions(*session, name).exists)
                findings.push_back({Verdict::Fail, "source database", name + " does not exist on the server"});
            else
                findings.push_back({Verdict::Ok, "source database", name + " exists; the run only reads from it"});
        }
    } catch (const std::exception& error) {
        findings.push_back({Verdict::Warning, "work databases", std::string("not readable: ") + error.what()});
    }
    findings.push_back({Verdict::Note, "program directory",
                        options.programDirectory +
                            ": the server creates the work databases' files and writes the closing backup here"});
    return findings;
}

void PrintFindings(const std::vector<Finding>& findings, std::ostream& out)
{
    for (const Finding& finding : findings) {
        const char* label = finding.verdict == Verdict::Ok        ? "OK  "
                            : finding.verdict == Verdict::Note    ? "INFO"
                            : finding.verdict == Verdict::Warning ? "WARN"
                                                                  : "FAIL";
        out << label << "  " << finding.subject << ": " << finding.text << "\n";
    }
}

int CheckExitCode(const std::vector<Finding>& findings)
{
    for (const Finding& finding : findings)
        if (finding.verdict == Verdict::Fail)
            return finding.subject == "login" ? kExitNoConnection : kExitCheckFailed;
    return kExitSuccess;
}

}  // namespace cli
