/*
 * Drives the same migration engine as the window from the command line. It first checks that
 * exactly one source was given, then fills a CompanionWindow from the options and hooks two
 * observers: the window's catalogue callback feeds table progress, and a statement observer turns
 * copy, restore and backup statements into progress lines and keeps the closing backup's path. The
 * program folder's file names are listed before the run, so a backup file that already existed can
 * be warned about afterwards. An exception from Button1Click becomes a server-error report built
 * from the classifier's last statement. Otherwise the window's notices choose between success,
 * with an optional report through ReportCommand, and the specific failure exit codes.
 */
#include "cli/RunCommand.h"

#include "cli/CompanionWindow.h"
#include "cli/ErrorColumns.h"
#include "cli/ExitCodes.h"
#include "cli/ProgressDisplay.h"
#include "cli/ReportCommand.h"
#include "db/Errors.h"
#include "migration/MigrationRun.h"
#include "migration/MigrationSteps.h"
#include "migration/RunStatements.h"
#include "migration/Trimmed.h"

#include <exception>
#include <filesystem>
#include <ostream>
#include <set>

namespace cli {

// Both '/' and the platform's preferred separator count as already present. On Windows, "C:\prog\"
// and "C:/prog/" come back unchanged and "C:\prog" gains one backslash. An empty string stays
// empty instead of becoming a lone separator.
std::string WithTrailingSeparator(const std::string& directory)
{
    if (directory.empty())
        return directory;
    const char last = directory.back();
    if (last == '/' || last == static_cast<char>(std::filesystem::path::preferred_separator))
        return directory;
    return directory + static_cast<char>(std::filesystem::path::preferred_separator);
}

namespace {

// Reads every row of an already opened column-description query into name and xtype pairs. The two
// fields are read after each move, so they must be bound to this same query. A closed query gives
// an empty list.
std::vector<ColumnType> DescribedColumns(db::TADOQuery& query, const migration::ColumnDescriptionFields& fields)
{
    std::vector<ColumnType> columns;
    if (!query.Active())
        return columns;
    // MoveToFirst also clears the end flag left by an earlier reader that walked the rows to the
    // end.
    query.MoveToFirst();
    while (!query.AtEnd()) {
        columns.push_back({fields.name.TextValue(), fields.xtype.IntValue()});
        query.MoveToNext();
    }
    return columns;
}

// Where the run was when it failed, in the operator's words.
std::string FailurePlace(const migration::RunStatement& failed, std::size_t tableIndex, std::size_t tableCount)
{
    // tableIndex is zero-based as the catalogue callback delivers it, hence the +1. The third of
    // 40 tables in the copy phase reads "..., table T (3 of 40), statement object QInsert".
    std::string place = std::string("phase ") + migration::RunPhaseName(failed.phase);
    switch (failed.phase) {
    case migration::RunPhase::Copy:
        place += ", table " + failed.table + " (" + std::to_string(tableIndex + 1) + " of " +
                 std::to_string(tableCount) + ")";
        break;
    case migration::RunPhase::Backup:
        place += ", file " + failed.backupPath;
        break;
    default:
        // Phases other than copy and backup name a database only when the statement carried one.
        if (!failed.database.empty())
            place += ", database " + failed.database;
        break;
    }
    return place + ", statement object " + failed.statementObject;
}

// The names of the files in the folder; none when it cannot be read.
std::set<std::string> FilesIn(const std::string& directory)
{
    std::set<std::string> names;
    std::error_code error;
    // The error_code overload makes a missing or unreadable folder end the loop instead of
    // throwing. A failure partway through keeps the names read so far.
    for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
         entry.increment(error))
        names.insert(entry->path().filename().string());
    return names;
}

// The window shows only a fixed text when the login fails; the companion
// asks the driver once more for its reason.
std::string ConnectionFailureReason(const std::string& connection)
{
    try {
        db::TADOConnection probe;
        probe.SetConnectionString(connection);
        // Connecting and at once disconnecting is enough to get the driver's error text. If this
        // attempt succeeds, the message says so rather than inventing a reason.
        probe.SetConnected(true);
        probe.SetConnected(false);
        return "the connection succeeded on a second attempt";
    } catch (const std::exception& error) {
        return error.what();
    }
}

}  // namespace

// Progress and the summary go to out, every error to err, and terminal goes to ProgressDisplay.
// The exit codes are: kExitBadInput for a wrong source choice or empty inputs, kExitNoConnection
// for a failed login, kExitServerError for a thrown failure or an unrecognised notice, and the
// report's own code when a requested report fails.
RunResult RunCommand(const RunOptions& options, std::ostream& out, std::ostream& err, bool terminal)
{
    RunResult result;
    // Equal has_value results mean both or neither were given, so one test rejects both cases.
    if (options.backupFile.has_value() == options.databaseName.has_value()) {
        err << "error: give exactly one of --backup FILE and --database NAME\n";
        result.exitCode = kExitBadInput;
        return result;
    }

    CompanionWindow window;
    window.connection = options.connection;
    // The database-name branch is checked exactly when --database was given. The field for the
    // other branch gets an empty string.
    window.databaseNameChecked = options.databaseName.has_value();
    window.databaseName = options.databaseName.value_or("");
    window.backupPath = options.backupFile.value_or("");

    ProgressDisplay progress(out, terminal);
    std::size_t tableIndex = 0;
    std::size_t tableCount = 0;
    // Captured by reference so that the catch below can name the table in progress. Both stay 0
    // when no catalogue entry was reached.
    window.onCatalogueEntry = [&](std::size_t index, std::size_t count, const std::string& entry) {
        tableIndex = index;
        tableCount = count;
        progress.TableStarted(index, count, entry);
    };

    migration::FormComponents components;
    migration::RunStatementClassifier classifier;
    std::string closingBackup;
    // Each statement the engine runs arrives here classified by phase and statement object. Every
    // backup statement overwrites closingBackup, so it ends holding the last one.
    migration::ObserveRunStatements(components, classifier, [&](const migration::RunStatement& statement) {
        if (statement.phase == migration::RunPhase::Copy && statement.statementObject == "QInsert")
            progress.TableCopied(statement.rowsAffected);
        else if (statement.phase == migration::RunPhase::Prepare && statement.statementObject == "QueryRestore")
            progress.Step("restored " + statement.database);
        else if (statement.phase == migration::RunPhase::Backup) {
            closingBackup = statement.backupPath;
            progress.Step("backed up " + statement.database);
        }
    });

    // Normalised here as well, so the engine and FilesIn see the same trailing-separator form
    // whatever the caller passed.
    const std::string programDirectory = WithTrailingSeparator(options.programDirectory);
    // Snapshot taken before the run, so the append warning below can tell a file this run created
    // from one that was already there.
    const std::set<std::string> filesBefore = FilesIn(programDirectory);
    try {
        migration::Button1Click(window, components, {programDirectory, options.clock});
    } catch (const std::exception& error) {
        progress.Finish();
        // The most recent statement the classifier recorded is taken as the one that failed.
        const migration::RunStatement& failed = classifier.Last();
        err << "error: the server refused the run in " << FailurePlace(failed, tableIndex, tableCount);
        // The column descriptions on the grids' queries belong to the table
        // whose copy statement failed; an earlier failure leaves the previous table's.
        if (failed.phase == migration::RunPhase::Copy && failed.statementObject == "QInsert") {
            // ErrorColumns matches the server's message against both tables' columns. One match
            // prints ", column X"; three print ", column one of A, B, C".
            const std::vector<std::string> columns =
                ErrorColumns(error.what(),
                             DescribedColumns(components.QSelFieldDetailSource,
                                              components.QSelFieldDetailSourceFields),
                             DescribedColumns(components.QSelFieldDetailDestination,
                                              components.QSelFieldDetailDestinationFields));
            for (std::size_t i = 0; i < columns.size(); ++i)
                err << (i == 0 ? (columns.size() == 1 ? ", column " : ", column one of ") : ", ") << columns[i];
        }
        err << ":\n  " << error.what() << "\n";
        // The window's log lines are printed only for copy failures.
        if (!window.logLines.empty() && failed.phase == migration::RunPhase::Copy) {
            err << "the statement was:\n";
            for (const std::string& line : window.logLines)
                err << "  " << line << "\n";
        }
        result.exitCode = kExitServerError;
        return result;
    }
    progress.Finish();

    // Success needs the window closed and exactly one notice, the completion message. Any extra
    // notice sends the run to the branches below, which look only at the first notice.
    if (window.notices.size() == 1 && window.notices.front() == migration::kCompletedMessage && window.closed) {
        out << "done: " << progress.TablesCopied() << " tables copied, " << progress.RowsCopied() << " rows\n";
        out << "closing backup: " << closingBackup << "\n";
        // The backup statement has no options, so a file of the same name
        // (a run in the same minute) is appended to, not replaced.
        if (filesBefore.count(std::filesystem::path(closingBackup).filename().string()))
            out << "warning: " << closingBackup
                << " existed before this run, so this run's backup was appended to it; a plain RESTORE of the "
                   "file gives the earlier backup (see the report's backup sets)\n";
        result.closingBackup = closingBackup;
        if (!options.reportFile.empty()) {
            ReportOptions report;
            report.connection = options.connection;
            // Without --database the report reads the engine's work database. The name is passed
            // through Trimmed.
            report.sourceDatabase =
                migration::Trimmed(options.databaseName.value_or(migration::kSourceWorkDatabase));
            report.closingBackup = closingBackup;
            report.jsonFile = options.reportFile;
            const int reportCode = ReportCommand(report, out, err);
            // A failed report replaces the exit code, but closingBackup is already in the result.
            if (reportCode != kExitSuccess)
                result.exitCode = reportCode;
        }
        return result;
    }
    // With no notice at all the text is empty, which falls to the generic branch below.
    const std::string notice = window.notices.empty() ? std::string() : window.notices.front();
    // The notice is a fixed text, so ConnectionFailureReason connects once more to get the
    // driver's reason.
    if (notice == migration::kNoConnectionMessage) {
        err << "error: no connection to the server: "
            << ConnectionFailureReason(migration::Trimmed(options.connection)) << "\n";
        result.exitCode = kExitNoConnection;
    } else if (notice == migration::kEnterConnectionStringMessage) {
        err << "error: the connection string is empty\n";
        result.exitCode = kExitBadInput;
    } else if (notice == migration::kChooseDatabaseNameMessage) {
        err << "error: the database name is empty\n";
        result.exitCode = kExitBadInput;
    } else {
        err << "error: the run ended without completing: " << notice << "\n";
        result.exitCode = kExitServerError;
    }
    return result;
}

}  // namespace cli
