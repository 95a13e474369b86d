// Why a backup file could not be written, read or restored. The SQL layer
// turns `kind` into SQL Server's message numbers; `what()` is a plain account.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace standin::files {

class BackupError : public std::runtime_error {
public:
    enum class Kind {
        CannotOpenMedia,    // the backup file cannot be opened or created (osError set)
        CannotWriteMedia,   // writing the backup file failed part way (osError set)
        CannotReadMedia,    // reading the backup file failed part way (osError set)
        CannotReadSource,   // a database file to back up cannot be read (osError set)
        CannotWriteTarget,  // a file being restored cannot be created or written (osError set)
        NotBackupMedia,     // no media header of ours: a foreign or empty file
        UnsupportedVersion, // our magic, but a format version we do not know
        Truncated,          // the file ends inside a backup set
        Damaged,            // a header's checksum or a recorded length does not hold
        ContentDamaged,     // a file's content does not match its checksum
        NoSuchSet,          // FILE = n beyond the sets in the file
    };

    BackupError(Kind kind, std::filesystem::path path, std::string message, int osError = 0, int position = 0)
        : std::runtime_error(std::move(message)), kind_(kind), path_(std::move(path)), osError_(osError),
          position_(position)
    {
    }

    Kind kind() const { return kind_; }
    // The file the failure concerns: the backup file, or the database or
    // target file for CannotReadSource and CannotWriteTarget.
    const std::filesystem::path& path() const { return path_; }
    int osError() const { return osError_; }  // errno, 0 when none applies
    int position() const { return position_; }  // the set asked for, for NoSuchSet

private:
    Kind kind_;
    std::filesystem::path path_;
    int osError_;
    int position_;
};

}  // namespace standin::files
