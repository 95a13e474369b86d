#include "OsError.h"

#include <cerrno>
#include <system_error>

namespace standin::files {
namespace {

constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kSharingViolation = 32;
constexpr int kHandleEof = 38;
constexpr int kFileExists = 80;
constexpr int kInvalidParameter = 87;
constexpr int kDiskFull = 112;
constexpr int kFilenameTooLong = 206;
constexpr int kFileTooLarge = 223;
constexpr int kIoDevice = 1117;
constexpr int kGenFailure = 31;

const char* windowsText(int code)
{
    switch (code) {
    case kFileNotFound: return "The system cannot find the file specified.";
    case kPathNotFound: return "The system cannot find the path specified.";
    case kTooManyOpenFiles: return "The system cannot open the file.";
    case kAccessDenied: return "Access is denied.";
    case kSharingViolation: return "The process cannot access the file because it is being used by another process.";
    case kHandleEof: return "Reached the end of the file.";
    case kFileExists: return "The file exists.";
    case kInvalidParameter: return "The parameter is incorrect.";
    case kDiskFull: return "There is not enough space on the disk.";
    case kFilenameTooLong: return "The filename or extension is too long.";
    case kFileTooLarge: return "The file size exceeds the limit allowed and cannot be saved.";
    case kIoDevice: return "The request could not be performed because of an I/O device error.";
    default: return "A device attached to the system is not functioning.";
    }
}

bool folderExists(const std::filesystem::path& path)
{
    std::error_code ec;
    std::filesystem::path folder = path.parent_path();
    if (folder.empty())
        folder = ".";
    return std::filesystem::is_directory(folder, ec);
}

}  // namespace

int windowsErrorCode(int errnoValue, const std::filesystem::path& path)
{
    switch (errnoValue) {
    case ENOENT: return folderExists(path) ? kFileNotFound : kPathNotFound;
    case ENOTDIR: return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return kAccessDenied;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EBUSY:
    case ETXTBSY: return kSharingViolation;
    case EEXIST: return kFileExists;
    case EINVAL: return kInvalidParameter;
    case ENOSPC:
    case EDQUOT: return kDiskFull;
    case ENAMETOOLONG: return kFilenameTooLong;
    case EFBIG: return kFileTooLarge;
    case EIO: return kIoDevice;
    default: return kGenFailure;
    }
}

std::string osErrorText(int errnoValue, const std::filesystem::path& path)
{
    const int code = windowsErrorCode(errnoValue, path);
    return std::to_string(code) + "(" + windowsText(code) + ")";
}

std::string endOfFileErrorText() { return std::to_string(kHandleEof) + "(" + windowsText(kHandleEof) + ")"; }

}  // namespace standin::files
