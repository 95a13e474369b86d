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
#include "files/FileRoots.h"
#include "files/IntentLog.h"

namespace standin::storage {

struct DatabaseRecord {
    int dbid = 0;
    std::string name;
    std::string dataPath;
};

// One file of a database as master.dbo.sysaltfiles lists it. The first data
// file is the database's SQLite file; a log file is a small file of its own.
struct DatabaseFileRecord {
    int fileId = 1;
    std::string logicalName;
    bool log = false;
    std::string path;
};

// A live session as master..sysprocesses lists it.
struct ProcessRecord {
    int spid = 0;
    int dbid = 1;
    std::string loginName;
    std::string hostName;
    std::string programName;
    uint32_t hostProcess = 0;
};

using Clock = std::function<std::chrono::system_clock::time_point()>;

// SQL Server's datetime in the stored form (days * 25920000 + 1/300 s ticks).
int64_t datetimeCell(std::chrono::system_clock::time_point when);

class Master {
public:
    static constexpr int kMasterDbid = 1;

    // `fileRoots` confines the files the server touches (empty: anywhere).
    // Work on files that a crash cut short in an earlier run is completed or
    // undone here, before anything else reads the catalogue.
    // `drives` reads drive-letter paths as Wine maps them.
    Master(std::filesystem::path dataDirectory, Clock clock, std::vector<std::filesystem::path> fileRoots = {},
           files::DriveMap drives = {});

    const files::FileRoots& fileRoots() const { return fileRoots_; }
    const files::IntentLog& intents() const { return intents_; }

    std::optional<DatabaseRecord> find(const std::string& name);
    std::optional<DatabaseRecord> find(int dbid);
    std::vector<DatabaseRecord> list();
    // Creates the database and its empty data file. The caller checked that the name is free.
    DatabaseRecord create(const std::string& name);
    // Creates the database with its data file and log file at the given paths
    // (the caller checked that they are free).
    DatabaseRecord create(const std::string& name, std::vector<DatabaseFileRecord> files);
    // The files of a database in file id order.
    std::vector<DatabaseFileRecord> files(int dbid);
    // Records a database whose files a restore has just put in place: a new
    // one (dbid 0) or the one it replaced.
    DatabaseRecord restored(int dbid, const std::string& name, const std::vector<DatabaseFileRecord>& files);
    // The default files of a new database named `name` under the data folder.
    std::vector<DatabaseFileRecord> defaultFiles(const std::string& name);

    // master..sysprocesses follows the live sessions.
    void addProcess(const ProcessRecord& process);
    void setProcessDatabase(int spid, int dbid);
    void removeProcess(int spid);
    // Forgets the database and deletes its files. The intent is recorded
    // first, so that a crash half way is completed at the next start.
    void drop(int dbid);
    // Changes whenever a database is created or dropped; sessions use it to drop stale attachments.
    uint64_t generation() const { return generation_.load(); }
    int64_t now() const { return datetimeCell(clock_()); }
    std::chrono::system_clock::time_point currentTime() const { return clock_(); }

private:
    void recordFiles(int dbid, const std::vector<DatabaseFileRecord>& files);
    int nextDbid();
    void recover();
    // Deletes a database's files (and SQLite's files beside the data file),
    // sparing any outside the file roots or belonging to a listed database.
    void removeFiles(const std::vector<DatabaseFileRecord>& files);
    DatabaseRecord recordRestored(int dbid, const std::string& name, const std::vector<DatabaseFileRecord>& files);

    std::filesystem::path dataDirectory_;
    files::FileRoots fileRoots_;
    files::IntentLog intents_;
    Clock clock_;
    std::mutex mutex_;
    Connection db_;
    std::atomic<uint64_t> generation_{0};
};

}  // namespace standin::storage
