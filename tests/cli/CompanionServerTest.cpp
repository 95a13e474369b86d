// The companion against the stand-in through the real client, on the
// generated fixtures: its run sends what the window's run sends, its exit
// codes, its report and its pre-flight check, and the window's run log.
#include "FakeRunWindow.h"
#include "StandinProcess.h"
#include "cli/CheckCommand.h"
#include "cli/ExitCodes.h"
#include "cli/ReportCommand.h"
#include "cli/RunCommand.h"
#include "cli/ServerSession.h"
#include "migration/MigrationRun.h"
#include "migration/RunLog.h"
#include "migration/TableCatalogue.h"
#include "tools/FixtureBuild.h"
#include "tools/OdbcSession.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using migration::testing::FakeRunWindow;
using standin::fixture::ProcessResult;
using standin::fixture::StandinProcess;
using standin::fixture::TraceRecord;

const calendar::LocalDateTime kRunMoment{2025, 9, 23, 15, 30, 12};
const char* kStamp = "04-07-01 _1530";

// One request as the trace shows it: the batch text, or the RPC's statement and values.
std::string Describe(const TraceRecord& record)
{
    if (record.kind == "batch")
        return record.fields.at(0).value_or("NULL");
    std::string text = "rpc:" + record.fields.at(1).value_or("NULL");
    for (std::size_t i = 5; i < record.fields.size(); i += 3)
        text += "|" + record.fields[i].value_or("NULL");
    return text;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class CompanionServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new StandinProcess();
        fixtureDirectory = new fs::path(fs::temp_directory_path() / ("vz-cli-fixtures-" + std::to_string(getpid())));
        fs::create_directories(*fixtureDirectory);
        const fixtures::Fixture fixture = fixtures::MakeFixture({});
        fixtures::OdbcSession session(server->odbcConnectionString());
        fixtures::BuildSettings settings;
        settings.directory = fixtureDirectory->string() + "/";
        fixtures::BuildFixtureDatabases(fixture, settings,
                                        {[&](const std::string& batch) { session.Execute(batch); },
                                         [](const std::string&) {}});
    }

    static void TearDownTestSuite()
    {
        delete server;
        fs::remove_all(*fixtureDirectory);
        delete fixtureDirectory;
    }

    void SetUp() override
    {
        programDirectory = fs::temp_directory_path() / ("vz-cli-program-" + std::to_string(getpid()) + "-" +
                                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(programDirectory);
        fs::create_directories(programDirectory);
        fs::copy_file(*fixtureDirectory / "BackupVavi.bqz", programDirectory / "BackupVavi.bqz");
        session = std::make_unique<fixtures::OdbcSession>(server->odbcConnectionString());
    }

    void TearDown() override
    {
        for (const char* database : {"DerevEvivEdoriv", "BeforVaviDB", "ShopOld", "Broken", "RepSource", "RepTarget"}) {
            try {
                session->Execute(std::string("DROP DATABASE ") + database);
            } catch (const fixtures::OdbcError&) {
            }
        }
        session.reset();
        std::error_code ignored;
        fs::remove_all(programDirectory, ignored);
    }

    static std::string Connection(const std::string& password)
    {
        return "Provider=SQLOLEDB.1;Persist Security Info=True;User ID=sa;Password=" + password +
               ";Initial Catalog=master;Data Source=127.0.0.1," + std::to_string(server->port());
    }
    static std::string CustomerBackup() { return (*fixtureDirectory / "Vavi.bqz").string(); }
    std::string Directory() const { return programDirectory.string() + "/"; }

    // The requests sent while `action` ran, as the trace shows them.
    template <typename Action>
    std::vector<std::string> Requests(Action&& action)
    {
        const std::size_t before = server->readTrace().size();
        action();
        const auto trace = server->readTrace();
        std::vector<std::string> sent;
        for (std::size_t i = before; i < trace.size(); ++i)
            if (trace[i].kind == "batch" || trace[i].kind == "rpc")
                sent.push_back(Describe(trace[i]));
        return sent;
    }

    cli::RunOptions CompanionOptions(bool backupBranch) const
    {
        cli::RunOptions options;
        options.connection = Connection(server->saPassword());
        if (backupBranch)
            options.backupFile = CustomerBackup();
        else
            options.databaseName = "ShopOld";
        options.programDirectory = Directory();
        options.clock = [] { return kRunMoment; };
        return options;
    }

    ProcessResult Companion(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> argv = {COMPANION_EXECUTABLE};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return standin::fixture::runProcess(argv, "", std::chrono::seconds(600));
    }

    void RestoreAs(const std::string& database, const std::string& backup)
    {
        const auto files = session->Query("RESTORE FILELISTONLY FROM DISK = '" + backup + "'");
        session->Execute("RESTORE DATABASE " + database + " FROM DISK = '" + backup + "' WITH MOVE '" + files[0][0] +
                         "' TO '" + Directory() + database + ".mdf', MOVE '" + files[1][0] + "' TO '" + Directory() +
                         database + ".ldf'");
    }

    static StandinProcess* server;
    static fs::path* fixtureDirectory;

    fs::path programDirectory;
    std::unique_ptr<fixtures::OdbcSession> session;
};

StandinProcess* CompanionServerTest::server = nullptr;
fs::path* CompanionServerTest::fixtureDirectory = nullptr;

// The window's run and the companion's, one after the other on the same
// server, send the same requests in the same order, byte for byte.
TEST_F(CompanionServerTest, RunSendsExactlyTheWindowsStatementsInBothBranches)
{
    for (const bool backupBranch : {true, false}) {
        SCOPED_TRACE(backupBranch ? "backup-file branch" : "database-name branch");
        if (!backupBranch)
            RestoreAs("ShopOld", CustomerBackup());
        FakeRunWindow window;
        window.connection = Connection(server->saPassword());
        window.databaseNameChecked = !backupBranch;
        window.databaseName = "ShopOld";
        window.backupPath = CustomerBackup();
        const std::vector<std::string> byWindow = Requests([&] {
            migration::FormComponents components;
            migration::Button1Click(window, components, {Directory(), [] { return kRunMoment; }});
        });
        ASSERT_EQ(window.notices, std::vector<std::string>{migration::kCompletedMessage});

        std::ostringstream out;
        std::ostringstream err;
        cli::RunResult result;
        const std::vector<std::string> byCompanion =
            Requests([&] { result = cli::RunCommand(CompanionOptions(backupBranch), out, err, false); });
        EXPECT_EQ(result.exitCode, cli::kExitSuccess) << err.str();
        EXPECT_EQ(result.closingBackup, Directory() + kStamp + ".bqz");
        ASSERT_GT(byWindow.size(), 400u);
        EXPECT_EQ(byCompanion, byWindow);
    }
}

// Two runs in the same minute write one file: the report sees two backup
// sets in it and says so; its row counts match table by table.
TEST_F(CompanionServerTest, ReportAfterTwoRunsInOneMinuteWarnsOfTheSecondBackupSet)
{
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(cli::RunCommand(CompanionOptions(true), out, err, false).exitCode, cli::kExitSuccess) << err.str();
    EXPECT_FALSE(Contains(out.str(), "warning")) << out.str();
    cli::RunOptions second = CompanionOptions(true);
    second.reportFile = Directory() + "report.json";
    out.str("");
    ASSERT_EQ(cli::RunCommand(second, out, err, false).exitCode, cli::kExitSuccess) << err.str();

    EXPECT_TRUE(Contains(out.str(), "warning: " + Directory() + kStamp + ".bqz existed before this run")) << out.str();
    EXPECT_TRUE(Contains(out.str(), "closing backup " + Directory() + kStamp + ".bqz: 2 backup sets")) << out.str();
    EXPECT_TRUE(Contains(out.str(), "warning: the file holds 2 backups")) << out.str();
    std::ifstream file(Directory() + "report.json");
    const nlohmann::json report = nlohmann::json::parse(file);
    EXPECT_EQ(report["closingBackup"]["backupSets"], 2);
    EXPECT_EQ(report["tables"].size(), migration::TableCatalogueCount() - 1);
    int carried = 0;
    for (const auto& table : report["tables"]) {
        if (!table["inSource"].get<bool>())
            continue;
        ++carried;
        EXPECT_EQ(table["sourceRows"], table["targetRows"]) << table["table"];
    }
    EXPECT_GT(carried, 0);
}

TEST_F(CompanionServerTest, RunShowsProgressAndEndsWithTheClosingBackupsPath)
{
    const ProcessResult run = Companion({"run", "--connection", Connection(server->saPassword()), "--backup",
                                         CustomerBackup(), "--program-dir", Directory()});
    ASSERT_EQ(run.exitCode, cli::kExitSuccess) << run.out << run.err;
    // Not a terminal: plain lines, one per copied table.
    EXPECT_TRUE(std::regex_search(run.out, std::regex(R"(\] table \d+ of 390 \w+: \d+ rows; \d+ rows copied, )"
                                                      R"(\d\d:\d\d elapsed, )")))
        << run.out;
    EXPECT_FALSE(Contains(run.out, "\r"));
    std::smatch path;
    ASSERT_TRUE(std::regex_search(run.out, path, std::regex("closing backup: (.*\\.bqz)\n"))) << run.out;
    EXPECT_EQ(fs::path(path[1].str()).parent_path(), programDirectory);
    EXPECT_TRUE(fs::exists(path[1].str()));
}

struct ExitCase {
    const char* name;
    std::vector<std::string> arguments;  // {password} and {dir} stand for the test's values
    int exitCode;
    std::string inError;
};

class CompanionExitTest : public CompanionServerTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(CompanionExitTest, ExitCodeAndMessageSayWhatWentWrong)
{
    if (std::string(GetParam().name) == "ServerRefusesTheSchemaBackup")
        fs::remove(programDirectory / "BackupVavi.bqz");
    std::vector<std::string> arguments;
    for (std::string argument : GetParam().arguments) {
        if (argument == "{connection}")
            argument = Connection(server->saPassword());
        else if (argument == "{wrong}")
            argument = Connection("not the password");
        else if (argument == "{dir}")
            argument = Directory();
        else if (argument == "{customer}")
            argument = CustomerBackup();
        arguments.push_back(argument);
    }
    const ProcessResult result = Companion(arguments);
    EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.out << result.err;
    EXPECT_TRUE(Contains(result.err, GetParam().inError)) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompanionExitTest,
    ::testing::Values(
        ExitCase{"NeitherBackupNorDatabase", {"run", "-c", "{connection}", "-p", "{dir}"}, cli::kExitBadInput,
                 "give exactly one of --backup FILE and --database NAME"},
        ExitCase{"BothBackupAndDatabase",
                 {"run", "-c", "{connection}", "-p", "{dir}", "-b", "{customer}", "-d", "Vavi"},
                 cli::kExitBadInput, "excludes"},
        ExitCase{"UnknownOption", {"run", "--colour"}, cli::kExitBadInput, "--colour"},
        ExitCase{"EmptyDatabaseName", {"run", "-c", "{connection}", "-p", "{dir}", "-d", "  "}, cli::kExitBadInput,
                 "the database name is empty"},
        ExitCase{"WrongPassword", {"run", "-c", "{wrong}", "-p", "{dir}", "-b", "{customer}"},
                 cli::kExitNoConnection, "no connection to the server: "},
        // The copy's first question fails: no column is named, since no copy statement ran.
        ExitCase{"SourceDatabaseMissing", {"run", "-c", "{connection}", "-p", "{dir}", "-d", "NoSuchShop"},
                 cli::kExitServerError,
                 "in phase copy, table PubCompanies (1 of 390), statement object QSelTableInSourceDataBase:\n  "},
        ExitCase{"ServerRefusesTheSchemaBackup", {"run", "-c", "{connection}", "-p", "{dir}", "-b", "{customer}"},
                 cli::kExitServerError, "in phase prepare, database DerevEvivEdoriv, statement object ADOQuery1:\n"
                                        "  Cannot open backup device"}),
    [](const auto& info) { return std::string(info.param.name); });

// A conversion failure names neither table nor column in the server's text;
// the companion names both.
TEST_F(CompanionServerTest, ACopyRefusedByTheServerNamesTheTableAndColumn)
{
    // The first catalogue table of the new schema with a plain int column.
    RestoreAs("RepTarget", Directory() + "BackupVavi.bqz");
    std::map<std::string, std::string> tableById;
    for (const auto& row : session->Query("select id, name from RepTarget.dbo.sysobjects where xtype = 'U'"))
        tableById[row[0]] = row[1];
    std::map<std::string, std::string> intColumnByTable;
    for (const auto& row : session->Query("select id, name from RepTarget.dbo.syscolumns where xtype = 56 and "
                                          "colstat = 0 and iscomputed = 0 order by colid"))
        intColumnByTable.emplace(tableById[row[0]], row[1]);
    std::string table;
    std::string column;
    std::size_t index = 0;
    for (; index < migration::TableCatalogueCount(); ++index) {
        const auto found = intColumnByTable.find(std::string(migration::TableCatalogueEntry(index)));
        if (found != intColumnByTable.end()) {
            table = found->first;
            column = found->second;
            break;
        }
    }
    ASSERT_FALSE(table.empty());
    session->Execute("CREATE DATABASE Broken");
    session->Execute("CREATE TABLE Broken.dbo." + table + " ([" + column + "] varchar(10) NULL)");
    session->Execute("INSERT INTO Broken.dbo." + table + " VALUES ('abc')");

    const ProcessResult result =
        Companion({"run", "-c", Connection(server->saPassword()), "-p", Directory(), "-d", "Broken"});
    EXPECT_EQ(result.exitCode, cli::kExitServerError);
    EXPECT_TRUE(Contains(result.err, "in phase copy, table " + table + " (" + std::to_string(index + 1) +
                                         " of 390), statement object QInsert, column " +
                                         column + ":\n  Conversion failed when converting the varchar value 'abc'"))
        << result.err;
    EXPECT_TRUE(Contains(result.err, " Insert Into DerevEvivEdoriv.dbo." + table + "(")) << result.err;
}

// A small fixture of three catalogue tables: one with a dropped source
// column and a target column filled with a neutral value, one missing from
// the source, one with an identity.
TEST_F(CompanionServerTest, ReportFiguresOnASmallFixture)
{
    const std::string changed(migration::TableCatalogueEntry(0));
    const std::string missing(migration::TableCatalogueEntry(1));
    const std::string identity(migration::TableCatalogueEntry(2));
    session->Execute("CREATE DATABASE RepSource");
    session->Execute("CREATE DATABASE RepTarget");
    session->Execute("CREATE TABLE RepSource.dbo." + changed + " (Code int NULL, OldNote varchar(20) NULL)");
    session->Execute("INSERT INTO RepSource.dbo." + changed + " VALUES (1, 'a')");
    session->Execute("INSERT INTO RepSource.dbo." + changed + " VALUES (2, 'b')");
    session->Execute("INSERT INTO RepSource.dbo." + changed + " VALUES (3, 'c')");
    session->Execute("CREATE TABLE RepTarget.dbo." + changed + " (Code int NULL, NewFlag int NULL)");
    session->Execute("INSERT INTO RepTarget.dbo." + changed + " SELECT Code, 0 FROM RepSource.dbo." + changed);
    session->Execute("CREATE TABLE RepTarget.dbo." + missing + " (Code int NULL)");
    session->Execute("CREATE TABLE RepSource.dbo." + identity + " (Id int NULL, Name varchar(10) NULL)");
    session->Execute("INSERT INTO RepSource.dbo." + identity + " VALUES (7, 'x')");
    session->Execute("CREATE TABLE RepTarget.dbo." + identity + " (Id int IDENTITY(1,1) NOT NULL, Name varchar(10) NULL)");

    cli::ServerSession reader(server->odbcConnectionString());
    cli::ReportOptions options;
    options.sourceDatabase = "RepSource";
    options.targetDatabase = "RepTarget";
    const std::vector<std::string> sent = Requests([&] {
        const cli::Report report = cli::BuildReport(reader, options);
        ASSERT_EQ(report.tables.size(), migration::TableCatalogueCount() - 1);
        const cli::TableReport& first = report.tables[0];
        EXPECT_TRUE(first.inSource);
        EXPECT_EQ(first.sourceRows, 3);
        EXPECT_EQ(first.targetRows, 3);
        EXPECT_EQ(first.neutralColumns, std::vector<std::string>{"NewFlag"});
        EXPECT_EQ(first.droppedColumns, std::vector<std::string>{"OldNote"});
        EXPECT_EQ(first.identity, cli::IdentityCarried::NoIdentity);
        const cli::TableReport& second = report.tables[1];
        EXPECT_FALSE(second.inSource);
        EXPECT_EQ(second.sourceRows, std::nullopt);
        EXPECT_EQ(second.targetRows, 0);
        const cli::TableReport& third = report.tables[2];
        EXPECT_EQ(third.identity, cli::IdentityCarried::Carried);
        EXPECT_EQ(third.sourceRows, 1);
        EXPECT_EQ(third.targetRows, 0);
        // A catalogue table in neither database.
        EXPECT_FALSE(report.tables[3].inSource);
        EXPECT_EQ(report.tables[3].targetRows, std::nullopt);

        std::ostringstream printed;
        cli::PrintReport(report, printed);
        EXPECT_TRUE(Contains(printed.str(), "NewFlag | OldNote")) << printed.str();
    });
    // Read-only: nothing but SELECTs.
    for (const std::string& request : sent)
        EXPECT_EQ(request.rfind("select ", 0), 0u) << request;
}

TEST_F(CompanionServerTest, CheckFindsAMissingSchemaBackupAndAnUnreadableCustomerFile)
{
    fs::remove(programDirectory / "BackupVavi.bqz");
    const std::vector<cli::Finding> findings = cli::CheckFindings(
        {Connection(server->saPassword()), Directory() + "no such backup.bqz", std::nullopt, Directory()});
    std::ostringstream printed;
    cli::PrintFindings(findings, printed);
    const std::string text = printed.str();
    EXPECT_TRUE(Contains(text, "INFO  connection: Provider=SQLOLEDB.1;Persist Security Info=True;User ID=sa;Password=****;"))
        << text;
    EXPECT_FALSE(Contains(text, server->saPassword())) << text;
    EXPECT_TRUE(Contains(text, "OK    login: connected")) << text;
    EXPECT_TRUE(Contains(text, "OK    collation: Arabic_CI_AS")) << text;
    EXPECT_TRUE(Contains(text, "FAIL  schema backup: BackupVavi.bqz is missing from the program directory " +
                                   Directory()))
        << text;
    EXPECT_TRUE(Contains(text, "FAIL  customer backup: the server cannot read " + Directory() +
                                   "no such backup.bqz: Cannot open backup device"))
        << text;
    EXPECT_EQ(cli::CheckExitCode(findings), cli::kExitCheckFailed);
}

TEST_F(CompanionServerTest, CheckNamesTheSessionThatHoldsAWorkDatabaseAndChangesNothing)
{
    session->Execute("CREATE DATABASE DerevEvivEdoriv");
    auto holder = std::make_unique<fixtures::OdbcSession>(server->odbcConnectionString("DerevEvivEdoriv"));
    std::vector<cli::Finding> findings;
    const std::vector<std::string> sent = Requests([&] {
        findings = cli::CheckFindings({Connection(server->saPassword()), CustomerBackup(), std::nullopt, Directory()});
    });
    std::ostringstream printed;
    cli::PrintFindings(findings, printed);
    const std::string text = printed.str();
    EXPECT_TRUE(Contains(text, "OK    schema backup: the server reads " + Directory() + "BackupVavi.bqz")) << text;
    EXPECT_TRUE(Contains(text, "OK    customer backup: the server reads " + CustomerBackup())) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(FAIL  DerevEvivEdoriv: in use by session \d+ from host '[^']+')")))
        << text;
    EXPECT_TRUE(Contains(text, "OK    BeforVaviDB: absent; the run creates it")) << text;
    EXPECT_EQ(cli::CheckExitCode(findings), cli::kExitCheckFailed);
    for (const std::string& request : sent)
        EXPECT_TRUE(request.rfind("select ", 0) == 0 || request.rfind("RESTORE FILELISTONLY ", 0) == 0) << request;
    holder.reset();
    // The server ends the session when it reads the client's close: wait for that.
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (session->Query("select count(*) from master..sysprocesses where dbid = db_id('DerevEvivEdoriv')")
                .at(0)
                .at(0) == "0")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    findings = cli::CheckFindings({Connection(server->saPassword()), CustomerBackup(), std::nullopt, Directory()});
    EXPECT_EQ(cli::CheckExitCode(findings), cli::kExitSuccess);
}

// With a log file named, the window's run appends one line per request it
// sends and a last line with the outcome.
TEST_F(CompanionServerTest, RunLogHoldsEveryStatementAndTheOutcome)
{
    const std::string logPath = Directory() + "run.log";
    FakeRunWindow window;
    window.connection = Connection(server->saPassword());
    window.backupPath = CustomerBackup();
    migration::FormComponents components;
    const std::vector<std::string> sent = Requests([&] {
        migration::Button1ClickWithRunLog(window, components, {Directory(), [] { return kRunMoment; }}, logPath);
    });
    ASSERT_EQ(window.notices, std::vector<std::string>{migration::kCompletedMessage});
    std::ifstream file(logPath);
    std::vector<nlohmann::json> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(lines.size(), sent.size() + 1);
    EXPECT_EQ(lines.front()["phase"], "drop");
    EXPECT_EQ(lines.front()["database"], "DerevEvivEdoriv");
    int copies = 0;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_TRUE(lines[i]["seconds"].is_number());
        if (lines[i]["object"] == "QInsert" && lines[i]["phase"] == "copy") {
            ++copies;
            EXPECT_TRUE(lines[i]["table"].is_string());
            EXPECT_TRUE(lines[i]["rows"].is_number()) << lines[i];
        }
    }
    EXPECT_GT(copies, 0);
    EXPECT_EQ(lines[lines.size() - 2]["phase"], "backup");
    EXPECT_EQ(lines.back(), (nlohmann::json{{"outcome", "success"}, {"backup", Directory() + kStamp + ".bqz"}}));
    EXPECT_EQ(components.ADOConnection1.OnExecuteComplete, nullptr);

    // A failing run ends its log with the error.
    fs::remove(programDirectory / "BackupVavi.bqz");
    EXPECT_THROW(migration::Button1ClickWithRunLog(window, components, {Directory(), [] { return kRunMoment; }},
                                                   logPath),
                 std::exception);
    std::ifstream again(logPath);
    std::string last;
    for (std::string line; std::getline(again, line);)
        last = line;
    const nlohmann::json outcome = nlohmann::json::parse(last);
    EXPECT_EQ(outcome["outcome"], "failure");
    EXPECT_TRUE(Contains(outcome["error"].get<std::string>(), "Cannot open backup device")) << outcome;
}

}  // namespace
