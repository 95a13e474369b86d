#include "files/ServerMessages.h"

#include "FilesTestSupport.h"

#include <cerrno>

namespace standin::files {
namespace {

struct Expected {
    int number;
    int state;
    int severity;
    std::string text;
};

void expectMessages(const std::vector<ServerMessage>& actual, const std::vector<Expected>& expected,
                    const std::string& label)
{
    ASSERT_EQ(actual.size(), expected.size()) << label;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].number, expected[i].number) << label << " #" << i;
        EXPECT_EQ(actual[i].state, expected[i].state) << label << " #" << i;
        EXPECT_EQ(actual[i].severity, expected[i].severity) << label << " #" << i;
        EXPECT_EQ(actual[i].text, expected[i].text) << label << " #" << i;
    }
}

TEST(ServerMessages, TextsNumbersStatesAndSeverities)
{
    testing::TempFolder folder;
    const std::string missingFolder = (folder / "gone" / "x.MDF").string();
    const std::string file = (folder / "x.MDF").string();
    const struct {
        ServerMessage actual;
        Expected expected;
    } cases[] = {
        {message::databaseDoesNotExist("Nope"),
         {911, 1, 16, "Database 'Nope' does not exist. Make sure that the name is entered correctly."}},
        {message::changedDatabaseContext("master"), {5701, 1, 10, "Changed database context to 'master'."}},
        {message::databaseAlreadyExists("Shop"),
         {1801, 3, 16, "Database 'Shop' already exists. Choose a different database name."}},
        {message::fileAlreadyExists(file),
         {5170, 1, 16,
          "Cannot create file '" + file +
              "' because it already exists. Change the file path or the file name, and retry the operation."}},
        {message::directoryLookupFailed(missingFolder, ENOENT),
         {5133, 1, 16,
          "Directory lookup for the file \"" + missingFolder +
              "\" failed with the operating system error 3(The system cannot find the path specified.)."}},
        {message::createFileFailed(file, EACCES),
         {5123, 1, 16,
          "CREATE FILE encountered operating system error 5(Access is denied.) while attempting to open or create "
          "the physical file '" + file + "'."}},
        {message::cannotDropMissingDatabase("nodb"),
         {3701, 1, 11, "Cannot drop the database 'nodb', because it does not exist or you do not have permission."}},
        {message::cannotDropDatabaseInUse("db"), {3702, 4, 16, "Cannot drop database \"db\" because it is currently in use."}},
        {message::cannotOpenBackupDevice(file, ENOENT, false),
         {3201, 2, 16,
          "Cannot open backup device '" + file + "'. Operating system error 2(The system cannot find the file specified.)."}},
        {message::cannotOpenBackupDevice(missingFolder, ENOENT, true),
         {3201, 1, 16,
          "Cannot open backup device '" + missingFolder +
              "'. Operating system error 3(The system cannot find the path specified.)."}},
        {message::readFailed(file, 0), {3203, 1, 16, "Read on \"" + file + "\" failed: 38(Reached the end of the file.)"}},
        {message::terminatingAbnormally(kRestoreFileList), {3013, 1, 16, "RESTORE FILELIST is terminating abnormally."}},
        {message::exclusiveAccessNotObtained(),
         {3101, 1, 16, "Exclusive access could not be obtained because the database is in use."}},
        {message::logicalFileNotPartOfDatabase("X", "BeforVaviDB"),
         {3234, 2, 16,
          "Logical file 'X' is not part of database 'BeforVaviDB'. Use RESTORE FILELISTONLY to list the logical file "
          "names."}},
        {message::fileClaimedTwice("/p/a.MDF", "Vavi_log", 2, "Vavi_Data", 1),
         {3176, 1, 16,
          "File '/p/a.MDF' is claimed by 'Vavi_log'(2) and 'Vavi_Data'(1). The WITH MOVE clause can be used to "
          "relocate one or more files."}},
        {message::processedPages(123, "DerevEvivEdoriv", "DerevEvivEdoriv_Data", 2),
         {4035, 1, 10, "Processed 123 pages for database 'DerevEvivEdoriv', file 'DerevEvivEdoriv_Data' on file 2."}},
        {message::cannotKillOwnProcess(), {6104, 1, 16, "Cannot use KILL to kill your own process."}},
        {message::notActiveProcess(54), {6106, 2, 16, "Process ID 54 is not an active process ID."}},
    };
    for (const auto& c : cases)
        expectMessages({c.actual}, {c.expected}, c.expected.text);
}

TEST(ServerMessages, TheRateLineHasThreeDecimalsAndNeverDividesByZero)
{
    using std::chrono::milliseconds;
    const struct {
        uint64_t pages;
        std::chrono::nanoseconds elapsed;
        const char* text;
    } cases[] = {
        {360, milliseconds(37), "BACKUP DATABASE successfully processed 360 pages in 0.037 seconds (76.013 MB/sec)."},
        {131072, milliseconds(2500), "BACKUP DATABASE successfully processed 131072 pages in 2.500 seconds (409.600 MB/sec)."},
        {8, std::chrono::nanoseconds(0), "BACKUP DATABASE successfully processed 8 pages in 0.001 seconds (62.500 MB/sec)."},
        {0, milliseconds(1), "BACKUP DATABASE successfully processed 0 pages in 0.001 seconds (0.000 MB/sec)."},
    };
    for (const auto& c : cases)
        expectMessages({message::successfullyProcessed(kBackupDatabase, c.pages, c.elapsed)}, {{3014, 1, 10, c.text}},
                       c.text);
    EXPECT_EQ(pagesOf(0), 0u);
    EXPECT_EQ(pagesOf(1), 1u);
    EXPECT_EQ(pagesOf(8192), 1u);
    EXPECT_EQ(pagesOf(8193), 2u);
}

TEST(ServerMessages, EveryBackupFailureEndsInTerminatingAbnormally)
{
    using Kind = BackupError::Kind;
    const std::string path = "/p/Shop backup.bqz";
    const std::string end = "RESTORE DATABASE is terminating abnormally.";
    const struct {
        BackupError error;
        bool creating;
        const char* statement;
        std::vector<Expected> expected;
    } cases[] = {
        {BackupError(Kind::CannotOpenMedia, path, "", ENOENT), false, kRestoreDatabase,
         {{3201, 2, 16, "Cannot open backup device '" + path + "'. Operating system error 3(The system cannot find the path specified.)."},
          {3013, 1, 16, end}}},
        {BackupError(Kind::CannotOpenMedia, path, "", EACCES), true, kBackupDatabase,
         {{3201, 1, 16, "Cannot open backup device '" + path + "'. Operating system error 5(Access is denied.)."},
          {3013, 1, 16, "BACKUP DATABASE is terminating abnormally."}}},
        {BackupError(Kind::NotBackupMedia, path, ""), false, kRestoreFileList,
         {{3241, 1, 16, "The media family on device '" + path + "' is incorrectly formed. SQL Server cannot process this media family."},
          {3013, 1, 16, "RESTORE FILELIST is terminating abnormally."}}},
        {BackupError(Kind::Damaged, path, ""), false, kRestoreDatabase,
         {{3241, 1, 16, "The media family on device '" + path + "' is incorrectly formed. SQL Server cannot process this media family."},
          {3013, 1, 16, end}}},
        {BackupError(Kind::ContentDamaged, path, ""), false, kRestoreDatabase,
         {{3189, 1, 16, "Damage to the backup set was detected."}, {3013, 1, 16, end}}},
        {BackupError(Kind::Truncated, path, ""), false, kRestoreDatabase,
         {{3203, 1, 16, "Read on \"" + path + "\" failed: 38(Reached the end of the file.)"}, {3013, 1, 16, end}}},
        {BackupError(Kind::NoSuchSet, path, "", 0, 3), false, kRestoreDatabase,
         {{4038, 1, 16, "Cannot find file ID 3 on device '" + path + "'."}, {3013, 1, 16, end}}},
        {BackupError(Kind::CannotWriteMedia, path, "", ENOSPC), true, kBackupDatabase,
         {{3202, 1, 16, "Write on \"" + path + "\" failed: 112(There is not enough space on the disk.)"},
          {3013, 1, 16, "BACKUP DATABASE is terminating abnormally."}}},
    };
    for (const auto& c : cases)
        expectMessages(backupFailureMessages(c.error, c.statement, c.creating), c.expected, c.expected[0].text);
}

}  // namespace
}  // namespace standin::files
