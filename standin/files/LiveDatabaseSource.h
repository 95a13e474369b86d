// The bytes of a SQLite database file that other connections may be using,
// as they stood at one moment. The constructor opens a read transaction
// (which, under SQLite's write-ahead log, lets writers go on) and copies the
// committed state it sees, page by page through SQLite's backup interface,
// into a private file beside the backup file; read() then streams that copy.
// The copy's name is unlinked as soon as it is complete, and a crash before
// that leaves it under the backup file's temporary names, which start-up
// removes.
#pragma once

#include "BackupWriter.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace standin::files {

// The copy could not be written beside the backup file (errno; ENOSPC for a
// full disk): a failure of the backup file's disk, not of the database.
class SnapshotWriteError : public std::system_error {
public:
    SnapshotWriteError(int error, const std::string& what, bool creating)
        : std::system_error(error, std::generic_category(), what), creating_(creating)
    {
    }
    // Whether the copy could not even be created (the folder refused it).
    bool creating() const { return creating_; }

private:
    bool creating_;
};

class LiveDatabaseSource : public ContentSource {
public:
    // Throws std::system_error (errno) when the database cannot be read and
    // SnapshotWriteError when the copy cannot be written.
    LiveDatabaseSource(const std::string& path, const std::filesystem::path& besideMedia);
    ~LiveDatabaseSource() override = default;
    LiveDatabaseSource(const LiveDatabaseSource&) = delete;
    LiveDatabaseSource& operator=(const LiveDatabaseSource&) = delete;

    std::size_t read(std::span<uint8_t> buffer) override;

private:
    FileHandle file_;
};

// Removes the files SQLite keeps beside a database ("-wal", "-shm",
// "-journal"), so that a file put in its place is not read through a log
// that belonged to the old one.
void removeSqliteSidecars(const std::string& path);

}  // namespace standin::files
