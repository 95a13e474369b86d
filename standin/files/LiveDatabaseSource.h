// The bytes of a SQLite database file that other connections may be using,
// read as one consistent state: while the source lives it holds the
// database's write lock, and it starts only once every committed change is in
// the main file (a write-ahead log, if any, checkpointed and empty). Readers
// go on meanwhile; writers wait for the lock.
#pragma once

#include "BackupWriter.h"

#include <memory>
#include <string>

struct sqlite3;

namespace standin::files {

class LiveDatabaseSource : public ContentSource {
public:
    // Throws std::system_error (errno) when the file cannot be opened and
    // std::runtime_error when SQLite cannot take the lock within `busyMs`.
    explicit LiveDatabaseSource(const std::string& path, int busyMs = 30000);
    ~LiveDatabaseSource() override;
    LiveDatabaseSource(const LiveDatabaseSource&) = delete;
    LiveDatabaseSource& operator=(const LiveDatabaseSource&) = delete;

    std::size_t read(std::span<uint8_t> buffer) override;

private:
    struct Closer {
        void operator()(sqlite3* db) const;
    };
    std::unique_ptr<sqlite3, Closer> db_;
    FileHandle file_;
    bool inTransaction_ = false;
};

// Removes the files SQLite keeps beside a database ("-wal", "-shm",
// "-journal"), so that a file put in its place is not read through a log
// that belonged to the old one.
void removeSqliteSidecars(const std::string& path);

}  // namespace standin::files
