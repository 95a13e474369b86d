#include "files/DriveMap.h"

#include <gtest/gtest.h>

namespace standin::files {
namespace {

struct MapCase {
    const char* path;
    const char* host;
};

class DriveMapPaths : public ::testing::TestWithParam<MapCase> {};

TEST_P(DriveMapPaths, MapsOnlyPathsUnderAMappedLetter)
{
    DriveMap drives;
    ASSERT_FALSE(drives.add("Z:=/"));
    ASSERT_FALSE(drives.add("d:=/srv/shop"));
    EXPECT_EQ(drives.toHost(GetParam().path), GetParam().host);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriveMapPaths,
    ::testing::Values(MapCase{"Z:\\work\\x\\BackupVavi.bqz", "/work/x/BackupVavi.bqz"},
                      MapCase{"z:\\work\\x\\a.bqz", "/work/x/a.bqz"},                // letters in either case
                      MapCase{"Z:/work/x/a.bqz", "/work/x/a.bqz"},                   // either separator
                      MapCase{"Z:\\work/mixed\\a.bqz", "/work/mixed/a.bqz"},
                      MapCase{"D:\\Program Files\\ی\\a.mdf", "/srv/shop/Program Files/ی/a.mdf"},  // folder gets its '/'
                      MapCase{"Z:\\", "/"},
                      MapCase{"C:\\work\\a.bqz", "C:\\work\\a.bqz"},                 // unmapped letter
                      MapCase{"/work/x/a.bqz", "/work/x/a.bqz"},                     // a path of this machine
                      MapCase{"Z:a.bqz", "Z:a.bqz"},                                 // relative to a drive: not mapped
                      MapCase{"Z:", "Z:"},
                      MapCase{"", ""}));

TEST(DriveMapPaths, ShowsAPathOfThisMachineInTheClientsFormUnderTheLongestMappedFolder)
{
    DriveMap drives;
    ASSERT_FALSE(drives.add("Z:=/"));
    ASSERT_FALSE(drives.add("d:=/srv/shop"));
    const std::pair<const char*, const char*> cases[] = {
        {"/work/x/BackupVavi.bqz", "Z:\\work\\x\\BackupVavi.bqz"},
        {"/srv/shop/Program Files/ی/a.mdf", "D:\\Program Files\\ی\\a.mdf"},  // the longer folder wins
        {"/srv/shop", "D:\\"},
        {"/srv/shopping/a.mdf", "Z:\\srv\\shopping\\a.mdf"},  // not under /srv/shop/
        {"relative/a.mdf", "relative/a.mdf"},
    };
    for (const auto& [host, client] : cases)
        EXPECT_EQ(drives.toClient(host), client) << host;
    EXPECT_EQ(DriveMap().toClient("/work/a.mdf"), "/work/a.mdf");
}

TEST(DriveMapOption, RefusesWhatIsNotALetterAndAnAbsoluteFolder)
{
    for (const char* bad : {"", "Z", "Z:", "Z:=", "Z:=relative", "ZZ:=/", "1:=/", "Z=/", "Z:/"}) {
        DriveMap drives;
        const auto problem = drives.add(bad);
        ASSERT_TRUE(problem) << bad;
        EXPECT_NE(problem->find(std::string("'") + bad + "'"), std::string::npos) << *problem;
        EXPECT_TRUE(drives.empty());
    }
}

TEST(DriveMapOption, ALaterMapOfTheSameLetterReplacesTheEarlier)
{
    DriveMap drives;
    ASSERT_FALSE(drives.add("Z:=/old"));
    ASSERT_FALSE(drives.add("z:=/new/"));
    EXPECT_EQ(drives.toHost("Z:\\a"), "/new/a");
}

}  // namespace
}  // namespace standin::files
