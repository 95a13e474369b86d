#include "files/OsError.h"

#include "FilesTestSupport.h"

#include <cerrno>

namespace standin::files {
namespace {

struct OsErrorCase {
    int errnoValue;
    const char* text;
};

TEST(OsError, ErrnoValuesGetWindowsCodesAndTexts)
{
    testing::TempFolder folder;
    const OsErrorCase cases[] = {
        {ENOENT, "2(The system cannot find the file specified.)"},
        {ENOTDIR, "3(The system cannot find the path specified.)"},
        {EACCES, "5(Access is denied.)"},
        {EROFS, "5(Access is denied.)"},
        {EISDIR, "5(Access is denied.)"},
        {EEXIST, "80(The file exists.)"},
        {ENOSPC, "112(There is not enough space on the disk.)"},
        {ENAMETOOLONG, "206(The filename or extension is too long.)"},
        {EFBIG, "223(The file size exceeds the limit allowed and cannot be saved.)"},
        {EIO, "1117(The request could not be performed because of an I/O device error.)"},
        {EXDEV, "31(A device attached to the system is not functioning.)"},
    };
    for (const OsErrorCase& c : cases)
        EXPECT_EQ(osErrorText(c.errnoValue, folder / "x.bak"), c.text) << c.errnoValue;
}

TEST(OsError, AMissingFolderIsAMissingPath)
{
    testing::TempFolder folder;
    EXPECT_EQ(osErrorText(ENOENT, folder / "no such folder" / "x.bak"),
              "3(The system cannot find the path specified.)");
    EXPECT_EQ(endOfFileErrorText(), "38(Reached the end of the file.)");
}

}  // namespace
}  // namespace standin::files
