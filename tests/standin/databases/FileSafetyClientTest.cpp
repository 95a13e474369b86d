// The stand-in's files through a real client: a live database file is never
// overwritten whatever path reaches it, --file-root confines every file the
// server touches, a crash at any step of CREATE, DROP, BACKUP or RESTORE
// leaves no orphaned or half-made file after the next start, and a full disk
// is reported in SQL Server's words.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "OdbcConnection.h"
#include "StandinProcess.h"

namespace standin::fixture {
namespace {

namespace fs = std::filesystem;

fs::path freshFolder(const std::string& stem)
{
    std::string pattern = (fs::temp_directory_path() / (stem + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

std::string trimmed(const std::string& s)
{
    const size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? "" : s.substr(0, end + 1);
}

bool mentions(const Result& r, const std::string& fragment)
{
    return std::any_of(r.diagnostics.begin(), r.diagnostics.end(),
                       [&](const Diagnostic& d) { return d.text.find(fragment) != std::string::npos; });
}

// A server on `data`, started again on the same folder as often as a test needs.
class Server {
public:
    Server(const fs::path& data, std::vector<std::string> extra, const std::string& crashAt = "")
    {
        StandinOptions options;
        options.extraArguments = {"--data", data.string()};
        options.extraArguments.insert(options.extraArguments.end(), extra.begin(), extra.end());
        // The server inherits the environment when it starts.
        if (!crashAt.empty())
            ::setenv("STANDIN_CRASH_AT", crashAt.c_str(), 1);
        process = std::make_unique<StandinProcess>(options);
        ::unsetenv("STANDIN_CRASH_AT");
        client = std::make_unique<OdbcConnection>(process->odbcConnectionString());
    }
    Result run(const std::string& sql) { return client->run(sql); }
    std::unique_ptr<StandinProcess> process;
    std::unique_ptr<OdbcConnection> client;
};

class FileSafety : public ::testing::Test {
protected:
    void SetUp() override
    {
        top = freshFolder("standin-file-safety");
        data = top / "data";
        program = top / "program";
        outside = top / "outside";
        for (const auto& f : {data, program, outside})
            fs::create_directories(f);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(top, ec);
    }
    std::vector<std::string> roots() const { return {"--file-root", program.string()}; }
    // Vavi with one table of `rows` rows, backed up to program/Vavi.bqz.
    void makeVavi(Server& server, int rows = 3)
    {
        std::string sql = "create database Vavi; create table Vavi.dbo.Kala (Id int not null, Name nvarchar(20) null);";
        for (int i = 1; i <= rows; ++i)
            sql += "insert into Vavi.dbo.Kala values (" + std::to_string(i) + ", N'کالا');";
        sql += "BACKUP DATABASE Vavi TO DISK = '" + (program / "Vavi.bqz").string() + "' WITH INIT";
        Result made = server.run(sql);
        ASSERT_TRUE(made.ok()) << made.describe();
    }
    std::string single(Server& server, const std::string& sql)
    {
        Result r = server.run(sql);
        if (!r.ok() || r.rows.size() != 1 || r.rows[0].size() != 1)
            return "failed: " + r.describe();
        return trimmed(r.rows[0][0]);
    }
    fs::path top, data, program, outside;
};

TEST_F(FileSafety, NoPathReachesALiveDatabaseFileToOverwriteIt)
{
    std::string vaviData;
    {
        Server server(data, {});
        makeVavi(server);
        vaviData = single(server, "select rtrim(filename) from master.dbo.sysaltfiles where name = 'Vavi'");
        fs::create_symlink(data / "master.mdf", program / "master-link.mdf");
        fs::create_symlink(vaviData, program / "vavi-link.mdf");
        fs::create_directory_symlink(data, program / "data-link");

        const std::vector<std::string> targets = {
            (program / "master-link.mdf").string(),
            (program / "vavi-link.mdf").string(),
            (program / "data-link" / "master.mdf").string(),
            (data / "." / "master.mdf").string(),
            (data / "master.mdf-wal").string(),
            (program / "data-link" / fs::path(vaviData).filename()).string(),
        };
        for (const std::string& target : targets) {
            Result r = server.run("RESTORE DATABASE Other FROM DISK = '" + (program / "Vavi.bqz").string() +
                                  "' WITH REPLACE, MOVE 'Vavi' TO '" + target + "', MOVE 'Vavi_log' TO '" +
                                  (program / "Other.ldf").string() + "'");
            EXPECT_EQ(r.numbers(), (std::vector<SQLINTEGER>{1834, 3156, 3119, 3013})) << target << "\n" << r.describe();
        }
        for (const std::string& target : targets) {
            Result r = server.run("BACKUP DATABASE Vavi TO DISK = '" + target + "' WITH INIT");
            EXPECT_EQ(r.numbers(), (std::vector<SQLINTEGER>{3201, 3013})) << target << "\n" << r.describe();
            EXPECT_TRUE(mentions(r, "Operating system error 32(The process cannot access the file because it is "
                                    "being used by another process.)."))
                << r.describe();
        }
        // Nor may a new database take a name SQLite keeps beside a live file.
        Result beside = server.run("CREATE DATABASE Beside ON (NAME = Beside, FILENAME = '" + vaviData +
                                   "-journal') LOG ON (NAME = Beside_log, FILENAME = '" +
                                   (program / "Beside.ldf").string() + "')");
        EXPECT_EQ(beside.numbers(), (std::vector<SQLINTEGER>{5170, 1802})) << beside.describe();
        // Nor the backup file the restore reads.
        Result ontoMedia = server.run("RESTORE DATABASE Other FROM DISK = '" + (program / "Vavi.bqz").string() +
                                      "' WITH MOVE 'Vavi' TO '" + (program / "." / "Vavi.bqz").string() +
                                      "', MOVE 'Vavi_log' TO '" + (program / "Other.ldf").string() + "'");
        EXPECT_EQ(ontoMedia.numbers(), (std::vector<SQLINTEGER>{3156, 3119, 3013})) << ontoMedia.describe();
        EXPECT_EQ(single(server, "select count(*) from Vavi.dbo.Kala"), "3");
    }
    Server again(data, {});
    EXPECT_EQ(single(again, "select count(*) from master.dbo.sysdatabases where name = 'Vavi'"), "1");
    EXPECT_EQ(single(again, "select count(*) from Vavi.dbo.Kala"), "3");
}

TEST_F(FileSafety, FileRootsConfineEveryFileTheServerCreatesOpensOrDeletes)
{
    Server server(data, roots());
    makeVavi(server);
    fs::copy_file(program / "Vavi.bqz", outside / "Vavi.bqz");
    fs::create_directory_symlink(outside, program / "escape");
    const std::string out = outside.string() + "/";
    const std::string in = program.string() + "/";
    struct Case {
        std::string sql;
        std::vector<SQLINTEGER> numbers;
    };
    const std::vector<Case> cases = {
        {"BACKUP DATABASE Vavi TO DISK = '" + out + "x.bqz'", {3201, 3013}},
        {"BACKUP DATABASE Vavi TO DISK = '" + in + "escape/x.bqz' WITH INIT", {3201, 3013}},
        {"BACKUP DATABASE Vavi TO DISK = '../outside/x.bqz'", {3201, 3013}},
        {"RESTORE FILELISTONLY FROM DISK = '" + out + "Vavi.bqz'", {3201, 3013}},
        {"RESTORE DATABASE X FROM DISK = '" + out + "Vavi.bqz'", {3201, 3013}},
        {"RESTORE DATABASE X FROM DISK = '" + in + "Vavi.bqz' WITH MOVE 'Vavi' TO '" + out +
             "x.mdf', MOVE 'Vavi_log' TO '" + in + "x.ldf'",
         {5133, 3156, 3119, 3013}},
        {"CREATE DATABASE Y ON (NAME = Y, FILENAME = '" + in + "escape/y.mdf') LOG ON (NAME = Y_log, FILENAME = '" +
             in + "y.ldf')",
         {5133, 1802}},
    };
    for (const Case& c : cases) {
        Result r = server.run(c.sql);
        EXPECT_EQ(r.numbers(), c.numbers) << c.sql << "\n" << r.describe();
        EXPECT_TRUE(mentions(r, "5(Access is denied.)")) << r.describe();
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(outside))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, (std::vector<std::string>{"Vavi.bqz"}));

    // Inside the roots all goes on; a relative path lands in the data directory.
    Result inside = server.run("BACKUP DATABASE Vavi TO DISK = 'relative.bqz';"
                               "RESTORE DATABASE X FROM DISK = '" + in + "Vavi.bqz' WITH MOVE 'Vavi' TO '" + in +
                               "x.mdf', MOVE 'Vavi_log' TO 'x.ldf'");
    EXPECT_TRUE(inside.ok()) << inside.describe();
    EXPECT_TRUE(fs::exists(data / "relative.bqz"));
    EXPECT_EQ(single(server, "select rtrim(filename) from master.dbo.sysaltfiles where name = 'Vavi_log' and dbid = "
                             "db_id('X')"),
              (data / "x.ldf").string());
    EXPECT_EQ(single(server, "select count(*) from X.dbo.Kala"), "3");
}

TEST_F(FileSafety, ABackupRunsBesideAWriterInItsTransactionAndHoldsTheStateCommittedAtItsStart)
{
    Server server(data, {});
    makeVavi(server);
    OdbcConnection writer(server.process->odbcConnectionString());
    ASSERT_TRUE(writer.connected());
    // The writer's transaction holds SQLite's write lock on Vavi throughout the backup.
    Result open = writer.run("BEGIN TRANSACTION; insert into Vavi.dbo.Kala values (10, N'uncommitted')");
    ASSERT_TRUE(open.ok()) << open.describe();
    const std::string media = (program / "Online.bqz").string();
    Result backup = server.run("BACKUP DATABASE Vavi TO DISK = '" + media + "'");
    EXPECT_EQ(backup.numbers(), (std::vector<SQLINTEGER>{4035, 4035, 3014})) << backup.describe();
    Result commit = writer.run("insert into Vavi.dbo.Kala values (11, N'later'); COMMIT");
    ASSERT_TRUE(commit.ok()) << commit.describe();

    Result restore = server.run("RESTORE DATABASE Copy FROM DISK = '" + media + "' WITH MOVE 'Vavi' TO '" +
                                (program / "Copy.mdf").string() + "', MOVE 'Vavi_log' TO '" +
                                (program / "Copy.ldf").string() + "'");
    ASSERT_TRUE(restore.ok()) << restore.describe();
    EXPECT_EQ(single(server, "select count(*) from Copy.dbo.Kala"), "3");
    EXPECT_EQ(single(server, "select count(*) from Vavi.dbo.Kala"), "5");
}

// Every file of the data and program folders, by name.
std::set<std::string> filesIn(const std::vector<fs::path>& folders)
{
    std::set<std::string> out;
    for (const auto& folder : folders)
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.is_regular_file())
                out.insert(entry.path().string());
    return out;
}

TEST_F(FileSafety, ACrashAtAnyStepOfTheFileWorkLeavesNoOrphanAndNoHalfMadeDatabaseAfterTheNextStart)
{
    const std::string in = program.string() + "/";
    const std::string create = "CREATE DATABASE Extra ON (NAME = Extra, FILENAME = '" + in +
                               "Extra.mdf') LOG ON (NAME = Extra_log, FILENAME = '" + in + "Extra.ldf')";
    const std::string restore = "RESTORE DATABASE Copy FROM DISK = '" + in + "Vavi.bqz' WITH MOVE 'Vavi' TO '" + in +
                                "Copy.mdf', MOVE 'Vavi_log' TO '" + in + "Copy.ldf'";
    const std::string restoreOver = "RESTORE DATABASE Vavi FROM DISK = '" + in + "Vavi.bqz' WITH REPLACE";
    const std::string backup = "BACKUP DATABASE Vavi TO DISK = '" + in + "Second.bqz'";
    struct Case {
        std::string point;
        std::string statement;
        std::string database;  // whose rows are counted afterwards
    };
    const std::vector<Case> cases = {
        {"create-intent-recorded", create, "Extra"},
        {"create-files-made", create, "Extra"},
        {"drop-intent-recorded", "DROP DATABASE Vavi", "Vavi"},
        {"drop-catalogue-changed", "DROP DATABASE Vavi", "Vavi"},
        {"drop-file-removed", "DROP DATABASE Vavi", "Vavi"},
        {"restore-staging", restore, "Copy"},
        {"restore-staged", restore, "Copy"},
        {"restore-decided", restore, "Copy"},
        {"restore-file-moved", restore, "Copy"},
        {"restore-files-moved", restore, "Copy"},
        {"restore-catalogue-changed", restore, "Copy"},
        {"restore-staged", restoreOver, "Vavi"},
        {"restore-file-moved", restoreOver, "Vavi"},
        {"restore-files-moved", restoreOver, "Vavi"},
        {"backup-writing", backup, "Vavi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point + ": " + c.statement);
        for (const auto& f : {data, program}) {
            fs::remove_all(f);
            fs::create_directories(f);
        }
        {
            Server first(data, roots());
            makeVavi(first);
            // A row after the backup tells a restored Vavi from the old one.
            ASSERT_TRUE(first.run("insert into Vavi.dbo.Kala values (4, N'x')").ok());
        }
        {
            Server crashing(data, roots(), c.point);
            Result r = crashing.run(c.statement);
            EXPECT_FALSE(r.ok()) << "the server was to die at " << c.point;
            EXPECT_EQ(crashing.process->stop(), 128 + SIGKILL);
        }
        Server after(data, roots());
        // Every data and log file on the disk belongs to a database, and every
        // file a database lists is there.
        Result listed = after.run("select rtrim(filename) from master.dbo.sysaltfiles");
        ASSERT_TRUE(listed.ok()) << listed.describe();
        std::set<std::string> catalogue;
        for (const auto& row : listed.rows)
            catalogue.insert(trimmed(row[0]));
        for (const std::string& file : catalogue)
            EXPECT_TRUE(fs::exists(file)) << file << " is listed but missing";
        for (const std::string& file : filesIn({data, program})) {
            const std::string ext = fs::path(file).extension().string();
            if (ext == ".mdf" || ext == ".ldf") {
                EXPECT_TRUE(catalogue.count(file)) << file << " is an orphan";
            }
            EXPECT_EQ(file.find(".tmp-"), std::string::npos) << file << " is a stray temporary file";
        }
        EXPECT_TRUE(fs::is_empty(data / "intents"));

        // The database is whole or absent, and the statement can be made again.
        const bool present =
            single(after, "select count(*) from master.dbo.sysdatabases where name = '" + c.database + "'") == "1";
        const std::string rows = present && c.statement != create ? single(after, "select count(*) from " + c.database + ".dbo.Kala") : "";
        if (c.statement == create) {
            EXPECT_FALSE(present) << "the catalogue never took Extra before the crash";
        } else if (c.statement == restore) {
            EXPECT_TRUE(!present || rows == "3") << rows;
            if (present) {
                ASSERT_TRUE(after.run("DROP DATABASE Copy").ok());
            }
        } else if (c.statement == restoreOver) {
            EXPECT_TRUE(present && (rows == "3" || rows == "4")) << rows;
        } else if (c.point.rfind("drop", 0) == 0) {
            EXPECT_TRUE(!present || rows == "4") << rows;
            if (present) {
                ASSERT_TRUE(after.run("DROP DATABASE Vavi").ok());
            }
            Result again = after.run("CREATE DATABASE Vavi");
            EXPECT_TRUE(again.ok()) << again.describe();
            continue;
        } else {
            EXPECT_EQ(rows, "4");
        }
        Result again = after.run(c.statement);
        EXPECT_TRUE(again.ok()) << again.describe();
    }
}

// A small tmpfs, mounted for the test and gone after it.
class SmallDisk {
public:
    explicit SmallDisk(const fs::path& at) : at_(at)
    {
        fs::create_directories(at);
        mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=4m") == 0;
    }
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    // Writes a file until the disk is full.
    void fill(const fs::path& file)
    {
        std::ofstream out(file, std::ios::binary);
        const std::string block(64 * 1024, 'z');
        while (out.write(block.data(), static_cast<std::streamsize>(block.size())))
            out.flush();
    }

private:
    fs::path at_;
    bool mounted_ = false;
};

TEST_F(FileSafety, AFullDiskDuringBackupOrRestoreIsReportedAsSqlServerReportsIt)
{
    SmallDisk disk(top / "small");
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const fs::path small = top / "small";
    fs::create_directories(small / "data");
    {
        Server server(small / "data", {});
        Result made = server.run("create database Big; create table Big.dbo.T (v nchar(4000));"
                                 "insert into Big.dbo.T values (N'a');"
                                 "BACKUP DATABASE Big TO DISK = '" + (top / "Big.bqz").string() + "'");
        ASSERT_TRUE(made.ok()) << made.describe();
        // Rows that wait in the database's write-ahead log, as after any batch.
        for (int i = 0; i < 8; ++i)
            ASSERT_TRUE(server.run("insert into Big.dbo.T select v from Big.dbo.T").ok());
        disk.fill(small / "filler");

        const std::string noSpace = "112(There is not enough space on the disk.)";
        Result backup = server.run("BACKUP DATABASE Big TO DISK = '" + (small / "Big.bqz").string() + "'");
        EXPECT_EQ(backup.numbers(), (std::vector<SQLINTEGER>{3202, 3013})) << backup.describe();
        EXPECT_TRUE(mentions(backup, noSpace)) << backup.describe();
        EXPECT_TRUE(mentions(backup, "BACKUP DATABASE is terminating abnormally.")) << backup.describe();

        Result restore = server.run("RESTORE DATABASE Copy FROM DISK = '" + (top / "Big.bqz").string() +
                                    "' WITH MOVE 'Big' TO '" + (small / "Copy.mdf").string() +
                                    "', MOVE 'Big_log' TO '" + (small / "Copy.ldf").string() + "'");
        EXPECT_EQ(restore.numbers(), (std::vector<SQLINTEGER>{3202, 3013})) << restore.describe();
        EXPECT_TRUE(mentions(restore, noSpace)) << restore.describe();

        fs::remove(small / "filler");
        Result later = server.run("BACKUP DATABASE Big TO DISK = '" + (small / "Big.bqz").string() + "'");
        EXPECT_TRUE(later.ok()) << later.describe();
        for (const std::string& file : filesIn({small}))
            EXPECT_EQ(file.find(".tmp-"), std::string::npos) << file;
        EXPECT_EQ(single(server, "select count(*) from Big.dbo.T"), "256");
    }
}

}  // namespace
}  // namespace standin::fixture
