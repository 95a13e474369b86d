// The statements a run sends for its work databases, with the texts the
// utility builds, through the engine's session boundary.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "EngineHarness.h"
#include "files/BackupWriter.h"
#include "migration/StatementTexts.h"

namespace standin::test {
namespace {

std::string joined(const migration::Lines& lines) {
    std::string out;
    for (size_t k = 0; k < lines.size(); ++k) out += (k ? "\r\n" : "") + lines[k];
    return out;
}

// The driver sends :Name markers as @P1.
std::string withMarker(const migration::Lines& lines, const std::string& marker) {
    std::string text = joined(lines);
    text.replace(text.find(marker), marker.size(), "@P1");
    return text;
}

std::string trimmed(const std::string& s) {
    size_t b = s.find_first_not_of(' ');
    size_t e = s.find_last_not_of(' ');
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

class WorkDatabases : public ::testing::Test {
protected:
    void SetUp() override {
        programDirectory = (h.dataDirectory() / "prog dir").string() + "/";
        std::filesystem::create_directories(programDirectory);
        schemaBackup = programDirectory + "BackupVavi.bqz";
        // The schema backup as it ships: a database Vavi with one table.
        ASSERT_EQ(h.run("create database Vavi;"
                        "create table Vavi.dbo.Kala (Id int identity(1,1) not null, Name nvarchar(20) null);"
                        "insert into Vavi.dbo.Kala (Name) values (N'دفتر'), (N'Pen')")
                      .firstError(),
                  "");
        ASSERT_EQ(h.run("BACKUP DATABASE Vavi TO DISK = '" + schemaBackup + "'").firstError(), "");
        ASSERT_EQ(h.run("DROP DATABASE Vavi").firstError(), "");
    }

    // Steps 1 to 4 for database `n` and backup `p`; returns the restore's outcome.
    Recorded prepare(const std::string& n, const std::string& p) {
        Recorded exists = h.runParameterized(withMarker(migration::DatabaseExistenceText(), ":DatabaseName"),
                                             "@P1 nvarchar(4000)", {n});
        EXPECT_EQ(exists.firstError(), "");
        if (exists.rows() == std::vector<std::string>{"0"}) {
            Recorded created = h.run(joined(migration::CreateDatabaseLines(n, programDirectory)));
            EXPECT_EQ(created.firstError(), "");
        }
        for (;;) {
            Recorded sessions = h.run(joined(migration::SessionListLines(n)));
            EXPECT_EQ(sessions.firstError(), "");
            if (sessions.rows().size() <= 1) break;
            Recorded killed = h.run(joined(migration::KillLines(std::stol(sessions.rows().front()))));
            EXPECT_EQ(killed.firstError(), "");
        }
        Recorded list = h.run(joined(migration::FileListLines(p)));
        EXPECT_EQ(list.firstError(), "");
        Recorded files = h.runParameterized(withMarker(migration::DatabaseFilesText(), ":MyDataBaseName"),
                                            "@P1 nvarchar(4000)", {n});
        EXPECT_EQ(files.firstError(), "");
        std::vector<std::string> logical, physical;
        for (const auto& row : list.rows()) logical.push_back(row.substr(0, row.find('|')));
        for (const auto& row : files.rows()) physical.push_back(row);
        EXPECT_FALSE(logical.empty());
        EXPECT_FALSE(physical.empty());
        // Moving past the last row stays on it.
        auto at = [](const std::vector<std::string>& v, size_t i) { return v[std::min(i, v.size() - 1)]; };
        const std::string move1 = migration::MoveClause(trimmed(at(logical, 0)), trimmed(at(physical, 0)));
        const std::string move2 = migration::MoveClause(trimmed(at(logical, 1)), trimmed(at(physical, 1)));
        return h.run(joined(migration::RestoreLines(n, p, move1, move2)));
    }

    EngineHarness h;
    std::string programDirectory;
    std::string schemaBackup;
};

TEST_F(WorkDatabases, TheFullSequenceRestoresTheSchemaOntoTheCreatedFiles) {
    const std::string n = "DerevEvivEdoriv";
    Recorded drop = h.run(joined(migration::DropDatabaseLines(n)));
    EXPECT_EQ(drop.errors(), (std::vector<std::string>{
                                 "error 3701/1/11 Cannot drop the database 'DerevEvivEdoriv', because it does not "
                                 "exist or you do not have permission."}));
    Recorded restore = prepare(n, schemaBackup);
    ASSERT_EQ(restore.firstError(), "") << restore.events.front();
    ASSERT_EQ(restore.messages.size(), 4u);  // 5701 of USE MASTER, two 4035, 3014
    EXPECT_EQ(restore.messages[1].text.substr(0, 10), "Processed ");
    EXPECT_NE(restore.messages[1].text.find("for database 'DerevEvivEdoriv', file 'Vavi' on file 1."),
              std::string::npos);
    EXPECT_EQ(restore.messages[3].text.rfind("RESTORE DATABASE successfully processed ", 0), 0u);

    EXPECT_TRUE(std::filesystem::exists(programDirectory + "DerevEvivEdoriv_Data.MDF"));
    EXPECT_TRUE(std::filesystem::exists(programDirectory + "DerevEvivEdoriv_Log.LDF"));
    Recorded rows = h.run("select Id, Name from DerevEvivEdoriv.dbo.Kala order by Id");
    EXPECT_EQ(rows.rows(), (std::vector<std::string>{"1|دفتر", "2|Pen"}));
    Recorded files = h.run("select name, rtrim(filename) as f from master.dbo.sysaltfiles where dbid = db_id('"
                           "DerevEvivEdoriv') order by fileid");
    EXPECT_EQ(files.rows(), (std::vector<std::string>{"Vavi|" + programDirectory + "DerevEvivEdoriv_Data.MDF",
                                                      "Vavi_log|" + programDirectory + "DerevEvivEdoriv_Log.LDF"}));

    // The closing backup, to a name holding a blank, then a second run on top.
    const std::string closing = programDirectory + "04-09-21 _1210.bqz";
    Recorded backup = h.run(joined(migration::ClosingBackupLines(n, programDirectory, "04-09-21 _1210")));
    EXPECT_EQ(backup.firstError(), "");
    EXPECT_TRUE(std::filesystem::exists(closing));
    Recorded again = prepare(n, schemaBackup);
    EXPECT_EQ(again.firstError(), "");
}

TEST_F(WorkDatabases, SessionsAreKilledUntilOneIsLeftAndThatOneRefusesTheRestore) {
    const std::string n = "BeforVaviDB";
    ASSERT_EQ(h.run(joined(migration::CreateDatabaseLines(n, programDirectory))).firstError(), "");
    std::vector<std::unique_ptr<Session>> others;
    for (int i = 0; i < 3; ++i) {
        others.push_back(h.openSession());
        Recorded out;
        RecordingSink sink(out);
        others.back()->executeBatch("USE BeforVaviDB", sink);
    }
    Recorded restore = prepare(n, schemaBackup);
    EXPECT_EQ(restore.errors(),
              (std::vector<std::string>{"info 5701/1/10 Changed database context to 'master'.",
                                        "error 3101/1/16 Exclusive access could not be obtained because the "
                                        "database is in use.",
                                        "error 3013/1/16 RESTORE DATABASE is terminating abnormally."}));
    Recorded left = h.run(joined(migration::SessionListLines(n)));
    EXPECT_EQ(left.rows().size(), 1u);
}

TEST_F(WorkDatabases, ABackupWithOneFileIsRefused) {
    // SQL Server never writes one; a file of the stand-in's format can hold one.
    ASSERT_EQ(h.run("create database One").firstError(), "");
    const std::string dataFile = h.run("select rtrim(filename) from master.dbo.sysaltfiles "
                                       "where dbid = db_id('One') and fileid = 1").rows().at(0);
    const std::string oneFile = programDirectory + "one file.bqz";
    files::NewBackupSet set{"One", {}, {{"One", files::FileType::Data, dataFile, nullptr}}};
    files::writeBackupSet(oneFile, set, files::BackupWriteMode::Replace);
    ASSERT_EQ(h.run("DROP DATABASE One").firstError(), "");

    Recorded restore = prepare("BeforVaviDB", oneFile);
    EXPECT_EQ(restore.errors(),
              (std::vector<std::string>{"info 5701/1/10 Changed database context to 'master'.",
                                        "error 3241/1/16 The media family on device '" + oneFile +
                                            "' is incorrectly formed. SQL Server cannot process this media family.",
                                        "error 3013/1/16 RESTORE DATABASE is terminating abnormally."}));
    EXPECT_EQ(h.run("select count(*) from BeforVaviDB.dbo.sysobjects").rows(), (std::vector<std::string>{"0"}))
        << "the created database is left as it was";
}

TEST_F(WorkDatabases, KillRefusesItsOwnSessionAndUnknownOnes) {
    Recorded spid = h.run("select @@spid as s");
    ASSERT_EQ(spid.firstError(), "");
    EXPECT_EQ(h.run(" Kill " + spid.rows().front()).errors(),
              (std::vector<std::string>{"error 6104/1/16 Cannot use KILL to kill your own process."}));
    EXPECT_EQ(h.run(" Kill 999").errors(),
              (std::vector<std::string>{"error 6106/2/16 Process ID 999 is not an active process ID."}));
}

TEST_F(WorkDatabases, AMissingBackupFileEndsTheFileList) {
    const std::string missing = programDirectory + "nothing.bqz";
    EXPECT_EQ(h.run(joined(migration::FileListLines(missing))).errors(),
              (std::vector<std::string>{"error 3201/2/16 Cannot open backup device '" + missing +
                                            "'. Operating system error 2(The system cannot find the file specified.).",
                                        "error 3013/1/16 RESTORE FILELIST is terminating abnormally."}));
}

}  // namespace
}  // namespace standin::test
