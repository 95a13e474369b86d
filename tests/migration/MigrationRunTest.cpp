// Whole runs against the stand-in through the real client, on the generated
// fixtures: the new schema as BackupVavi.bqz in the program directory and a
// customer database in an older schema. What the target holds afterwards is
// compared with rows computed by the fixture library, independently of the
// code under test.
#include "FakeRunWindow.h"
#include "StandinProcess.h"
#include "db/Parameters.h"
#include "migration/MigrationRun.h"
#include "migration/StatementTexts.h"
#include "tools/ExpectedRows.h"
#include "tools/FixtureBuild.h"
#include "tools/FixtureCheck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;
using migration::Lines;
using migration::testing::FakeRunWindow;
using standin::fixture::StandinProcess;
using standin::fixture::TraceRecord;

const calendar::LocalDateTime kRunMoment{2025, 9, 23, 15, 30, 12};
const char* kStamp = "04-07-01 _1530";

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

// The statement text as the layer sends it: lines ended by CR LF.
std::string Sent(const Lines& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\r\n";
    return text;
}

// A parameterised text as it reaches the server through sp_executesql.
std::string SentWithParameters(const Lines& lines)
{
    const std::string toSend = db::ScanParameters(Sent(lines), false).TextToSend;
    std::string text;
    int marker = 0;
    for (char c : toSend)
        text += c == '?' ? "@P" + std::to_string(++marker) : std::string(1, c);
    return text;
}

// One request as the trace shows it: the batch text, or "rpc:" + statement + values.
std::string Describe(const TraceRecord& record)
{
    if (record.kind == "batch")
        return record.fields.at(0).value_or("NULL");
    std::string text = "rpc:" + record.fields.at(1).value_or("NULL");
    for (std::size_t i = 5; i < record.fields.size(); i += 3)
        text += "|" + record.fields[i].value_or("NULL");
    return text;
}

class MigrationRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new StandinProcess();
        fixtureDirectory = new fs::path(fs::temp_directory_path() / ("vz-fixtures-" + std::to_string(getpid())));
        fs::create_directories(*fixtureDirectory);
        fixture = new fixtures::Fixture(fixtures::MakeFixture({}));
        fixtures::OdbcSession session(server->odbcConnectionString());
        fixtures::BuildSettings settings;
        settings.directory = fixtureDirectory->string() + "/";
        fixtures::BuildFixtureDatabases(*fixture, settings,
                                        {[&](const std::string& batch) { session.Execute(batch); },
                                         [](const std::string&) {}});
        expectedTarget = new std::vector<fixtures::ExpectedTable>(
            fixtures::ExpectedTargetDatabase(*fixture, fixtures::ColumnNameMatch::IgnoringCase));
    }

    static void TearDownTestSuite()
    {
        delete expectedTarget;
        delete fixture;
        delete server;
        fs::remove_all(*fixtureDirectory);
        delete fixtureDirectory;
    }

    void SetUp() override
    {
        programDirectory = fs::temp_directory_path() / ("vz-program-" + std::to_string(getpid()) + "-" +
                                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(programDirectory);
        fs::create_directories(programDirectory);
        PlaceSchemaBackup();
        window.connection = "Provider=SQLOLEDB.1;Persist Security Info=True;User ID=sa;Password=" +
                            server->saPassword() + ";Initial Catalog=master;Data Source=127.0.0.1," +
                            std::to_string(server->port());
        window.backupPath = "  " + CustomerBackup() + " ";
        session = std::make_unique<fixtures::OdbcSession>(server->odbcConnectionString());
    }

    void TearDown() override
    {
        // The work databases live in this test's program directory.
        for (const char* database : {"DerevEvivEdoriv", "BeforVaviDB"}) {
            try {
                session->Execute(std::string("DROP DATABASE ") + database);
            } catch (const fixtures::OdbcError&) {
            }
        }
        session.reset();
        std::error_code ignored;
        fs::remove_all(programDirectory, ignored);
    }

    // Restores a backup as a database of its own, its files in the program directory.
    void RestoreAs(const std::string& database, const std::string& backup)
    {
        const auto files = session->Query("RESTORE FILELISTONLY FROM DISK = '" + backup + "'");
        ASSERT_EQ(files.size(), 2u);
        session->Execute("RESTORE DATABASE " + database + " FROM DISK = '" + backup + "' WITH MOVE '" +
                         files[0][0] + "' TO '" + Directory() + database + ".mdf', MOVE '" + files[1][0] + "' TO '" +
                         Directory() + database + ".ldf'");
    }

    void PlaceSchemaBackup()
    {
        fs::copy_file(*fixtureDirectory / "BackupVavi.bqz", programDirectory / "BackupVavi.bqz",
                      fs::copy_options::overwrite_existing);
    }

    static std::string CustomerBackup() { return (*fixtureDirectory / "Vavi.bqz").string(); }
    std::string Directory() const { return programDirectory.string() + "/"; }

    // Runs Button1Click and returns the requests it sent, as the trace shows them.
    std::vector<TraceRecord> Run(migration::FormComponents& components)
    {
        const std::size_t before = server->readTrace().size();
        migration::Button1Click(window, components, {Directory(), [] { return kRunMoment; }});
        auto trace = server->readTrace();
        std::vector<TraceRecord> sent;
        for (std::size_t i = before; i < trace.size(); ++i)
            if (trace[i].kind == "batch" || trace[i].kind == "rpc")
                sent.push_back(trace[i]);
        return sent;
    }

    std::vector<std::string> Requests(const std::vector<TraceRecord>& records, std::size_t count)
    {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < records.size() && i < count; ++i)
            out.push_back(Describe(records[i]));
        return out;
    }

    // The requests that prepare one work database on a fresh server.
    std::vector<std::string> Preparation(const std::string& database, const std::string& backupPath,
                                         const std::string& logicalData, const std::string& logicalLog)
    {
        const std::string dir = Directory();
        return {
            "rpc:" + SentWithParameters(migration::DatabaseExistenceText()) + "|" + database,
            Sent(migration::CreateDatabaseLines(database, dir)),
            Sent(migration::SessionListLines(database)),
            Sent(migration::FileListLines(backupPath)),
            "rpc:" + SentWithParameters(migration::DatabaseFilesText()) + "|" + database,
            Sent(migration::RestoreLines(database, backupPath,
                                         migration::MoveClause(logicalData, dir + database + "_Data.MDF"),
                                         migration::MoveClause(logicalLog, dir + database + "_Log.LDF"))),
        };
    }

    void ExpectMigratedTarget(const std::string& database)
    {
        EXPECT_EQ(Joined(fixtures::DifferencesFromDatabase(*session, database, *expectedTarget)), "");
    }

    bool DatabaseExists(const std::string& name)
    {
        return session->Query("select db_id('" + name + "')").at(0).at(0) != "";
    }

    static StandinProcess* server;
    static fs::path* fixtureDirectory;
    static fixtures::Fixture* fixture;
    static std::vector<fixtures::ExpectedTable>* expectedTarget;

    fs::path programDirectory;
    FakeRunWindow window;
    std::unique_ptr<fixtures::OdbcSession> session;
};

StandinProcess* MigrationRunTest::server = nullptr;
fs::path* MigrationRunTest::fixtureDirectory = nullptr;
fixtures::Fixture* MigrationRunTest::fixture = nullptr;
std::vector<fixtures::ExpectedTable>* MigrationRunTest::expectedTarget = nullptr;

TEST_F(MigrationRunTest, BackupFileBranchMigratesEveryTableAndBacksTheTargetUp)
{
    migration::FormComponents components;
    const auto sent = Run(components);

    EXPECT_EQ(window.notices, std::vector<std::string>{migration::kCompletedMessage});
    EXPECT_EQ(window.closeCount, 1);

    // The work databases, statement by statement, byte for byte.
    std::vector<std::string> expected = {Sent(migration::DropDatabaseLines("DerevEvivEdoriv")),
                                         Sent(migration::DropDatabaseLines("BeforVaviDB"))};
    for (const auto& step : Preparation("DerevEvivEdoriv", Directory() + "BackupVavi.bqz", "VaviNewSchema_Data",
                                        "VaviNewSchema_log"))
        expected.push_back(step);
    for (const auto& step : Preparation("BeforVaviDB", CustomerBackup(), "Vavi_Data", "Vavi_log"))
        expected.push_back(step);
    EXPECT_EQ(Requests(sent, expected.size()), expected);

    // Every catalogue name is asked for in the source, in catalogue order; the empty entry is not.
    std::vector<std::string> asked;
    const std::string tableCheck = SentWithParameters(migration::TableExistenceText());
    for (const auto& record : sent)
        if (record.kind == "rpc" && record.fields.at(1) == tableCheck)
            asked.push_back(record.fields.at(8).value_or("NULL"));
    std::vector<std::string> catalogue(window.catalogue.begin(), window.catalogue.end() - 1);
    EXPECT_EQ(asked, catalogue);

    // The closing backup is the last request, and the file is in the program directory.
    ASSERT_FALSE(sent.empty());
    const std::string backup = Directory() + kStamp + ".bqz";
    EXPECT_EQ(Describe(sent.back()), Sent(migration::ClosingBackupLines("DerevEvivEdoriv", Directory(), kStamp)));
    EXPECT_TRUE(fs::exists(backup));

    ExpectMigratedTarget("DerevEvivEdoriv");

    // The closing backup holds the migrated data.
    RestoreAs("Migrated", backup);
    ExpectMigratedTarget("Migrated");
    session->Execute("DROP DATABASE Migrated");
}

TEST_F(MigrationRunTest, APersianProgramFolderWithABlankAndACustomerFileNamedWithYehGoToTheServerUnchanged)
{
    // "shop folder" in Persian, with a blank; the customer's file holds U+06CC (Persian yeh),
    // which the server's code page 1256 lacks: paths travel as Unicode text.
    std::error_code ignored;
    fs::remove_all(programDirectory, ignored);
    programDirectory = fs::temp_directory_path() /
                       ("vz-program-" + std::to_string(getpid()) + " \u067e\u0648\u0634\u0647 \u0641\u0631\u0648\u0634\u06af\u0627\u0647");
    fs::create_directories(programDirectory);
    PlaceSchemaBackup();
    const std::string customerFile = Directory() + "\u0645\u0634\u062a\u0631\u06cc \u06f1.bqz";
    fs::copy_file(CustomerBackup(), customerFile);
    window.backupPath = customerFile;

    migration::FormComponents components;
    const auto sent = Run(components);

    EXPECT_EQ(window.notices, std::vector<std::string>{migration::kCompletedMessage});
    std::vector<std::string> expected = {Sent(migration::DropDatabaseLines("DerevEvivEdoriv")),
                                         Sent(migration::DropDatabaseLines("BeforVaviDB"))};
    for (const auto& step : Preparation("DerevEvivEdoriv", Directory() + "BackupVavi.bqz", "VaviNewSchema_Data",
                                        "VaviNewSchema_log"))
        expected.push_back(step);
    for (const auto& step : Preparation("BeforVaviDB", customerFile, "Vavi_Data", "Vavi_log"))
        expected.push_back(step);
    EXPECT_EQ(Requests(sent, expected.size()), expected);
    EXPECT_TRUE(fs::exists(programDirectory / "BeforVaviDB_Data.MDF"));
    EXPECT_TRUE(fs::exists(Directory() + kStamp + ".bqz"));
    ExpectMigratedTarget("DerevEvivEdoriv");
}

TEST_F(MigrationRunTest, DatabaseNameBranchReadsTheNamedDatabaseAndDropsBeforVaviDB)
{
    RestoreAs("ShopOld", CustomerBackup());
    window.databaseNameChecked = true;
    window.databaseName = " ShopOld ";
    window.backupPath = "";
    migration::FormComponents components;
    const auto sent = Run(components);

    EXPECT_EQ(window.notices, std::vector<std::string>{migration::kCompletedMessage});
    EXPECT_FALSE(DatabaseExists("BeforVaviDB"));
    std::vector<std::string> expected = {Sent(migration::DropDatabaseLines("DerevEvivEdoriv")),
                                         Sent(migration::DropDatabaseLines("BeforVaviDB"))};
    for (const auto& step : Preparation("DerevEvivEdoriv", Directory() + "BackupVavi.bqz", "VaviNewSchema_Data",
                                        "VaviNewSchema_log"))
        expected.push_back(step);
    EXPECT_EQ(Requests(sent, expected.size()), expected);
    // The table copy follows at once: the first catalogue table is looked up in ShopOld.
    ASSERT_GT(sent.size(), expected.size());
    EXPECT_EQ(Describe(sent[expected.size()]),
              "rpc:" + SentWithParameters(migration::TableExistenceText()) + "|ShopOld|PubCompanies");
    ExpectMigratedTarget("DerevEvivEdoriv");
    session->Execute("DROP DATABASE ShopOld");
}

// A failure ends the run at the failing statement: nothing after it is sent,
// nothing is undone, the window stays open, and the next run starts afresh.
TEST_F(MigrationRunTest, WithoutTheSchemaBackupTheRunEndsAtTheFileList)
{
    fs::remove(programDirectory / "BackupVavi.bqz");
    migration::FormComponents components;
    std::vector<TraceRecord> sent;
    try {
        Run(components);
        FAIL() << "the run should have failed";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("Cannot open backup device"), std::string::npos) << error.what();
    }
    const auto trace = server->readTrace();
    EXPECT_EQ(Describe(trace.back()), Sent(migration::FileListLines(Directory() + "BackupVavi.bqz")));
    EXPECT_EQ(window.closeCount, 0);
    EXPECT_TRUE(DatabaseExists("DerevEvivEdoriv"));  // created, not restored, not undone

    PlaceSchemaBackup();
    Run(components);
    EXPECT_EQ(window.notices, std::vector<std::string>{migration::kCompletedMessage});
    ExpectMigratedTarget("DerevEvivEdoriv");
}

TEST_F(MigrationRunTest, AnEmptyBackupPathIsRefusedByTheServerAtItsFileList)
{
    window.backupPath = "";
    migration::FormComponents components;
    EXPECT_THROW(Run(components), std::exception);
    EXPECT_EQ(Describe(server->readTrace().back()), Sent(migration::FileListLines("")));
    EXPECT_TRUE(window.notices.empty());

    window.backupPath = CustomerBackup();
    Run(components);
    EXPECT_EQ(window.notices, std::vector<std::string>{migration::kCompletedMessage});
}

TEST_F(MigrationRunTest, ARestoreRefusedForADatabaseInUseEndsTheRun)
{
    session->Execute("CREATE DATABASE BeforVaviDB");
    auto holder = std::make_unique<fixtures::OdbcSession>(server->odbcConnectionString("BeforVaviDB"));
    migration::FormComponents components;
    try {
        Run(components);
        FAIL() << "the restore should have been refused";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("Exclusive access could not be obtained"), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(Describe(server->readTrace().back()).rfind(" USE MASTER RESTORE DATABASE BeforVaviDB", 0), 0u);

    holder.reset();
    Run(components);
    EXPECT_EQ(window.notices, std::vector<std::string>{migration::kCompletedMessage});
}

TEST_F(MigrationRunTest, ACopyRefusedByTheServerEndsTheRunWithItsStatementShown)
{
    // A source whose only catalogue table holds text where the target wants a number.
    std::string tableName;
    std::string numberColumn;
    for (const auto& table : fixture->newSchema) {
        for (const auto& column : table.columns)
            if (column.type == fixtures::ColumnType::Int && !column.identity && !column.computed)
                numberColumn = column.name;
        if (!numberColumn.empty()) {
            tableName = table.name;
            break;
        }
    }
    ASSERT_FALSE(numberColumn.empty());
    session->Execute("CREATE DATABASE Broken");
    session->Execute("CREATE TABLE Broken.dbo." + tableName + " ([" + numberColumn + "] varchar(10) NULL)");
    session->Execute("INSERT INTO Broken.dbo." + tableName + " VALUES ('abc')");
    window.databaseNameChecked = true;
    window.databaseName = "Broken";
    migration::FormComponents components;
    try {
        Run(components);
        FAIL() << "the copy should have been refused";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("Conversion failed when converting the varchar value 'abc'"),
                  std::string::npos)
            << error.what();
    }
    EXPECT_EQ(window.logLines.at(1), " Insert Into DerevEvivEdoriv.dbo." + tableName + "(");
    EXPECT_EQ(Describe(server->readTrace().back()), Sent(window.logLines));
    EXPECT_EQ(window.closeCount, 0);
    session->Execute("DROP DATABASE Broken");
}

}  // namespace
