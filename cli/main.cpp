// vodarezurev-cli: the migration run, its report and a pre-flight check from
// a terminal, for support staff; the same engine as the window.
#include "cli/CheckCommand.h"
#include "cli/ExitCodes.h"
#include "cli/ReportCommand.h"
#include "cli/RunCommand.h"
#include "migration/MigrationRun.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <iostream>

#ifdef _WIN32
#include <io.h>
// Picks the Windows or POSIX spelling, so one expression tells whether stdout is a terminal.
#define VZ_ISATTY _isatty
#define VZ_FILENO _fileno
#else
#include <unistd.h>
#define VZ_ISATTY isatty
#define VZ_FILENO fileno
#endif

namespace {

// Used when -c is not given; capture_default_str shows it in the help text.
const char* kDefaultConnection = "Provider=SQLOLEDB.1;Persist Security Info=True;User ID=sa;Initial Catalog=master";

// run and check bind the same variables, so whichever subcommand was parsed fills them. The two
// excludes calls make the parser reject --backup together with --database. Giving neither still
// parses, which is why RunCommand and the check branch below test for it.
void AddSourceOptions(CLI::App& command, std::string& connection, std::optional<std::string>& backup,
                      std::optional<std::string>& database, std::string& programDirectory)
{
    command.add_option("-c,--connection", connection,
                       "connection string, provider form (Provider=SQLOLEDB.1;User ID=sa;Password=...;"
                       "Data Source=host,port) or ODBC form (Driver={FreeTDS};Server=...)")
        ->capture_default_str();
    auto* backupOption = command.add_option("-b,--backup", backup, "the customer's backup file (.bqz)");
    auto* databaseOption = command.add_option("-d,--database", database, "a customer database already on the server");
    backupOption->excludes(databaseOption);
    databaseOption->excludes(backupOption);
    command.add_option("-p,--program-dir", programDirectory,
                       "folder holding BackupVavi.bqz; the work databases' files and the closing backup go here")
        ->capture_default_str();
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"vodarezurev-cli: migrate a customer database into the new schema, report on it, check beforehand"};
    // Exactly one subcommand must be given, so the final fall-through to report is reached only
    // when report was parsed.
    app.require_subcommand(1);

    std::string connection = kDefaultConnection;
    std::optional<std::string> backup;
    std::optional<std::string> database;
    // The default comes from the engine, the same folder the window would use.
    std::string programDirectory = migration::ProgramDirectory();
    std::string reportFile;

    auto* run = app.add_subcommand("run", "run the migration as the window does, with progress");
    AddSourceOptions(*run, connection, backup, database, programDirectory);
    run->add_option("--report", reportFile, "after a successful run, write the report as JSON to this file");

    auto* check = app.add_subcommand("check", "pre-flight: say what a run would meet, change nothing");
    AddSourceOptions(*check, connection, backup, database, programDirectory);

    cli::ReportOptions report;
    auto* reportCommand = app.add_subcommand("report", "what the last run carried, table by table (read-only)");
    // report has its own connection variable, which is required and has no default.
    reportCommand->add_option("-c,--connection", report.connection, "connection string, as for run")->required();
    reportCommand->add_option("--source", report.sourceDatabase, "the source database of the run")
        ->capture_default_str();
    reportCommand->add_option("--target", report.targetDatabase, "the target database of the run")
        ->capture_default_str();
    reportCommand->add_option("--closing-backup", report.closingBackup,
                              "the run's closing backup file: says how many backup sets it holds");
    reportCommand->add_option("--json", report.jsonFile, "also write the report as JSON to this file");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        return app.exit(help);
    } catch (const CLI::ParseError& error) {
        app.exit(error);
        return cli::kExitBadInput;
    }

    // The server opens these paths, from its own working folder: the window's
    // chooser gives full paths, and so does the companion.
    const auto absolute = [](const std::string& path) {
        // Trims spaces and tabs at both ends and makes the path absolute against the working
        // folder. "  backup.bqz\t" becomes the working folder joined with backup.bqz. A blank path
        // comes back unchanged, and if absolute fails the trimmed path is kept.
        const std::size_t begin = path.find_first_not_of(" \t");
        if (begin == std::string::npos)
            return path;  // left empty: the run refuses it as the window's would
        const std::string trimmed = path.substr(begin, path.find_last_not_of(" \t") - begin + 1);
        std::error_code ignored;
        const std::filesystem::path full = std::filesystem::absolute(trimmed, ignored);
        return ignored ? trimmed : full.string();
    };
    // The program folder is made absolute first, then given one trailing separator.
    programDirectory = cli::WithTrailingSeparator(absolute(programDirectory));
    // Only the backup is a path; a database name is passed as given.
    if (backup)
        backup = absolute(*backup);
    if (run->parsed()) {
        cli::RunOptions options;
        options.connection = connection;
        options.backupFile = backup;
        options.databaseName = database;
        options.programDirectory = programDirectory;
        options.reportFile = reportFile;
        // Tested on stdout because RunCommand writes its progress to std::cout.
        const bool terminal = VZ_ISATTY(VZ_FILENO(stdout)) != 0;
        return cli::RunCommand(options, std::cout, std::cerr, terminal).exitCode;
    }
    if (check->parsed()) {
        // The parser already rejects both sources together; this test also catches neither.
        if (backup.has_value() == database.has_value()) {
            std::cerr << "error: give exactly one of --backup FILE and --database NAME\n";
            return cli::kExitBadInput;
        }
        const std::vector<cli::Finding> findings =
            cli::CheckFindings({connection, backup, database, programDirectory});
        cli::PrintFindings(findings, std::cout);
        return cli::CheckExitCode(findings);
    }
    return cli::ReportCommand(report, std::cout, std::cerr);
}
