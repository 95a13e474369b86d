// CREATE and DROP DATABASE with files, BACKUP and RESTORE edge cases, and a
// round trip that keeps every value of every type, through the engine.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "EngineHarness.h"

namespace standin::test {
namespace {

class DatabaseStatements : public ::testing::Test {
protected:
    void SetUp() override {
        dir = (h.dataDirectory() / "prog").string() + "/";
        std::filesystem::create_directories(dir);
    }
    std::string createText(const std::string& n, const std::string& folder) {
        return "CREATE DATABASE " + n + " ON ( NAME = " + n + "_Data, FILENAME = '" + folder + n +
               "_Data.MDF') LOG ON ( NAME = '" + n + "_log', FILENAME = '" + folder + n + "_Log.LDF')";
    }
    EngineHarness h;
    std::string dir;
};

TEST_F(DatabaseStatements, CreateRefusesExistingNamesAndFilesAndMissingFolders) {
    ASSERT_EQ(h.run(createText("A", dir)).firstError(), "");
    EXPECT_EQ(h.run(createText("a", dir)).errors(),
              (std::vector<std::string>{"error 1801/3/16 Database 'a' already exists. Choose a different database name."}));
    std::ofstream(dir + "B_Log.LDF") << "x";
    EXPECT_EQ(h.run(createText("B", dir)).errors(),
              (std::vector<std::string>{
                  "error 5170/1/16 Cannot create file '" + dir +
                      "B_Log.LDF' because it already exists. Change the file path or the file name, and retry the "
                      "operation.",
                  "error 1802/1/16 CREATE DATABASE failed. Some file names listed could not be created. Check "
                  "related errors."}));
    EXPECT_FALSE(std::filesystem::exists(dir + "B_Data.MDF")) << "nothing is created when one file is refused";
    const std::string gone = dir + "gone/";
    EXPECT_EQ(h.run(createText("C", gone)).errors().front(),
              "error 5133/1/16 Directory lookup for the file \"" + gone +
                  "C_Data.MDF\" failed with the operating system error 3(The system cannot find the path "
                  "specified.).");
    EXPECT_EQ(h.run("select name from master.dbo.sysdatabases where name in ('A','B','C')").rows(),
              (std::vector<std::string>{"A"}));
}

TEST_F(DatabaseStatements, DropRemovesBothFilesAndRefusesADatabaseInUse) {
    ASSERT_EQ(h.run(createText("A", dir)).firstError(), "");
    auto other = h.openSession();
    Recorded used;
    RecordingSink sink(used);
    other->executeBatch("USE A", sink);
    EXPECT_EQ(h.run(" DROP DATABASE A ").errors(),
              (std::vector<std::string>{"error 3702/4/16 Cannot drop database \"A\" because it is currently in use."}));
    other.reset();
    EXPECT_EQ(h.run(" DROP DATABASE A ").firstError(), "");
    EXPECT_FALSE(std::filesystem::exists(dir + "A_Data.MDF"));
    EXPECT_FALSE(std::filesystem::exists(dir + "A_Log.LDF"));
    EXPECT_EQ(h.run("select count(*) from master.dbo.sysaltfiles where name like 'A[_]%'").rows(),
              (std::vector<std::string>{"0"}));
}

TEST_F(DatabaseStatements, EveryValueOfEveryTypeSurvivesBackupAndRestoreByteForByte) {
    ASSERT_EQ(h.run(createText("Src", dir)).firstError(), "");
    ASSERT_EQ(h.run("create table Src.dbo.T (id int identity(1,1) not null, i int, si smallint, ti tinyint, bi bigint,"
                    " b bit, r real, f float, m money, sm smallmoney, d decimal(38,10), n numeric(9,2), dt datetime,"
                    " sdt smalldatetime, c char(5), vc varchar(50), nc nchar(5), nvc nvarchar(50), tx text, ntx ntext,"
                    " bin binary(4), vb varbinary(50), g uniqueidentifier, img image, ts datetime2, dd date)")
                  .firstError(),
              "");
    ASSERT_EQ(h.run("insert into Src.dbo.T (i, si, ti, bi, b, r, f, m, sm, d, n, dt, sdt, c, vc, nc, nvc, tx, ntx, bin,"
                    " vb, g, img, ts, dd) values (-2147483648, -32768, 255, -9007199254740993, 1, 3.4e38, "
                    "-1.7976931348623157e308, 922337203685.4775, -214748.3648, "
                    "12345678.0123456789, -9999999.99, '2079-06-06 23:59:59.997', "
                    "'1900-01-01 00:01', 'ab', 'x''y', N'دفتر', N'کالای ۱', 'long text', N'متن', 0x00FF10AB, "
                    "0x, '6F9619FF-8B86-D011-B42D-00C04FD430C8', 0xDEADBEEF, '9999-12-31 23:59:59.9999999', "
                    "'0001-01-01'),"
                    " (null, null, null, null, null, null, null, null, null, null, null, null, null, null, null,"
                    " null, null, null, null, null, null, null, null, null, null)")
                  .firstError(),
              "");
    const std::string all = "select * from Src.dbo.T order by id";
    Recorded before = h.run(all);
    ASSERT_EQ(before.firstError(), "");
    ASSERT_EQ(before.rows().size(), 2u);

    const std::string media = dir + "src backup.bqz";
    ASSERT_EQ(h.run("BACKUP DATABASE Src TO DISK = '" + media + "'").firstError(), "");
    ASSERT_EQ(h.run("RESTORE DATABASE Copy FROM DISK = '" + media + "' WITH MOVE 'Src_Data' TO '" + dir +
                    "Copy.MDF', MOVE 'Src_log' TO '" + dir + "Copy.LDF'")
                  .firstError(),
              "");
    Recorded after = h.run("select * from Copy.dbo.T order by id");
    EXPECT_EQ(after.events, before.events);
    Recorded files = h.run("select rtrim(filename) from master.dbo.sysaltfiles where dbid = db_id('Copy') order by fileid");
    EXPECT_EQ(files.rows(), (std::vector<std::string>{dir + "Copy.MDF", dir + "Copy.LDF"}));
}

TEST_F(DatabaseStatements, APlainRestoreOfAnAppendedFileGivesTheFirstSet) {
    ASSERT_EQ(h.run(createText("Src", dir)).firstError(), "");
    ASSERT_EQ(h.run("create table Src.dbo.T (v int); insert into Src.dbo.T values (1)").firstError(), "");
    const std::string media = dir + "two.bqz";
    Recorded first = h.run("BACKUP DATABASE Src TO DISK = '" + media + "'");
    ASSERT_EQ(first.firstError(), "");
    EXPECT_NE(first.messages[0].text.find("' on file 1."), std::string::npos);
    ASSERT_EQ(h.run("insert into Src.dbo.T values (2)").firstError(), "");
    Recorded second = h.run("BACKUP DATABASE Src TO DISK = '" + media + "'");
    EXPECT_NE(second.messages[0].text.find("' on file 2."), std::string::npos);

    const std::string moves = " WITH MOVE 'Src_Data' TO '" + dir + "R.MDF', MOVE 'Src_log' TO '" + dir + "R.LDF'";
    ASSERT_EQ(h.run("RESTORE DATABASE R FROM DISK = '" + media + "'" + moves).firstError(), "");
    EXPECT_EQ(h.run("select count(*) from R.dbo.T").rows(), (std::vector<std::string>{"1"}));
    ASSERT_EQ(h.run("RESTORE DATABASE R FROM DISK = '" + media + "'" + moves + ", REPLACE, FILE = 2").firstError(), "");
    EXPECT_EQ(h.run("select count(*) from R.dbo.T").rows(), (std::vector<std::string>{"2"}));
    EXPECT_EQ(h.run("RESTORE DATABASE R FROM DISK = '" + media + "'" + moves + ", REPLACE, FILE = 3").errors(),
              (std::vector<std::string>{"error 4038/1/16 Cannot find file ID 3 on device '" + media + "'.",
                                        "error 3013/1/16 RESTORE DATABASE is terminating abnormally."}));
}

TEST_F(DatabaseStatements, RestoreRefusalsLeaveTheDatabaseAsItWas) {
    ASSERT_EQ(h.run(createText("Src", dir)).firstError(), "");
    ASSERT_EQ(h.run("create table Src.dbo.T (v int); insert into Src.dbo.T values (7)").firstError(), "");
    const std::string media = dir + "src.bqz";
    ASSERT_EQ(h.run("BACKUP DATABASE Src TO DISK = '" + media + "'").firstError(), "");
    const std::string restore = "RESTORE DATABASE Src FROM DISK = '" + media + "' WITH ";
    const struct {
        std::string options;
        std::vector<int> numbers;
    } cases[] = {
        {"MOVE 'Nope' TO '" + dir + "x'", {3234, 3013}},
        {"REPLACE, MOVE 'Src_Data' TO '" + dir + "same', MOVE 'Src_log' TO '" + dir + "same'", {3176, 3119, 3013}},
        {"MOVE 'Src_Data' TO '" + dir + "a', MOVE 'Src_log' TO '" + dir + "b'", {3159, 3013}},
    };
    for (const auto& c : cases) {
        Recorded r = h.run(restore + c.options);
        std::vector<int> numbers;
        for (const auto& m : r.messages) numbers.push_back(m.number);
        EXPECT_EQ(numbers, c.numbers) << c.options;
    }
    // A damaged backup: the last byte of the data file's content.
    {
        std::fstream f(media, std::ios::in | std::ios::out | std::ios::binary);
        f.seekg(0, std::ios::end);
        const auto size = static_cast<std::streamoff>(f.tellg());
        f.seekg(size - 1 - 4 - 4 - 64);
        char c = 0;
        f.read(&c, 1);
        c = static_cast<char>(c ^ 0x5A);
        f.seekp(size - 1 - 4 - 4 - 64);
        f.write(&c, 1);
    }
    Recorded damaged = h.run(restore + "REPLACE");
    EXPECT_EQ(damaged.errors(), (std::vector<std::string>{"error 3189/1/16 Damage to the backup set was detected.",
                                                         "error 3013/1/16 RESTORE DATABASE is terminating abnormally."}));
    EXPECT_EQ(h.run("select v from Src.dbo.T").rows(), (std::vector<std::string>{"7"}));
}

TEST_F(DatabaseStatements, ABackupIntoAMissingFolderEndsWith3201And3013) {
    ASSERT_EQ(h.run(createText("Src", dir)).firstError(), "");
    const std::string media = dir + "gone/x.bqz";
    EXPECT_EQ(h.run(" Backup Database Src\r\n To Disk = '" + media + "'").errors(),
              (std::vector<std::string>{"error 3201/1/16 Cannot open backup device '" + media +
                                            "'. Operating system error 3(The system cannot find the path specified.).",
                                        "error 3013/1/16 BACKUP DATABASE is terminating abnormally."}));
    EXPECT_EQ(h.run("BACKUP DATABASE Nope TO DISK = '" + dir + "n.bqz'").errors(),
              (std::vector<std::string>{
                  "error 911/1/16 Database 'Nope' does not exist. Make sure that the name is entered correctly.",
                  "error 3013/1/16 BACKUP DATABASE is terminating abnormally."}));
}

}  // namespace
}  // namespace standin::test

namespace standin::test {
namespace {

Recorded runOn(Session& session, const std::string& sql) {
    Recorded out;
    RecordingSink sink(out);
    session.executeBatch(sql, sink);
    return out;
}

// A session that still has the old file open lets go of it only at its next
// statement; closing it then must not take the restored database's log along.
TEST_F(DatabaseStatements, AnOldAttachmentClosingLateLeavesTheRestoredDatabasesWritesAlone) {
    ASSERT_EQ(h.run(createText("X", dir)).firstError(), "");
    ASSERT_EQ(h.run("create table X.dbo.T (v int); insert into X.dbo.T values (1)").firstError(), "");
    const std::string media = dir + "x.bqz";
    ASSERT_EQ(h.run("BACKUP DATABASE X TO DISK = '" + media + "'").firstError(), "");

    auto old = h.openSession();
    ASSERT_EQ(runOn(*old, "select count(*) from X.dbo.T").firstError(), "");  // attaches the old file
    ASSERT_EQ(h.run("RESTORE DATABASE X FROM DISK = '" + media + "' WITH REPLACE").firstError(), "");
    auto writer = h.openSession();
    ASSERT_EQ(runOn(*writer, "insert into X.dbo.T values (2)").firstError(), "");
    ASSERT_EQ(runOn(*old, "select count(*) from master.dbo.sysdatabases").firstError(), "");  // lets go now
    auto reader = h.openSession();
    EXPECT_EQ(runOn(*reader, "select v from X.dbo.T order by v").rows(), (std::vector<std::string>{"1", "2"}));
}

}  // namespace
}  // namespace standin::test
