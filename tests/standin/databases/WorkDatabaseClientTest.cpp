// A run's work-database statements and its closing backup, with the texts the
// utility builds, sent through unixODBC and FreeTDS to a running stand-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "OdbcConnection.h"
#include "StandinProcess.h"
#include "migration/StatementTexts.h"

namespace standin::fixture {
namespace {

// Lines as the statement objects send them: each followed by CR LF.
std::string sent(const migration::Lines& lines)
{
    std::string out;
    for (const auto& line : lines)
        out += line + "\r\n";
    return out;
}

// The named marker becomes the driver's positional one.
std::string withMarker(const migration::Lines& lines, const std::string& marker)
{
    std::string text = sent(lines);
    text.replace(text.find(marker), marker.size(), "?");
    return text;
}

std::string trimmed(const std::string& s)
{
    const size_t b = s.find_first_not_of(' ');
    const size_t e = s.find_last_not_of(' ');
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

class WorkDatabaseClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(run.connected()) << server.serverLog();
        programDirectory = (server.dataDirectory().parent_path() / "program dir").string() + "/";
        std::filesystem::create_directories(programDirectory);
        schemaBackup = programDirectory + "BackupVavi.bqz";
        Result made = run.run("create database Vavi;"
                              "create table Vavi.dbo.Kala (Id int identity(1,1) not null, Name nvarchar(20) null);"
                              "insert into Vavi.dbo.Kala (Name) values (N'دفتر'), (N'Pen');"
                              "BACKUP DATABASE Vavi TO DISK = '" + schemaBackup + "';"
                              "DROP DATABASE Vavi");
        ASSERT_TRUE(made.ok()) << made.describe();
    }

    // Steps 1 to 4 of a work database's preparation; the restore's result.
    Result prepare(const std::string& n, const std::string& p)
    {
        Result exists = run.run(withMarker(migration::DatabaseExistenceText(), ":DatabaseName"), &n);
        EXPECT_TRUE(exists.ok()) << exists.describe();
        EXPECT_EQ(exists.rows.size(), 1u);
        if (!exists.rows.empty() && exists.rows[0][0] == "0") {
            Result created = run.run(sent(migration::CreateDatabaseLines(n, programDirectory)));
            EXPECT_TRUE(created.ok()) << created.describe();
        }
        for (;;) {
            Result sessions = run.run(sent(migration::SessionListLines(n)));
            EXPECT_TRUE(sessions.ok()) << sessions.describe();
            if (sessions.rows.size() <= 1)
                break;
            Result killed = run.run(sent(migration::KillLines(std::stol(sessions.rows[0][0]))));
            EXPECT_TRUE(killed.ok()) << killed.describe();
        }
        Result list = run.run(sent(migration::FileListLines(p)));
        EXPECT_TRUE(list.ok()) << list.describe();
        Result files = run.run(withMarker(migration::DatabaseFilesText(), ":MyDataBaseName"), &n);
        EXPECT_TRUE(files.ok()) << files.describe();
        if (list.rows.empty() || files.rows.empty())
            return list.ok() ? files : list;
        auto at = [](const Rows& rows, size_t i) { return rows[std::min(i, rows.size() - 1)][0]; };
        const std::string move1 = migration::MoveClause(trimmed(at(list.rows, 0)), trimmed(at(files.rows, 0)));
        const std::string move2 = migration::MoveClause(trimmed(at(list.rows, 1)), trimmed(at(files.rows, 1)));
        return run.run(sent(migration::RestoreLines(n, p, move1, move2)));
    }

    StandinProcess server;
    OdbcConnection run{server.odbcConnectionString()};
    std::string programDirectory;
    std::string schemaBackup;
};

TEST_F(WorkDatabaseClient, BothWorkDatabasesArePreparedAndTheTargetIsBackedUp)
{
    for (const char* n : {"DerevEvivEdoriv", "BeforVaviDB"}) {
        Result drop = run.run(sent(migration::DropDatabaseLines(n)));
        EXPECT_EQ(drop.numbers(), std::vector<SQLINTEGER>{3701});
    }
    for (const char* n : {"DerevEvivEdoriv", "BeforVaviDB"}) {
        Result restore = prepare(n, schemaBackup);
        ASSERT_TRUE(restore.ok()) << restore.describe();
        EXPECT_EQ(restore.numbers(), (std::vector<SQLINTEGER>{5701, 4035, 4035, 3014})) << restore.describe();
        EXPECT_TRUE(std::filesystem::exists(programDirectory + n + "_Data.MDF"));
        EXPECT_TRUE(std::filesystem::exists(programDirectory + n + "_Log.LDF"));
        Result rows = run.run(std::string("select Id, Name from ") + n + ".dbo.Kala order by Id");
        EXPECT_EQ(rows.rows, (Rows{{"1", "دفتر"}, {"2", "Pen"}}));
    }
    // Filename is nchar(260): padded with blanks to 260 characters.
    const std::string target = "DerevEvivEdoriv";
    Result padded = run.run(withMarker(migration::DatabaseFilesText(), ":MyDataBaseName"), &target);
    ASSERT_EQ(padded.rows.size(), 2u);
    EXPECT_EQ(padded.rows[0][0], programDirectory + "DerevEvivEdoriv_Data.MDF" +
                                     std::string(260 - programDirectory.size() - 24, ' '));
    EXPECT_EQ(padded.rows[1][0].size(), 260u);

    const std::string stamp = "04-09-21 _1210";
    Result backup = run.run(sent(migration::ClosingBackupLines("DerevEvivEdoriv", programDirectory, stamp)));
    ASSERT_TRUE(backup.ok()) << backup.describe();
    EXPECT_EQ(backup.numbers(), (std::vector<SQLINTEGER>{4035, 4035, 3014}));
    EXPECT_TRUE(std::filesystem::exists(programDirectory + stamp + ".bqz"));

    // A second run on top: the databases exist, so creation is skipped.
    for (const char* n : {"DerevEvivEdoriv", "BeforVaviDB"}) {
        Result restore = prepare(n, schemaBackup);
        EXPECT_TRUE(restore.ok()) << restore.describe();
    }
}

TEST_F(WorkDatabaseClient, ExtraSessionsAreKilledAndTheLastOneRefusesTheRestore)
{
    const std::string n = "BeforVaviDB";
    ASSERT_TRUE(run.run(sent(migration::CreateDatabaseLines(n, programDirectory))).ok());
    std::vector<std::unique_ptr<OdbcConnection>> others;
    for (int i = 0; i < 3; ++i) {
        others.push_back(std::make_unique<OdbcConnection>(server.odbcConnectionString(n)));
        ASSERT_TRUE(others.back()->connected());
    }
    Result restore = prepare(n, schemaBackup);
    EXPECT_FALSE(restore.ok());
    // The driver lists errors before the INFO of USE MASTER.
    EXPECT_EQ(restore.numbers(), (std::vector<SQLINTEGER>{3101, 3013, 5701})) << restore.describe();
    int alive = 0;
    for (auto& other : others)
        alive += other->run("select 1").ok() ? 1 : 0;
    EXPECT_EQ(alive, 1) << "two of the three connections were closed by KILL";
}

TEST_F(WorkDatabaseClient, AMissingBackupFileStopsTheFileList)
{
    const std::string missing = programDirectory + "customer.bqz";
    Result list = run.run(sent(migration::FileListLines(missing)));
    EXPECT_FALSE(list.ok());
    ASSERT_EQ(list.numbers(), (std::vector<SQLINTEGER>{3201, 3013}));
    EXPECT_NE(list.diagnostics[0].text.find("Cannot open backup device '" + missing +
                                            "'. Operating system error 2(The system cannot find the file specified.)."),
              std::string::npos);
    EXPECT_NE(list.diagnostics[1].text.find("RESTORE FILELIST is terminating abnormally."), std::string::npos);
}

}  // namespace
}  // namespace standin::fixture
