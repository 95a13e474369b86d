#include "files/DatabasePlans.h"

#include "FilesTestSupport.h"

#include <cerrno>
#include <set>

namespace standin::files {
namespace {

// A file system of a few folders and files, so that cases need no disk.
struct FakeProbe : PathProbe {
    std::set<std::string> folders{"/prog", "/other"};
    std::set<std::string> files;
    int folderError(const std::string& path) const override
    {
        return folders.count(std::filesystem::path(path).lexically_normal().parent_path().string()) ? 0 : ENOENT;
    }
    bool exists(const std::string& path) const override { return files.count(path) > 0; }
};

DatabaseRecord database(const std::string& name, const std::string& folder)
{
    DatabaseRecord record;
    record.name = name;
    record.files = {{1, name + "_Data", FileType::Data, folder + "/" + name + "_Data.MDF", 8192},
                    {2, name + "_log", FileType::Log, folder + "/" + name + "_Log.LDF", 8192}};
    return record;
}

// The schema backup as it ships: a set of the database Vavi.
BackupSetInfo vaviSet()
{
    BackupSetInfo set;
    set.position = 1;
    set.databaseName = "Vavi";
    set.files = {{"Vavi_Data", FileType::Data, "C:\\Vavi\\Vavi_Data.MDF", 100, 0},
                 {"Vavi_Log", FileType::Log, "C:\\Vavi\\Vavi_Log.LDF", 10, 0}};
    return set;
}

std::vector<int> numbers(const std::vector<ServerMessage>& messages)
{
    std::vector<int> out;
    for (const auto& m : messages)
        out.push_back(m.number);
    return out;
}

TEST(CreateDatabaseChecks, ExistingFilesAndMissingFoldersAreRefusedEachThen1802)
{
    FakeProbe probe;
    probe.files.insert("/prog/A_Log.LDF");
    const struct {
        const char* name;
        std::vector<DatabaseFile> files;
        std::vector<int> numbers;
    } cases[] = {
        {"both free", database("B", "/prog").files, {}},
        {"log exists", {database("A", "/prog").files[0], {2, "A_log", FileType::Log, "/prog/A_Log.LDF", 0}},
         {5170, 1802}},
        {"folder missing and log exists",
         {{1, "A_Data", FileType::Data, "/nowhere/A.MDF", 0}, {2, "A_log", FileType::Log, "/prog/A_Log.LDF", 0}},
         {5133, 5170, 1802}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(numbers(checkNewDatabaseFiles(c.files, probe)), c.numbers) << c.name;
    EXPECT_EQ(checkNewDatabaseFiles({{1, "A_Data", FileType::Data, "/nowhere/A.MDF", 0}}, probe)[0].text,
              "Directory lookup for the file \"/nowhere/A.MDF\" failed with the operating system error 3(The system "
              "cannot find the path specified.).");
}

TEST(RestorePlanning, TheRunsRestoreMovesBothFilesOntoTheCreatedOnes)
{
    FakeProbe probe;
    DatabaseList databases;
    databases.add(database("DerevEvivEdoriv", "/prog"));
    probe.files = {"/prog/DerevEvivEdoriv_Data.MDF", "/prog/DerevEvivEdoriv_Log.LDF"};
    RestoreRequest request{"DerevEvivEdoriv", "/prog/BackupVavi.bqz",
                           {{"Vavi_Data", "/prog/DerevEvivEdoriv_Data.MDF"}, {"Vavi_Log", "/prog/DerevEvivEdoriv_Log.LDF"}},
                           true};
    const RestorePlan plan = planRestore(request, vaviSet(), databases, probe);
    ASSERT_FALSE(plan.refused()) << plan.refusal[0].text;
    ASSERT_EQ(plan.files.size(), 2u);
    EXPECT_EQ(plan.files[0].logicalName, "Vavi_Data");
    EXPECT_EQ(plan.files[0].physicalPath, "/prog/DerevEvivEdoriv_Data.MDF");
    EXPECT_EQ(plan.files[0].fileId, 1);
    EXPECT_EQ(plan.files[1].logicalName, "Vavi_Log");
    EXPECT_EQ(plan.files[1].type, FileType::Log);
    EXPECT_EQ(plan.files[1].physicalPath, "/prog/DerevEvivEdoriv_Log.LDF");
}

TEST(RestorePlanning, RefusalsFollowSqlServersOrderAndEndIn3013)
{
    DatabaseList databases;
    databases.add(database("DerevEvivEdoriv", "/prog"));
    databases.add(database("Stock", "/other"));
    BackupSetInfo oneFile = vaviSet();
    oneFile.files.pop_back();
    const std::vector<MoveClause> runMoves = {{"Vavi_Data", "/prog/DerevEvivEdoriv_Data.MDF"},
                                              {"Vavi_Log", "/prog/DerevEvivEdoriv_Log.LDF"}};
    const struct {
        const char* name;
        RestoreRequest request;
        BackupSetInfo set;
        std::vector<int> numbers;
    } cases[] = {
        {"in use by another session", {"DerevEvivEdoriv", "/b", runMoves, true, true, false}, vaviSet(), {3101, 3013}},
        {"in use by this session", {"DerevEvivEdoriv", "/b", runMoves, true, false, true}, vaviSet(), {3102, 3013}},
        {"in use but missing: nothing to lock",
         {"New", "/b", {{"Vavi_Data", "/prog/a"}, {"Vavi_Log", "/prog/b"}}, true, true, false}, vaviSet(), {}},
        {"a backup with one file", {"DerevEvivEdoriv", "/b", {{"Vavi_Data", "/prog/a"}, {"Vavi_Data", "/prog/b"}}, true},
         oneFile, {3241, 3013}},
        {"unknown logical names", {"DerevEvivEdoriv", "/b", {{"Nope", "/prog/a"}, {"vavi_log", "/prog/b"}, {"X", "/prog/c"}}, true},
         vaviSet(), {3234, 3234, 3013}},
        {"two files on one path",
         {"DerevEvivEdoriv", "/b", {{"Vavi_Data", "/prog/same"}, {"Vavi_Log", "/prog/./same"}}, true}, vaviSet(),
         {3176, 3119, 3013}},
        {"a missing folder", {"DerevEvivEdoriv", "/b", {{"Vavi_Data", "/gone/a"}, {"Vavi_Log", "/prog/b"}}, true},
         vaviSet(), {5133, 3156, 3119, 3013}},
        {"no MOVE: the recorded paths", {"DerevEvivEdoriv", "/b", {}, true}, vaviSet(), {5133, 3156, 5133, 3156, 3119, 3013}},
        {"onto another database's file",
         {"DerevEvivEdoriv", "/b", {{"Vavi_Data", "/other/Stock_Data.MDF"}, {"Vavi_Log", "/prog/b"}}, true}, vaviSet(),
         {1834, 3156, 3119, 3013}},
        {"existing, other database, no REPLACE", {"DerevEvivEdoriv", "/b", runMoves, false}, vaviSet(), {3154, 3013}},
        {"the last MOVE of a logical name counts", {"DerevEvivEdoriv", "/b",
          {{"Vavi_Data", "/gone/a"}, {"Vavi_Data", "/prog/a"}, {"Vavi_Log", "/prog/b"}}, true}, vaviSet(), {}},
    };
    for (const auto& c : cases) {
        FakeProbe probe;
        const RestorePlan plan = planRestore(c.request, c.set, databases, probe);
        EXPECT_EQ(numbers(plan.refusal), c.numbers) << c.name;
        EXPECT_EQ(plan.files.empty(), plan.refused()) << c.name;
    }
}

TEST(RestorePlanning, SameDatabaseWithoutReplaceAskForTheTailOfTheLog)
{
    FakeProbe probe;
    DatabaseList databases;
    databases.add(database("Vavi", "/prog"));
    const RestorePlan plan = planRestore({"vavi", "/b", {{"Vavi_Data", "/prog/a"}, {"Vavi_Log", "/prog/b"}}, false},
                                         vaviSet(), databases, probe);
    ASSERT_EQ(numbers(plan.refusal), (std::vector<int>{3159, 3013}));
    EXPECT_EQ(plan.refusal[0].text,
              "The tail of the log for the database \"Vavi\" has not been backed up. Use BACKUP LOG WITH NORECOVERY to "
              "backup the log if it contains work you do not want to lose. Use the WITH REPLACE or WITH STOPAT clause "
              "of the RESTORE statement to just overwrite the contents of the log.");
    EXPECT_EQ(plan.refusal[1].text, "RESTORE DATABASE is terminating abnormally.");
}

TEST(RestorePlanning, FilesLeftOnTheDiskNeedReplace)
{
    FakeProbe probe;
    probe.files = {"/prog/b"};
    DatabaseList databases;
    RestoreRequest request{"New", "/b", {{"Vavi_Data", "/prog/a"}, {"Vavi_Log", "/prog/b"}}, false};
    const RestorePlan refused = planRestore(request, vaviSet(), databases, probe);
    ASSERT_EQ(numbers(refused.refusal), (std::vector<int>{3142, 3119, 3013}));
    EXPECT_EQ(refused.refusal[0].text,
              "File \"Vavi_Log\" cannot be restored over the existing \"/prog/b\". Reissue the RESTORE statement using "
              "WITH REPLACE to overwrite pre-existing files, or WITH MOVE to identify an alternate location.");
    request.replace = true;
    EXPECT_FALSE(planRestore(request, vaviSet(), databases, probe).refused());
}

}  // namespace
}  // namespace standin::files
