#include "files/FileRoots.h"

#include "FilesTestSupport.h"

#include <unistd.h>

namespace standin::files {
namespace {

class FileRootsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"data", "root", "outside"})
            std::filesystem::create_directories(folder / name);
        testing::writeBytes(folder / "data" / "live.mdf", {1, 2, 3});
        std::filesystem::create_symlink(folder / "data" / "live.mdf", folder / "root" / "link.mdf");
        std::filesystem::create_directory_symlink(folder / "outside", folder / "root" / "escape");
        std::filesystem::create_hard_link(folder / "data" / "live.mdf", folder / "root" / "hard.mdf");
    }
    std::string at(const std::string& relative) const { return (folder.path() / relative).string(); }
    testing::TempFolder folder;
};

TEST_F(FileRootsTest, OneFileIsRecognisedUnderEverySpelling)
{
    struct Case {
        std::string candidate;
        bool touches;
    };
    const std::vector<Case> cases = {
        {at("data/live.mdf"), true},
        {at("data/./live.mdf"), true},
        {at("data//live.mdf"), true},
        {at("root/../data/live.mdf"), true},
        {at("root/link.mdf"), true},       // a symbolic link to it
        {at("root/hard.mdf"), true},       // a second name of the same inode
        {at("data/live.mdf-wal"), true},   // SQLite's log beside it
        {at("data/live.mdf-journal"), true},
        {at("data/live"), false},          // a name that only begins like it
        {at("data/other.mdf"), false},
        {at("root/live.mdf"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(touchesLiveFile(c.candidate, at("data/live.mdf")), c.touches) << c.candidate;
    // And the other way round: a file whose "-wal" would be the live file.
    testing::writeBytes(folder / "data" / "x.mdf-wal", {1});
    EXPECT_TRUE(touchesLiveFile(at("data/x.mdf"), at("data/x.mdf-wal")));
}

TEST_F(FileRootsTest, RelativePathsResolveAgainstTheDataDirectoryAndRootsConfineRealLocations)
{
    const FileRoots roots(folder / "data", {folder / "root"});
    EXPECT_EQ(roots.resolve("Vavi.bqz"), at("data/Vavi.bqz"));
    EXPECT_EQ(roots.resolve("sub/../Vavi.bqz"), at("data/Vavi.bqz"));
    EXPECT_EQ(roots.resolve(at("root/x.bqz")), at("root/x.bqz"));

    struct Case {
        std::string path;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {at("data/new.mdf"), true},            // the data directory always counts
        {"relative.bqz", true},                // resolved into the data directory
        {at("root/new.bqz"), true},
        {at("root/not/yet/made.bqz"), true},
        {at("outside/new.bqz"), false},
        {at("root/../outside/new.bqz"), false},
        {at("root/escape/new.bqz"), false},    // a link inside a root that leads out of it
        {at("rootish/new.bqz"), false},        // a sibling whose name begins like the root
        {"/etc/passwd", false},
        {"../outside/x.bqz", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(roots.allows(roots.resolve(c.path)), c.allowed) << c.path;

    const FileRoots unconfined(folder / "data", {});
    EXPECT_TRUE(unconfined.allows(at("outside/new.bqz")));
}

}  // namespace
}  // namespace standin::files
