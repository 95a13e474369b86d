/*
 * Tests the backup, file-list and restore calls against real files in a temporary folder, checking
 * their outcomes and server message lists word for word. The fixture builds a data file with
 * SQLite and an empty log file for a two-file database record. Each test starts with a backup, and
 * most then read the media back with listBackupFiles or BackupMedia::open, or restore it to new
 * paths with restoreFiles. A stepping stopwatch fixes the elapsed time, so the timing text in
 * success messages is exact. Later tests add WAL writers and readers to check what a backup
 * captures while other connections work.
 */
#include "files/BackupOperations.h"
#include "files/ServerMessages.h"

#include "FilesTestSupport.h"
#include "SqliteTestDatabase.h"

#include <cerrno>
#include <system_error>

namespace standin::files {
namespace {

using testing::readBytes;
using testing::writeBytes;

// Each reading is 37 ms after the one before.
Stopwatch steppingStopwatch()
{
    // The reading lives behind a shared pointer, so every copy of the returned Stopwatch advances
    // the same clock. It starts at the clock's zero, so the first reading is 37 ms and the second
    // is 74 ms.
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    return [now] {
        *now += std::chrono::milliseconds(37);
        return *now;
    };
}

// A SQLite file's bytes without the header fields that count writes (the
// change counter and the version it is valid for): a backup copies the pages
// through SQLite, which counts the copy's own write there.
std::vector<uint8_t> pagesOfDatabase(const std::string& path)
{
    std::vector<uint8_t> bytes = readBytes(path);
    // The size check lets a short or empty file through unchanged instead of writing past its end.
    for (std::size_t at : {24, 25, 26, 27, 92, 93, 94, 95})
        if (at < bytes.size())
            bytes[at] = 0;
    return bytes;
}

// Joins each message's number and text, so a whole message list compares in one assertion;
// severity and state are checked separately where they matter.
std::vector<std::string> texts(const std::vector<ServerMessage>& messages)
{
    std::vector<std::string> out;
    for (const auto& m : messages)
        out.push_back(std::to_string(m.number) + " " + m.text);
    return out;
}

// Gives every test database id 5 with a data file and a log file in a fresh temporary folder.
class BackupOperations : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.dbid = 5;
        db.name = "DerevEvivEdoriv";
        // The file ids are 1 and 2, and the sizes start at 0; the messages name files by their
        // logical names ("DerevEvivEdoriv_Data", "DerevEvivEdoriv_log").
        db.files = {{1, "DerevEvivEdoriv_Data", FileType::Data, (folder / "DerevEvivEdoriv_Data.MDF").string(), 0},
                    {2, "DerevEvivEdoriv_log", FileType::Log, (folder / "DerevEvivEdoriv_Log.LDF").string(), 0}};
        testing::SqliteTestDatabase data(db.files[0].physicalPath);
        // The page size must be set before the first table is created to take effect. A 10000-byte
        // blob spreads over several 4 KB pages, so the data file has more than one SQL Server
        // page.
        data.exec("PRAGMA page_size = 4096; CREATE TABLE t (x BLOB); INSERT INTO t VALUES (randomblob(10000))");
        // createLogFile refuses a file that already exists, as TheLogFileIsCreatedOnlyWhereNoneIs
        // checks, so each test gets a freshly created log.
        createLogFile(db.files[1].physicalPath);
    }
    // SQL Server's page count of a file as it is on the disk now.
    std::string pages(std::size_t file) const
    {
        // The argument is an index into db.files, not the file id: 0 is the data file.
        return std::to_string(pagesOf(std::filesystem::file_size(db.files[file].physicalPath)));
    }
    // Sums the pages of both files, which is the total a success message reports.
    std::string totalPages() const
    {
        return std::to_string(pagesOf(std::filesystem::file_size(db.files[0].physicalPath)) +
                              pagesOf(std::filesystem::file_size(db.files[1].physicalPath)));
    }

    testing::TempFolder folder;
    DatabaseRecord db;
    // A fixed microsecond count, so a backup made in a test does not depend on the wall clock.
    const Timestamp now = Timestamp(std::chrono::microseconds(1'765'541'400'000'000));
};

TEST_F(BackupOperations, TheClosingBackupWritesAFileWhoseNameHoldsABlankAndAppendsTheNextSet)
{
    const std::string media = (folder / "04-09-21 _1210.bqz").string();
    // Only one stopwatch is passed per call, and its readings 37 ms apart give the "0.037
    // seconds". The rate is 3 pages × 8192 bytes = 24576 bytes = 0.0234375 MB, and 0.0234375 /
    // 0.037 ≈ 0.633 MB/sec.
    const Outcome first = backUpDatabase(db, media, BackupWriteMode::Append, now, steppingStopwatch());
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(pages(0), "2") << "a 4 KB page for the schema and three for the row make two of 8 KB";
    EXPECT_EQ(texts(first.messages),
              (std::vector<std::string>{
                  "4035 Processed 2 pages for database 'DerevEvivEdoriv', file 'DerevEvivEdoriv_Data' on file 1.",
                  "4035 Processed 1 pages for database 'DerevEvivEdoriv', file 'DerevEvivEdoriv_log' on file 1.",
                  "3014 BACKUP DATABASE successfully processed 3 pages in 0.037 seconds (0.633 MB/sec)."}));
    // Severity 10 marks every progress and success message as informational.
    for (const ServerMessage& m : first.messages)
        EXPECT_EQ(m.severity, 10);

    // Appending to the same media numbers the new set 2, which shows in "on file 2", and it keeps
    // the first set.
    const Outcome second = backUpDatabase(db, media, BackupWriteMode::Append, now, steppingStopwatch());
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(second.messages[0].text,
              "Processed 2 pages for database 'DerevEvivEdoriv', file 'DerevEvivEdoriv_Data' on file 2.");
    EXPECT_EQ(BackupMedia::open(media).sets().size(), 2u);
}

TEST_F(BackupOperations, ABackupThatCannotBeWrittenSays3201Then3013)
{
    // The folder does not exist, which gives operating system error 3 with state 1; a missing file
    // in an existing folder gives error 2 with state 2 below.
    const std::string media = (folder / "no such folder" / "x.bqz").string();
    const Outcome outcome = backUpDatabase(db, media, BackupWriteMode::Append, now, steppingStopwatch());
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(texts(outcome.messages),
              (std::vector<std::string>{"3201 Cannot open backup device '" + media +
                                            "'. Operating system error 3(The system cannot find the path specified.).",
                                        "3013 BACKUP DATABASE is terminating abnormally."}));
    EXPECT_EQ(outcome.messages[0].state, 1);
}

TEST_F(BackupOperations, FileListOfMissingForeignAndGoodFiles)
{
    const std::string media = (folder / "BackupVavi.bqz").string();
    const FileListOutcome missing = listBackupFiles(media, 1);
    EXPECT_FALSE(missing.rows);
    EXPECT_EQ(texts(missing.messages),
              (std::vector<std::string>{"3201 Cannot open backup device '" + media +
                                            "'. Operating system error 2(The system cannot find the file specified.).",
                                        "3013 RESTORE FILELIST is terminating abnormally."}));
    EXPECT_EQ(missing.messages[0].state, 2);

    // Bytes that are not a media family turn the open error into 3241 instead of 3201.
    writeBytes(media, {'M', 'Z', 0x90, 0});
    EXPECT_EQ(texts(listBackupFiles(media, 1).messages),
              (std::vector<std::string>{"3241 The media family on device '" + media +
                                            "' is incorrectly formed. SQL Server cannot process this media family.",
                                        "3013 RESTORE FILELIST is terminating abnormally."}));

    // Replace writes over the foreign bytes and leaves exactly one set.
    ASSERT_TRUE(backUpDatabase(db, media, BackupWriteMode::Replace, now, steppingStopwatch()).ok);
    const FileListOutcome good = listBackupFiles(media, 1);
    ASSERT_TRUE(good.rows);
    ASSERT_EQ(good.rows->rows.size(), 2u);
    EXPECT_EQ(std::get<std::string>(good.rows->rows[0][0]), "DerevEvivEdoriv_Data");
    EXPECT_EQ(std::get<std::string>(good.rows->rows[1][0]), "DerevEvivEdoriv_log");
    // The second argument selects a set, and set 2 does not exist after a Replace, so the list
    // fails with 4038 and the abnormal-termination message.
    EXPECT_EQ(texts(listBackupFiles(media, 2).messages),
              (std::vector<std::string>{"4038 Cannot find file ID 2 on device '" + media + "'.",
                                        "3013 RESTORE FILELIST is terminating abnormally."}));
}

TEST_F(BackupOperations, RestoreMovesTheFilesAndADamagedSetLeavesTheTargetsAsTheyWere)
{
    const std::string media = (folder / "BackupVavi.bqz").string();
    ASSERT_TRUE(backUpDatabase(db, media, BackupWriteMode::Replace, now, steppingStopwatch()).ok);
    // Taken after the backup, so SQLite's own write counters are masked and only the page contents
    // are compared after the restore.
    const std::vector<uint8_t> data = pagesOfDatabase(db.files[0].physicalPath);

    RestorePlan plan;
    plan.files = db.files;
    plan.files[0].physicalPath = (folder / "BeforVaviDB_Data.MDF").string();
    plan.files[1].physicalPath = (folder / "BeforVaviDB_Log.LDF").string();
    {
        const BackupMedia opened = BackupMedia::open(media);
        // The messages carry the new database name with the file names from the backup set, and
        // the counts match the backup: 2 + 1 = 3 pages.
        const Outcome outcome = restoreFiles(opened, 1, plan, "BeforVaviDB", steppingStopwatch());
        ASSERT_TRUE(outcome.ok);
        EXPECT_EQ(texts(outcome.messages),
                  (std::vector<std::string>{
                      "4035 Processed 2 pages for database 'BeforVaviDB', file 'DerevEvivEdoriv_Data' on file 1.",
                      "4035 Processed 1 pages for database 'BeforVaviDB', file 'DerevEvivEdoriv_log' on file 1.",
                      "3014 RESTORE DATABASE successfully processed 3 pages in 0.037 seconds (0.633 MB/sec)."}));
        EXPECT_EQ(pagesOfDatabase(plan.files[0].physicalPath), data);
    }

    // Damage the last content byte of the data file's copy in the backup.
    std::vector<uint8_t> bytes = readBytes(media);
    const BackupFileInfo dataInfo = BackupMedia::open(media).set(1).files[0];
    // XOR with 0xFF flips all eight bits, so the damaged byte always differs from the original.
    bytes[dataInfo.contentOffset + dataInfo.size - 1] ^= 0xFF;
    writeBytes(media, bytes);
    // Known contents in the target let the test prove that the failed restore left the file
    // untouched.
    writeBytes(plan.files[0].physicalPath, {1, 2, 3});
    const BackupMedia damaged = BackupMedia::open(media);
    const Outcome outcome = restoreFiles(damaged, 1, plan, "BeforVaviDB", steppingStopwatch());
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(texts(outcome.messages), (std::vector<std::string>{"3189 Damage to the backup set was detected.",
                                                                 "3013 RESTORE DATABASE is terminating abnormally."}));
    EXPECT_EQ(readBytes(plan.files[0].physicalPath), (std::vector<uint8_t>{1, 2, 3}));

    RestorePlan refused;
    // A plan with a refusal but no files; the test expects exactly two messages back.
    refused.refusal = {message::exclusiveAccessNotObtained(), message::terminatingAbnormally(kRestoreDatabase)};
    EXPECT_EQ(restoreFiles(damaged, 1, refused, "BeforVaviDB", steppingStopwatch()).messages.size(), 2u);
}

TEST_F(BackupOperations, CommitsStillInTheWriteAheadLogAreBackedUpAndAStaleLogIsNotAppliedAfterRestore)
{
    const std::string media = (folder / "live.bqz").string();
    {
        testing::SqliteTestDatabase writer(db.files[0].physicalPath);
        // With automatic checkpoints off, all 100 inserts stay in the -wal file, so the backup
        // must read through SQLite to include them.
        writer.exec("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; CREATE TABLE u (v INTEGER)");
        for (int i = 0; i < 100; ++i)
            writer.exec("INSERT INTO u VALUES (" + std::to_string(i) + ")");
        // A reader stays connected throughout, as another session would.
        testing::SqliteTestDatabase reader(db.files[0].physicalPath);
        EXPECT_EQ(reader.count("SELECT count(*) FROM u"), 100);
        ASSERT_GT(std::filesystem::file_size(db.files[0].physicalPath + "-wal"), 0u) << "the rows wait in the log";
        ASSERT_TRUE(backUpDatabase(db, media, BackupWriteMode::Replace, now, steppingStopwatch()).ok);
        // A row committed after the backup must not appear in the restored copy, where the count
        // stays 100.
        writer.exec("INSERT INTO u VALUES (1000)");  // writers go on after the backup
    }

    // The target holds another database whose log has not been checkpointed.
    RestorePlan plan;
    plan.files = db.files;
    plan.files[0].physicalPath = (folder / "target.MDF").string();
    plan.files[1].physicalPath = (folder / "target.LDF").string();
    // The target already holds a different database whose uncommitted-to-file row (-1) sits in its
    // own -wal.
    testing::SqliteTestDatabase stale(plan.files[0].physicalPath);
    stale.exec("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; CREATE TABLE u (v INTEGER);"
               "INSERT INTO u VALUES (-1)");
    stale.closeKeepingLog();
    ASSERT_GT(std::filesystem::file_size(plan.files[0].physicalPath + "-wal"), 0u);

    const BackupMedia opened = BackupMedia::open(media);
    ASSERT_TRUE(restoreFiles(opened, 1, plan, "BeforVaviDB", steppingStopwatch()).ok);
    // The restore removes the target's old log, so SQLite cannot replay its -1 row on top of the
    // restored pages.
    EXPECT_FALSE(std::filesystem::exists(plan.files[0].physicalPath + "-wal"));
    testing::SqliteTestDatabase restored(plan.files[0].physicalPath);
    EXPECT_EQ(restored.count("SELECT count(*) FROM u"), 100);
    EXPECT_EQ(restored.count("SELECT count(*) FROM u WHERE v < 0"), 0);
    // The table from SetUp comes through together with the WAL table.
    EXPECT_EQ(restored.count("SELECT count(*) FROM t"), 1);
}

TEST_F(BackupOperations, ADataFileThatIsNotADatabaseIsReported)
{
    // A 100-byte file that SQLite cannot open as a database.
    writeBytes(db.files[0].physicalPath, {'n', 'o', 't', ' ', 'a', ' ', 'd', 'b', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                          0, 0, 0, 0, 0, 0, 0, 0});
    const std::string media = (folder / "x.bqz").string();
    const Outcome outcome = backUpDatabase(db, media, BackupWriteMode::Append, now, steppingStopwatch());
    EXPECT_FALSE(outcome.ok);
    ASSERT_EQ(outcome.messages.size(), 2u);
    EXPECT_EQ(outcome.messages[0].number, 3203);
    EXPECT_EQ(outcome.messages[1].text, "BACKUP DATABASE is terminating abnormally.");
    // A failed backup leaves no media file behind.
    EXPECT_FALSE(std::filesystem::exists(media));

    // With the data file gone, the read fails with operating system error 2, quoted with the
    // file's path.
    std::filesystem::remove(db.files[0].physicalPath);
    const Outcome missing = backUpDatabase(db, media, BackupWriteMode::Append, now, steppingStopwatch());
    EXPECT_EQ(texts(missing.messages),
              (std::vector<std::string>{"3203 Read on \"" + db.files[0].physicalPath +
                                            "\" failed: 2(The system cannot find the file specified.)",
                                        "3013 BACKUP DATABASE is terminating abnormally."}));
}

TEST_F(BackupOperations, TheLogFileIsCreatedOnlyWhereNoneIs)
{
    // Creating the log again must throw, because SetUp already made it.
    try {
        createLogFile(db.files[1].physicalPath);
        ADD_FAILURE() << "an existing log file was overwritten";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EEXIST);
    }
    // The existing log keeps its bytes after the refused create.
    EXPECT_GT(readBytes(db.files[1].physicalPath).size(), 0u);
    // A missing parent folder also throws, rather than creating the folder.
    EXPECT_THROW(createLogFile((folder / "gone" / "x.LDF").string()), std::system_error);
}

}  // namespace
}  // namespace standin::files

namespace standin::files {
namespace {

TEST_F(BackupOperations, ABackupTakesTheCommittedStateAtItsStartWithoutWaitingForAWriterInItsTransaction)
{
    const std::string media = (folder / "online.bqz").string();
    testing::SqliteTestDatabase writer(db.files[0].physicalPath);
    writer.exec("PRAGMA journal_mode = WAL; CREATE TABLE u (v INTEGER); INSERT INTO u VALUES (1), (2)");
    // A writer in the middle of its transaction: the backup neither waits for
    // it nor sees its rows.
    writer.exec("BEGIN IMMEDIATE; INSERT INTO u VALUES (3)");
    const Outcome outcome = backUpDatabase(db, media, BackupWriteMode::Replace, now, steppingStopwatch());
    ASSERT_TRUE(outcome.ok) << ::testing::PrintToString(texts(outcome.messages));
    // Committing after the backup shows that the backup did not hold a lock that blocks this
    // writer.
    writer.exec("INSERT INTO u VALUES (4); COMMIT");

    RestorePlan plan;
    plan.files = db.files;
    plan.files[0].physicalPath = (folder / "copy.MDF").string();
    plan.files[1].physicalPath = (folder / "copy.LDF").string();
    ASSERT_TRUE(restoreFiles(BackupMedia::open(media), 1, plan, "Copy", steppingStopwatch()).ok);
    testing::SqliteTestDatabase restored(plan.files[0].physicalPath);
    // Only rows 1 and 2 were committed when the backup started, so 3 and 4 are absent.
    EXPECT_EQ(restored.count("SELECT count(*) FROM u"), 2);
    EXPECT_EQ(restored.count("SELECT max(v) FROM u"), 2);
    // Any name holding ".tmp-" would be a temporary file from the backup or restore that was not
    // removed.
    for (const std::string& name : folder.names())
        EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name << " is left behind";
}

}  // namespace
}  // namespace standin::files
