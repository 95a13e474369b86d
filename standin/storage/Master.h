// master: the list of databases (master.dbo.sysdatabases) and where each
// one's data file lives. One SQLite file per database, under the data directory.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Sqlite.h"

namespace standin::storage {

struct DatabaseRecord {
    int dbid = 0;
    std::string name;
    std::string dataPath;
};

using Clock = std::function<std::chrono::system_clock::time_point()>;

// SQL Server's datetime in the stored form (days * 25920000 + 1/300 s ticks).
int64_t datetimeCell(std::chrono::system_clock::time_point when);

class Master {
public:
    static constexpr int kMasterDbid = 1;

    Master(std::filesystem::path dataDirectory, Clock clock);

    std::optional<DatabaseRecord> find(const std::string& name);
    std::optional<DatabaseRecord> find(int dbid);
    std::vector<DatabaseRecord> list();
    // Creates the database and its empty data file. The caller checked that the name is free.
    DatabaseRecord create(const std::string& name);
    // Forgets the database and deletes its data file.
    void drop(int dbid);
    // Changes whenever a database is created or dropped; sessions use it to drop stale attachments.
    uint64_t generation() const { return generation_.load(); }
    int64_t now() const { return datetimeCell(clock_()); }

private:
    std::filesystem::path dataDirectory_;
    Clock clock_;
    std::mutex mutex_;
    Connection db_;
    std::atomic<uint64_t> generation_{0};
};

}  // namespace standin::storage
