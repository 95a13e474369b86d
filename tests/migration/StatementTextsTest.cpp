#include "migration/StatementTexts.h"

#include <gtest/gtest.h>

using migration::Lines;
using migration::TargetColumn;

namespace {

TEST(FixedTexts, LineCountsAndTheDifferencesBetweenTheColumnQueries)
{
    EXPECT_EQ(migration::DatabaseExistenceText().size(), 14u);
    EXPECT_EQ(migration::DatabaseFilesText().size(), 6u);
    EXPECT_EQ(migration::TableExistenceText().size(), 15u);
    const Lines& source = migration::ColumnDescriptionSourceText();
    const Lines& destination = migration::ColumnDescriptionDestinationText();
    const Lines& identity = migration::IdentityColumnText();
    ASSERT_EQ(source.size(), 21u);
    ASSERT_EQ(destination.size(), 21u);
    ASSERT_EQ(identity.size(), 21u);

    // The destination query has one empty line before "Set @StrSql =" and one after the Exec.
    EXPECT_EQ(source[7], "");
    EXPECT_EQ(source[8], "");
    EXPECT_EQ(source[9], "Set @StrSql =");
    EXPECT_EQ(destination[7], "");
    EXPECT_EQ(destination[8], "Set @StrSql =");
    EXPECT_EQ(destination[19], "Exec(@StrSql)");
    EXPECT_EQ(destination[20], "");
    // The identity query narrows the rows to the identity column.
    EXPECT_EQ(identity[19], "    + ' and (ColStat = 1) '");
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (i != 19) {
            EXPECT_EQ(identity[i], source[i]) << "line " << i + 1;
        }
    }
}

TEST(FixedTexts, TabsAndBlanksAreExact)
{
    EXPECT_EQ(migration::ColumnDescriptionSourceText()[13], "\t\t+\t\t' ( \tSelect [id] '");
    EXPECT_EQ(migration::ColumnDescriptionSourceText()[15], "\t\t+\t\t\t' where \t( XType = ''U'' ) '");
    EXPECT_EQ(migration::TableExistenceText()[10], "\t\t      ' Select * '");
    EXPECT_EQ(migration::DatabaseExistenceText()[0], "\tDeclare\t@MyBit bit");
    EXPECT_EQ(migration::DatabaseExistenceText()[3], "  Set @DatabaseName = :DatabaseName");
    EXPECT_EQ(migration::DatabaseExistenceText()[13], "\tSelect  @MyBit as Result");
    EXPECT_EQ(migration::DatabaseFilesText(),
              (Lines{"Select\tFilename", "From\t  Master.dbo.sysaltfiles", "Where\t  dbid in (\tSelect\tdbid",
                     "\t\t\t            From    Master.dbo.sysdatabases",
                     "\t\t\t            Where   Name=:MyDataBaseName", "                )"}));
    EXPECT_EQ(migration::SessionListDesignText(),
              (Lines{"select spid ", "from master..sysprocesses ", "where dbid=db_id('Vavi')"}));
}

TEST(WorkDatabaseTexts, DropCreateSessionsKill)
{
    EXPECT_EQ(migration::DropDatabaseLines("DerevEvivEdoriv"), Lines{" DROP DATABASE DerevEvivEdoriv "});
    EXPECT_EQ(migration::DropDatabaseLines("BeforVaviDB"), Lines{" DROP DATABASE BeforVaviDB "});
    EXPECT_EQ(migration::CreateDatabaseLines("DerevEvivEdoriv", "/opt/vz/"),
              (Lines{
                  " USE master ",
                  " CREATE DATABASE DerevEvivEdoriv",
                  " ON ",
                  " ( NAME = DerevEvivEdoriv_Data,",
                  " FILENAME = '/opt/vz/DerevEvivEdoriv_Data.MDF')",
                  " LOG ON ",
                  "( NAME = 'DerevEvivEdoriv_log',",
                  "FILENAME = '/opt/vz/DerevEvivEdoriv_Log.LDF')",
                  "COLLATE  Arabic_CI_AS",
              }));
    EXPECT_EQ(migration::SessionListLines("BeforVaviDB"),
              (Lines{" select spid ", " from master..sysprocesses ", "where dbid=db_id('BeforVaviDB')"}));
    EXPECT_EQ(migration::KillLines(53), Lines{" Kill 53"});
    EXPECT_EQ(migration::KillLines(-7), Lines{" Kill -7"});
}

TEST(WorkDatabaseTexts, RestoreWithTwoMoveClausesJoinedAfterTheCarriageReturn)
{
    EXPECT_EQ(migration::FileListLines("/opt/vz/BackupVavi.bqz"),
              Lines{"RESTORE FILELISTONLY FROM DISK = '/opt/vz/BackupVavi.bqz'"});
    const std::string data = migration::MoveClause("Vavi_Data", "/opt/vz/BeforVaviDB_Data.MDF");
    const std::string log = migration::MoveClause("Vavi_log", "/opt/vz/BeforVaviDB_Log.LDF");
    EXPECT_EQ(data, " MOVE 'Vavi_Data' To '/opt/vz/BeforVaviDB_Data.MDF'\r");
    EXPECT_EQ(migration::RestoreLines("BeforVaviDB", "/home/op/customer.bqz", data, log),
              (Lines{
                  " USE MASTER RESTORE DATABASE BeforVaviDB",
                  " FROM DISK = '/home/op/customer.bqz'",
                  " WITH REPLACE , ",
                  " MOVE 'Vavi_Data' To '/opt/vz/BeforVaviDB_Data.MDF'\r, MOVE 'Vavi_log' To "
                  "'/opt/vz/BeforVaviDB_Log.LDF'\r",
              }));
}

TEST(WorkDatabaseTexts, ApostrophesInPathsAreWrittenTwice)
{
    const std::string directory = "/home/o'neil/vz/";
    const Lines create = migration::CreateDatabaseLines("BeforVaviDB", directory);
    EXPECT_EQ(create[4], " FILENAME = '/home/o''neil/vz/BeforVaviDB_Data.MDF')");
    EXPECT_EQ(create[7], "FILENAME = '/home/o''neil/vz/BeforVaviDB_Log.LDF')");
    EXPECT_EQ(migration::FileListLines("/b/it's.bqz"), Lines{"RESTORE FILELISTONLY FROM DISK = '/b/it''s.bqz'"});
    EXPECT_EQ(migration::MoveClause("X_Data", "/home/o'neil/X.MDF"), " MOVE 'X_Data' To '/home/o''neil/X.MDF'\r");
    EXPECT_EQ(migration::RestoreLines("X", "/b/it's.bqz", "a", "b")[1], " FROM DISK = '/b/it''s.bqz'");
    EXPECT_EQ(migration::ClosingBackupLines("DerevEvivEdoriv", directory, "04-07-01 _1530")[1],
              " To Disk = '/home/o''neil/vz/04-07-01 _1530.bqz'");
}

TEST(CopyStatement, WorkedExampleWithIdentityComputedAndMissingColumns)
{
    const std::vector<TargetColumn> columns = {
        {"Id", 56, false, true},
        {"Title", 231, false, true},
        {"Total", 60, true, true},
        {"Price", 60, false, false},
        {"Created", 61, false, true},
    };
    EXPECT_EQ(migration::CopyStatementLines("DerevEvivEdoriv", "Vavi", "Sample", true, columns),
              (Lines{
                  "Set Identity_Insert DerevEvivEdoriv.dbo.Sample on",
                  " Insert Into DerevEvivEdoriv.dbo.Sample(",
                  "[Id],[Title],[Price],[Created]",
                  ")",
                  " Select ",
                  "isnull([Id], 0 ),isnull([Title], '' ),0 as [Price],[Created]",
                  " From Vavi.dbo.Sample",
                  "Set Identity_Insert DerevEvivEdoriv.dbo.Sample off",
              }));
}

TEST(CopyStatement, WithoutIdentityTheSwitchLinesAreEmpty)
{
    const std::vector<TargetColumn> columns = {{"Code", 167, false, true}, {"Note", 99, false, false}};
    EXPECT_EQ(migration::CopyStatementLines("DerevEvivEdoriv", "BeforVaviDB", "City", false, columns),
              (Lines{
                  "",
                  " Insert Into DerevEvivEdoriv.dbo.City(",
                  "[Code],[Note]",
                  ")",
                  " Select ",
                  "isnull([Code], 0 ),'' as [Note]",
                  " From BeforVaviDB.dbo.City",
                  "",
              }));
}

TEST(CopyStatement, TargetWithoutColumnsGivesEmptyLists)
{
    const Lines lines = migration::CopyStatementLines("DerevEvivEdoriv", "BeforVaviDB", "Gone", false, {});
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[5], "");
}

TEST(ClosingBackup, TwoLinesWithTheStampInTheFileName)
{
    EXPECT_EQ(migration::ClosingBackupLines("DerevEvivEdoriv", "/opt/vz/", "04-07-01 _1530"),
              (Lines{" Backup Database DerevEvivEdoriv", " To Disk = '/opt/vz/04-07-01 _1530.bqz'"}));
}

}  // namespace
