// master's list of databases: dbid, name, creation date and files, kept in one
// file under the server's data folder. The file is replaced whole on every
// save (temporary file, fsync, rename), so a crash leaves the old list or the
// new one, never a mix. Not thread-safe: the owner serialises access.
#pragma once

#include "BackupFormat.h"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace standin::files {

struct DatabaseFile {
    int fileId = 1;  // 1 for the primary data file, 2 for the log
    std::string logicalName;
    FileType type = FileType::Data;
    std::string physicalPath;
    uint64_t size = 0;  // bytes, as last recorded
};

struct DatabaseRecord {
    int dbid = 0;
    std::string name;
    Timestamp created{};
    std::vector<DatabaseFile> files;

    const DatabaseFile* dataFile() const;  // the first data file, or null
};

// A list file that cannot be read or does not hold a sound list.
class DatabaseListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Database names compare without regard to ASCII case, as under the
// server's default case-insensitive collation.
bool sameDatabaseName(std::string_view a, std::string_view b);

class DatabaseList {
public:
    static constexpr int kMasterId = 1;
    static constexpr int kTempdbId = 2;
    static constexpr int kModelId = 3;
    static constexpr int kMsdbId = 4;
    static constexpr int kFirstUserId = 5;
    static constexpr int kLastId = 32767;
    static constexpr const char* kFileName = "databases.list";

    // The dbid SQL Server gives a system database of that name, or 0.
    static int systemDatabaseId(std::string_view name);

    // Reads `folder`/databases.list; a folder without one gives an empty
    // list. Throws DatabaseListError for a file that is unreadable or unsound.
    static DatabaseList load(const std::filesystem::path& folder);
    // Writes the list atomically; throws std::system_error (errno) on failure,
    // leaving the earlier file as it was.
    void save(const std::filesystem::path& folder) const;

    const std::vector<DatabaseRecord>& databases() const { return databases_; }  // in dbid order
    const DatabaseRecord* find(std::string_view name) const;
    const DatabaseRecord* find(int dbid) const;

    // The dbid a new database gets: its system id for a system database,
    // else the lowest free id from 5 on (freed ids are used again, as SQL
    // Server does). 0 when all are taken.
    int nextId(std::string_view name) const;

    // Adds a database; dbid 0 means nextId(name). Throws std::invalid_argument
    // for a name or dbid already listed, a dbid out of range, or no free id.
    const DatabaseRecord& add(DatabaseRecord record);
    // Replaces the record with the same dbid (its name may not clash with another's).
    void replace(DatabaseRecord record);
    bool remove(std::string_view name);

private:
    std::vector<DatabaseRecord> databases_;
};

}  // namespace standin::files
