// A stand-in started with --drive-map serves a client that names its files
// with drive letters and backslashes, as a Windows program under Wine does:
// the files land in the mapped folder, and the server shows the paths in the
// client's form.
#include <gtest/gtest.h>

#include <filesystem>

#include "OdbcConnection.h"
#include "StandinProcess.h"

namespace standin::fixture {
namespace {

namespace fs = std::filesystem;

// sysaltfiles.filename is nchar(260): blanks follow the path.
std::string trimmed(const std::string& s)
{
    const size_t e = s.find_last_not_of(' ');
    return e == std::string::npos ? "" : s.substr(0, e + 1);
}

class DriveMapClient : public ::testing::Test {
protected:
    static StandinOptions mapped(const fs::path& folder)
    {
        fs::create_directories(folder / "شعبه ی یک");
        StandinOptions options;
        options.extraArguments = {"--drive-map", "Q:=" + folder.string()};
        return options;
    }

    fs::path folder = fs::temp_directory_path() / ("vz-drive-map-" + std::to_string(::getpid()));
    StandinProcess server{mapped(folder)};
    OdbcConnection run{server.odbcConnectionString()};

    ~DriveMapClient() override { fs::remove_all(folder); }

    fs::path onDisk(const std::string& name) const { return folder / "شعبه ی یک" / name; }

    void expectOk(const std::string& sql)
    {
        const Result result = run.run(sql);
        EXPECT_TRUE(result.ok()) << sql << "\n" << result.describe() << server.serverLog();
    }
};

TEST_F(DriveMapClient, CreateBackupRestoreAndDropWorkOnTheMappedFolder)
{
    ASSERT_TRUE(run.connected()) << server.serverLog();
    const std::string dir = "Q:\\شعبه ی یک\\";
    expectOk("CREATE DATABASE Mapped ON (NAME = Mapped_Data, FILENAME = '" + dir + "Mapped.mdf') LOG ON (NAME = " +
             "Mapped_log, FILENAME = '" + dir + "Mapped.ldf')");
    EXPECT_TRUE(fs::exists(onDisk("Mapped.mdf")));
    EXPECT_TRUE(fs::exists(onDisk("Mapped.ldf")));
    expectOk("CREATE TABLE Mapped.dbo.Kala (Name nvarchar(20) NULL); INSERT INTO Mapped.dbo.Kala VALUES (N'دفتر')");

    // The server shows the paths in the client's form.
    const Result files = run.run("SELECT filename FROM master.dbo.sysaltfiles WHERE dbid = db_id('Mapped') "
                                 "ORDER BY fileid");
    ASSERT_EQ(files.rows.size(), 2u) << files.describe();
    EXPECT_EQ(trimmed(files.rows[0][0]), dir + "Mapped.mdf");
    EXPECT_EQ(trimmed(files.rows[1][0]), dir + "Mapped.ldf");

    expectOk("BACKUP DATABASE Mapped TO DISK = '" + dir + "Mapped.bqz' WITH INIT");
    EXPECT_TRUE(fs::exists(onDisk("Mapped.bqz")));

    // Another spelling of the same file: a small letter and forward slashes.
    const Result list = run.run("RESTORE FILELISTONLY FROM DISK = 'q:/شعبه ی یک/Mapped.bqz'");
    ASSERT_EQ(list.rows.size(), 2u) << list.describe();
    EXPECT_EQ(list.rows[0][1], dir + "Mapped.mdf");

    expectOk("RESTORE DATABASE Copy FROM DISK = '" + dir + "Mapped.bqz' WITH REPLACE, MOVE 'Mapped_Data' TO '" + dir +
             "Copy.mdf', MOVE 'Mapped_log' TO '" + dir + "Copy.ldf'");
    EXPECT_TRUE(fs::exists(onDisk("Copy.mdf")));
    EXPECT_TRUE(fs::exists(onDisk("Copy.ldf")));
    const Result copied = run.run("SELECT Name FROM Copy.dbo.Kala");
    EXPECT_EQ(copied.rows, (Rows{{"دفتر"}})) << copied.describe();

    expectOk("DROP DATABASE Copy");
    EXPECT_FALSE(fs::exists(onDisk("Copy.mdf")));
    EXPECT_FALSE(fs::exists(onDisk("Copy.ldf")));
    EXPECT_TRUE(fs::exists(onDisk("Mapped.mdf")));
}

TEST_F(DriveMapClient, AMissingFolderUnderTheMappedLetterIsRefusedNamingTheMappedPath)
{
    ASSERT_TRUE(run.connected()) << server.serverLog();
    const Result result = run.run("CREATE DATABASE Lost ON (NAME = Lost_Data, FILENAME = 'Q:\\missing\\Lost.mdf') "
                                  "LOG ON (NAME = Lost_log, FILENAME = 'Q:\\missing\\Lost.ldf')");
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.numbers(), (std::vector<SQLINTEGER>{5133, 5133, 1802})) << result.describe();
    EXPECT_NE(result.describe().find("\"" + (folder / "missing" / "Lost.mdf").string() + "\""), std::string::npos)
        << result.describe();
}

TEST(DriveMapOption, AMalformedMapStopsTheServerAtStartWithAMessage)
{
    const ProcessResult result = runProcess({STANDIN_EXECUTABLE, "--drive-map", "Z:relative"}, "");
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("--drive-map needs LETTER:=/FOLDER (e.g. Z:=/), not 'Z:relative'"), std::string::npos)
        << result.err;
}

}  // namespace
}  // namespace standin::fixture
