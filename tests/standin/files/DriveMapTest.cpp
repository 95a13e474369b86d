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
