// Writing a backup set into a backup file.
#pragma once

#include "BackupFormat.h"
#include "FileHandle.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>

namespace standin::files {

// The bytes of one database file being backed up.
class ContentSource {
public:
    virtual ~ContentSource() = default;
    // Fills up to buffer.size() bytes and returns how many; 0 at the end.
    // Throws std::system_error when the bytes cannot be read.
    virtual std::size_t read(std::span<uint8_t> buffer) = 0;
};

// Reads a file from the disk.
class FileContentSource : public ContentSource {
public:
    // Throws std::system_error when the file cannot be opened.
    explicit FileContentSource(const std::filesystem::path& path) : handle_(FileHandle::openForReading(path)) {}
    std::size_t read(std::span<uint8_t> buffer) override { return handle_.readSome(buffer.data(), buffer.size()); }

private:
    FileHandle handle_;
};

struct BackupSourceFile {
    std::string logicalName;
    FileType type = FileType::Data;
    std::string physicalPath;
    // Where the bytes come from; when null the file at physicalPath is read.
    ContentSource* content = nullptr;
};

struct NewBackupSet {
    std::string databaseName;
    Timestamp backupTime{};
    std::vector<BackupSourceFile> files;
};

enum class BackupWriteMode {
    Append,   // the default of BACKUP: a new set after those already in the file
    Replace,  // WITH INIT or FORMAT: the file holds only the new set
};

// Writes `set` into the backup file at `mediaPath` and returns the new set as
// a reader would list it (its position says "on file n"). The file is
// replaced in one step when everything is written and synced, so a failure
// leaves an earlier file exactly as it was. Throws BackupError:
// CannotOpenMedia (folder missing or not writable, path is a folder),
// CannotWriteMedia, CannotReadSource, and in Append mode whatever
// BackupMedia::open throws for an existing file that is not a sound backup
// file. An existing empty file is taken as new media.
BackupSetInfo writeBackupSet(const std::filesystem::path& mediaPath, const NewBackupSet& set, BackupWriteMode mode);

}  // namespace standin::files
