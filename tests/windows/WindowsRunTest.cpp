// Whole runs of the Windows build under Wine against the stand-in, which maps
// Z: to / as Wine does. The Windows program (WindowsRun.cpp) runs from a
// program folder whose name holds a blank and Persian letters, so every path
// the server receives is a Windows path: a drive letter and backslashes. The
// fixtures are built here, natively; what the run sent and what the target
// holds afterwards are checked here too.
#include "StandinProcess.h"
#include "db/Parameters.h"
#include "migration/StatementTexts.h"
#include "tools/ExpectedRows.h"
#include "tools/FixtureBuild.h"
#include "tools/FixtureCheck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

namespace fs = std::filesystem;
using migration::Lines;
using standin::fixture::ProcessResult;
using standin::fixture::StandinProcess;
using standin::fixture::TraceRecord;

const char* kStamp = "04-07-01 _1530";  // WindowsRun.cpp's fixed moment
// "برنامه وارده": a blank and Persian letters.
const char* kProgramFolderName = "\u0628\u0631\u0646\u0627\u0645\u0647 \u0648\u0627\u0631\u062f\u0647";
// "پشتیبان مشتری.bqz", both with ARABIC LETTER FARSI YEH (U+06CC).
const char* kCustomerFileName = "\u067e\u0634\u062a\u06cc\u0628\u0627\u0646 \u0645\u0634\u062a\u0631\u06cc.bqz";

fs::path Utf8Path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }
std::string Utf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// How a Windows program under Wine names a file of this machine.
std::string WindowsPath(const fs::path& path)
{
    std::string text = "Z:" + Utf8(path);
    for (char& c : text)
        if (c == '/')
            c = '\\';
    return text;
}

std::string Sent(const Lines& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\r\n";
    return text;
}

std::string SentWithParameters(const Lines& lines)
{
    const std::string toSend = db::ScanParameters(Sent(lines), false).TextToSend;
    std::string text;
    int marker = 0;
    for (char c : toSend)
        text += c == '?' ? "@P" + std::to_string(++marker) : std::string(1, c);
    return text;
}

std::string Describe(const TraceRecord& record)
{
    if (record.kind == "batch")
        return record.fields.at(0).value_or("NULL");
    std::string text = "rpc:" + record.fields.at(1).value_or("NULL");
    for (std::size_t i = 5; i < record.fields.size(); i += 3)
        text += "|" + record.fields[i].value_or("NULL");
    return text;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

class WindowsRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        standin::fixture::StandinOptions options;
        options.extraArguments = {"--drive-map", "Z:=/"};
        server = new StandinProcess(options);
        fixtureDirectory = new fs::path(fs::temp_directory_path() / ("vz-win-fixtures-" + std::to_string(getpid())));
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
        testFolder = fs::temp_directory_path() / ("vz-windows-" + std::to_string(getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(testFolder);
        programFolder = testFolder / Utf8Path(kProgramFolderName);
        fs::create_directories(programFolder);
        fs::copy_file(*fixtureDirectory / "BackupVavi.bqz", programFolder / "BackupVavi.bqz");
        fs::copy_file(WINDOWS_BUILD "/tests/windows/windows_run.exe", programFolder / "windows_run.exe");
        customerBackup = testFolder / Utf8Path(kCustomerFileName);
        fs::copy_file(*fixtureDirectory / "Vavi.bqz", customerBackup);
        session = std::make_unique<fixtures::OdbcSession>(server->odbcConnectionString());
    }

    void TearDown() override
    {
        for (const char* database : {"DerevEvivEdoriv", "BeforVaviDB", "ShopOld"}) {
            try {
                session->Execute(std::string("DROP DATABASE ") + database);
            } catch (const fixtures::OdbcError&) {
            }
        }
        session.reset();
        std::error_code ignored;
        fs::remove_all(testFolder, ignored);
    }

    // The program folder as the Windows program sees it, with its separator.
    std::string Directory() const { return WindowsPath(programFolder) + "\\"; }

    // Runs the Windows program from the program folder; the requests it sent.
    std::vector<TraceRecord> Run(const std::string& branch, const std::string& value)
    {
        std::ofstream(programFolder / "run.txt")
            << "Provider=SQLOLEDB.1;Persist Security Info=True;User ID=sa;Password=" << server->saPassword()
            << ";Initial Catalog=master;Data Source=127.0.0.1," << server->port() << "\n"
            << branch << "\n"
            << value << "\n";
        const std::size_t before = server->readTrace().size();
        const ProcessResult result = standin::fixture::runProcess(
            {WINE_RUN, WINE_PREFIX, Utf8(programFolder / "windows_run.exe")}, "", std::chrono::seconds(600),
            {"VODAREZUREV_ODBC_DRIVER=FreeTDS"});
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        auto trace = server->readTrace();
        std::vector<TraceRecord> sent;
        for (std::size_t i = before; i < trace.size(); ++i)
            if (trace[i].kind == "batch" || trace[i].kind == "rpc")
                sent.push_back(trace[i]);
        return sent;
    }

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

    std::vector<std::string> Requests(const std::vector<TraceRecord>& records, std::size_t count)
    {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < records.size() && i < count; ++i)
            out.push_back(Describe(records[i]));
        return out;
    }

    // No request names a file of the test the way this machine does.
    void ExpectOnlyWindowsPaths(const std::vector<TraceRecord>& sent)
    {
        for (const auto& record : sent)
            EXPECT_EQ(Describe(record).find(Utf8(testFolder)), std::string::npos) << Describe(record);
    }

    void ExpectMigratedTarget(const std::string& database)
    {
        EXPECT_EQ(Joined(fixtures::DifferencesFromDatabase(*session, database, *expectedTarget)), "");
    }

    static StandinProcess* server;
    static fs::path* fixtureDirectory;
    static fixtures::Fixture* fixture;
    static std::vector<fixtures::ExpectedTable>* expectedTarget;

    fs::path testFolder;
    fs::path programFolder;
    fs::path customerBackup;
    std::unique_ptr<fixtures::OdbcSession> session;
};

StandinProcess* WindowsRunTest::server = nullptr;
fs::path* WindowsRunTest::fixtureDirectory = nullptr;
fixtures::Fixture* WindowsRunTest::fixture = nullptr;
std::vector<fixtures::ExpectedTable>* WindowsRunTest::expectedTarget = nullptr;

TEST_F(WindowsRunTest, BackupFileBranchFromAPersianProgramFolderMigratesAndBacksUpUnderTheStamp)
{
    const std::string customer = WindowsPath(customerBackup);
    const auto sent = Run("file", customer);

    std::vector<std::string> expected = {Sent(migration::DropDatabaseLines("DerevEvivEdoriv")),
                                         Sent(migration::DropDatabaseLines("BeforVaviDB"))};
    for (const auto& step : Preparation("DerevEvivEdoriv", Directory() + "BackupVavi.bqz", "VaviNewSchema_Data",
                                        "VaviNewSchema_log"))
        expected.push_back(step);
    for (const auto& step : Preparation("BeforVaviDB", customer, "Vavi_Data", "Vavi_log"))
        expected.push_back(step);
    EXPECT_EQ(Requests(sent, expected.size()), expected);

    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(Describe(sent.back()), Sent(migration::ClosingBackupLines("DerevEvivEdoriv", Directory(), kStamp)));
    EXPECT_TRUE(fs::exists(programFolder / (std::string(kStamp) + ".bqz")));
    EXPECT_TRUE(fs::exists(programFolder / "DerevEvivEdoriv_Data.MDF"));
    ExpectOnlyWindowsPaths(sent);
    ExpectMigratedTarget("DerevEvivEdoriv");
}

TEST_F(WindowsRunTest, DatabaseNameBranchReadsTheNamedDatabase)
{
    const std::string dir = Directory();
    const auto files = session->Query("RESTORE FILELISTONLY FROM DISK = '" + WindowsPath(customerBackup) + "'");
    ASSERT_EQ(files.size(), 2u);
    session->Execute("RESTORE DATABASE ShopOld FROM DISK = '" + WindowsPath(customerBackup) + "' WITH MOVE '" +
                     files[0][0] + "' TO '" + dir + "ShopOld.mdf', MOVE '" + files[1][0] + "' TO '" + dir +
                     "ShopOld.ldf'");
    const auto sent = Run("database", "ShopOld");

    std::vector<std::string> expected = {Sent(migration::DropDatabaseLines("DerevEvivEdoriv")),
                                         Sent(migration::DropDatabaseLines("BeforVaviDB"))};
    for (const auto& step : Preparation("DerevEvivEdoriv", Directory() + "BackupVavi.bqz", "VaviNewSchema_Data",
                                        "VaviNewSchema_log"))
        expected.push_back(step);
    EXPECT_EQ(Requests(sent, expected.size()), expected);
    EXPECT_EQ(session->Query("select db_id('BeforVaviDB')").at(0).at(0), "");
    ExpectOnlyWindowsPaths(sent);
    ExpectMigratedTarget("DerevEvivEdoriv");
}

}  // namespace
