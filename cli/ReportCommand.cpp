/*
 * Builds a table-by-table report of a run from two databases' system catalogues. It prints the
 * report as a fixed-width table and can also write it as JSON. BuildReport reads each database's
 * user tables and columns once, then walks the fixed table catalogue. For each table it counts
 * rows where the table exists and compares column lists by case-insensitive name, finding target
 * columns the source lacks and source columns the target lacks. ReportCommand opens its own
 * session, gives a failed connection and a failed read their own exit codes, and writes the JSON
 * only after printing.
 */
#include "cli/ReportCommand.h"

#include "cli/ExitCodes.h"
#include "cli/ServerSession.h"
#include "migration/TableCatalogue.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <exception>
#include <fstream>
#include <iomanip>
#include <map>
#include <ostream>

namespace cli {

namespace {

// syscolumns.colstat bit of an identity column.
constexpr int kIdentityStatus = 1;

// One column as the comparison needs it. Computed columns are left out of the comparison, and an
// identity column decides the table's identity verdict.
struct Column {
    std::string name;
    bool computed = false;
    bool identity = false;
};

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string Text(const std::optional<std::string>& value) { return value.value_or(""); }

std::string TrimmedRight(std::string text)
{
    // Drops trailing spaces and control characters, so names read with trailing padding compare
    // equal to catalogue names.
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
        text.pop_back();
    return text;
}

// Every user table of the database, by lower-case name, with its columns in column order.
std::map<std::string, std::pair<std::string, std::vector<Column>>> UserTables(ServerSession& session,
                                                                                   const std::string& database)
{
    const std::string db = Bracketed(database);
    std::map<std::string, std::string> nameById;
    // Tables are keyed by object id first because syscolumns names its table only by id.
    for (const Row& row : session.Query("select id, name from " + db + ".dbo.sysobjects where xtype = 'U'"))
        nameById[Text(row.at(0))] = TrimmedRight(Text(row.at(1)));
    std::map<std::string, std::pair<std::string, std::vector<Column>>> tables;
    for (const auto& [id, name] : nameById)
        tables[Lower(name)].first = name;
    for (const Row& row :
         session.Query("select id, name, iscomputed, colstat from " + db + ".dbo.syscolumns order by id, colid")) {
        const auto table = nameById.find(Text(row.at(0)));
        // Columns of objects that are not user tables have ids outside the map and are skipped.
        if (table == nameById.end())
            continue;
        Column column;
        column.name = TrimmedRight(Text(row.at(1)));
        // A NULL or "0" iscomputed means an ordinary column.
        column.computed = Text(row.at(2)) != "0" && !Text(row.at(2)).empty();
        // A NULL colstat reads as 0. Example: colstat 3 has bit 1 set, so the column counts as
        // identity.
        column.identity = (std::stoi(Text(row.at(3)).empty() ? "0" : Text(row.at(3))) & kIdentityStatus) != 0;
        tables[Lower(table->second)].second.push_back(column);
    }
    return tables;
}

bool HasColumn(const std::vector<Column>& columns, const std::string& name)
{
    return std::any_of(columns.begin(), columns.end(),
                       [&](const Column& column) { return Lower(column.name) == Lower(name); });
}

// Takes the table name as the server spelled it in UserTables, not as the catalogue spells it.
std::int64_t RowCount(ServerSession& session, const std::string& database, const std::string& table)
{
    const std::vector<Row> rows =
        session.Query("select count(*) from " + Bracketed(database) + ".dbo." + Bracketed(table));
    return std::stoll(Text(rows.at(0).at(0)));
}

const char* IdentityText(IdentityCarried identity)
{
    // NoIdentity leaves the switch and, like any other value, gives "none".
    switch (identity) {
    case IdentityCarried::Carried:
        return "carried";
    case IdentityCarried::NotCarried:
        return "not carried";
    case IdentityCarried::NoIdentity:
        break;
    }
    return "none";
}

std::string Joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    // An empty list prints as "-", so that cell is never blank in the table.
    return text.empty() ? "-" : text;
}

// A table missing from a database has no count, and its cell prints "-".
std::string Count(const std::optional<std::int64_t>& value) { return value ? std::to_string(*value) : "-"; }

}  // namespace

Report BuildReport(ServerSession& session, const ReportOptions& options)
{
    Report report;
    report.sourceDatabase = options.sourceDatabase;
    report.targetDatabase = options.targetDatabase;
    const auto sourceTables = UserTables(session, options.sourceDatabase);
    const auto targetTables = UserTables(session, options.targetDatabase);

    for (std::size_t i = 0; i < migration::TableCatalogueCount(); ++i) {
        const std::string name(migration::TableCatalogueEntry(i));
        // Empty catalogue entries are skipped, so the report can hold fewer tables than the
        // catalogue has entries.
        if (name.empty())
            continue;
        TableReport table;
        table.table = name;
        const auto source = sourceTables.find(Lower(name));
        const auto target = targetTables.find(Lower(name));
        table.inSource = source != sourceTables.end();
        table.inTarget = target != targetTables.end();
        if (table.inSource)
            table.sourceRows = RowCount(session, options.sourceDatabase, source->second.first);
        if (table.inTarget)
            table.targetRows = RowCount(session, options.targetDatabase, target->second.first);
        // Columns are compared only when both databases have the table. Otherwise both lists stay
        // empty and identity stays NoIdentity.
        if (table.inSource && table.inTarget) {
            const std::vector<Column>& sourceColumns = source->second.second;
            const std::vector<Column>& targetColumns = target->second.second;
            for (const Column& column : targetColumns) {
                // Computed target columns are neither listed as neutral nor allowed to set the
                // identity verdict.
                if (column.computed)
                    continue;
                const bool present = HasColumn(sourceColumns, column.name);
                if (!present)
                    table.neutralColumns.push_back(column.name);
                // Identity is carried when the target's identity column also exists in the source.
                if (column.identity)
                    table.identity = present ? IdentityCarried::Carried : IdentityCarried::NotCarried;
            }
            for (const Column& column : sourceColumns)
                if (!HasColumn(targetColumns, column.name))
                    table.droppedColumns.push_back(column.name);
        }
        report.tables.push_back(std::move(table));
    }

    if (!options.closingBackup.empty()) {
        BackupFileReport backup;
        backup.file = options.closingBackup;
        // Each row of RESTORE HEADERONLY is one backup set in the file, so the row count is the
        // number of sets.
        backup.backupSets =
            static_cast<int>(session.Query("RESTORE HEADERONLY FROM DISK = " + Quoted(options.closingBackup)).size());
        report.closingBackup = backup;
    }
    return report;
}

void PrintReport(const Report& report, std::ostream& out)
{
    out << "source " << report.sourceDatabase << ", target " << report.targetDatabase << "\n";
    out << std::left << std::setw(34) << "table" << std::setw(8) << "source" << std::right << std::setw(12)
        << "source rows" << std::setw(12) << "target rows" << "  " << std::left << std::setw(12) << "identity"
        << "neutral values in | not carried from source\n";
    std::size_t missing = 0;
    std::size_t mismatched = 0;
    for (const TableReport& table : report.tables) {
        missing += table.inSource ? 0 : 1;
        // Only tables in the source can count as mismatched. Example: 120 source rows and a target
        // without the table gives 120 against no count, so the table counts.
        mismatched += table.inSource && table.sourceRows != table.targetRows ? 1 : 0;
        out << std::left << std::setw(34) << table.table << std::setw(8) << (table.inSource ? "yes" : "no")
            << std::right << std::setw(12) << Count(table.sourceRows) << std::setw(12) << Count(table.targetRows)
            << "  " << std::left << std::setw(12) << IdentityText(table.identity) << Joined(table.neutralColumns)
            << " | " << Joined(table.droppedColumns) << "\n";
    }
    out << report.tables.size() << " catalogue tables; " << missing << " not in the source; " << mismatched
        << " with row counts that differ\n";
    if (report.closingBackup) {
        const BackupFileReport& backup = *report.closingBackup;
        out << "closing backup " << backup.file << ": " << backup.backupSets << " backup set"
            << (backup.backupSets == 1 ? "" : "s") << "\n";
        if (backup.backupSets > 1)
            out << "warning: the file holds " << backup.backupSets
                << " backups (two runs in the same minute append to one file); a plain RESTORE of it gives the "
                   "first one, not this run's: restore WITH FILE = "
                << backup.backupSets << " or rename the file before the next run\n";
    }
}

std::string ReportJson(const Report& report)
{
    // ordered_json keeps keys in insertion order, so the file lists them as written here.
    nlohmann::ordered_json json;
    json["source"] = report.sourceDatabase;
    json["target"] = report.targetDatabase;
    nlohmann::ordered_json tables = nlohmann::ordered_json::array();
    for (const TableReport& table : report.tables) {
        nlohmann::ordered_json entry;
        entry["table"] = table.table;
        entry["inSource"] = table.inSource;
        // A missing count becomes JSON null rather than 0, so an absent table stays distinct from
        // an empty one.
        entry["sourceRows"] = table.sourceRows ? nlohmann::ordered_json(*table.sourceRows) : nullptr;
        entry["targetRows"] = table.targetRows ? nlohmann::ordered_json(*table.targetRows) : nullptr;
        entry["neutralColumns"] = table.neutralColumns;
        entry["droppedColumns"] = table.droppedColumns;
        entry["identity"] = IdentityText(table.identity);
        tables.push_back(std::move(entry));
    }
    json["tables"] = std::move(tables);
    if (report.closingBackup) {
        json["closingBackup"] = {{"file", report.closingBackup->file},
                                 {"backupSets", report.closingBackup->backupSets}};
    }
    // Indented by two spaces and ended with a newline.
    return json.dump(2) + "\n";
}

int ReportCommand(const ReportOptions& options, std::ostream& out, std::ostream& err)
{
    std::optional<ServerSession> session;
    try {
        // Constructing the session is what connects, so any exception here is reported as no
        // connection.
        session.emplace(options.connection);
    } catch (const std::exception& error) {
        err << "error: no connection to the server: " << error.what() << "\n";
        return kExitNoConnection;
    }
    Report report;
    try {
        // Any failure while reading, including a count that does not parse, ends with the
        // server-error code before anything is printed.
        report = BuildReport(*session, options);
    } catch (const std::exception& error) {
        err << "error: the report could not be read: " << error.what() << "\n";
        return kExitServerError;
    }
    PrintReport(report, out);
    if (!options.jsonFile.empty()) {
        // Binary mode writes the JSON's newlines as they are, and trunc replaces any earlier file.
        std::ofstream file(options.jsonFile, std::ios::binary | std::ios::trunc);
        file << ReportJson(report);
        // The stream is checked after writing, so a failed open and a failed write both give the
        // bad-input code. By then the printed report has already gone out.
        if (!file) {
            err << "error: cannot write the report to " << options.jsonFile << "\n";
            return kExitBadInput;
        }
        out << "report written to " << options.jsonFile << "\n";
    }
    return kExitSuccess;
}

}  // namespace cli
