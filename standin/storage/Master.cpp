#include "Master.h"

#include "ColumnTypes.h"
#include "Tables.h"
#include "files/BackupOperations.h"
#include "files/MasterRows.h"
#include "files/ServerMessages.h"

#include <sys/stat.h>

namespace standin::storage {

int64_t datetimeCell(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    // 1900-01-01 is 25567 days before the Unix epoch.
    auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
    int64_t days = ms / 86400000;
    int64_t msOfDay = ms % 86400000;
    if (msOfDay < 0) {
        msOfDay += 86400000;
        --days;
    }
    return (days + 25567) * kTicksPerDay + (msOfDay * 3 + 5) / 10;
}

namespace {

std::string fileNameFor(const std::string& name, int dbid) {
    std::string safe;
    for (char c : name) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        safe += plain ? c : '_';
    }
    return safe + "_" + std::to_string(dbid) + ".mdf";
}

DatabaseRecord readRecord(Statement& s) {
    return DatabaseRecord{static_cast<int>(s.integer(0)), s.text(1), s.text(2)};
}

}  // namespace

Master::Master(std::filesystem::path dataDirectory, Clock clock, files::DriveMap drives)
    : dataDirectory_(std::move(dataDirectory)), clock_(std::move(clock)), drives_(std::move(drives)) {
    std::filesystem::create_directories(dataDirectory_);
    auto path = dataDirectory_ / "master.mdf";
    db_ = Connection(path.string());
    db_.exec("PRAGMA journal_mode=WAL");
    db_.exec("BEGIN IMMEDIATE");
    createCatalogueTables(db_, "main", true);
    auto has = db_.prepare("SELECT 1 FROM sysdatabases WHERE dbid = 1");
    if (!has.step()) {
        auto add = db_.prepare("INSERT INTO sysdatabases VALUES ('master', 1, x'01', 0, 65544, 1090520064, ?1, ?1,"
                               " 0, 160, ?2, 957)");
        add.bind(1, now());
        add.bind(2, path.string());
        add.step();
    }
    // Sessions of an earlier run are gone.
    db_.exec("DELETE FROM sysprocesses");
    auto hasFiles = db_.prepare("SELECT 1 FROM sysaltfiles WHERE dbid = 1");
    if (!hasFiles.step()) recordFiles(kMasterDbid, {{1, "master", false, path.string()}});
    db_.exec("COMMIT");
}

std::optional<DatabaseRecord> Master::find(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("SELECT dbid, name, filename FROM sysdatabases WHERE name = ?1");
    s.bind(1, name);
    if (!s.step()) return std::nullopt;
    return readRecord(s);
}

std::optional<DatabaseRecord> Master::find(int dbid) {
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("SELECT dbid, name, filename FROM sysdatabases WHERE dbid = ?1");
    s.bind(1, dbid);
    if (!s.step()) return std::nullopt;
    return readRecord(s);
}

std::vector<DatabaseRecord> Master::list() {
    std::lock_guard lock(mutex_);
    std::vector<DatabaseRecord> out;
    auto s = db_.prepare("SELECT dbid, name, filename FROM sysdatabases ORDER BY dbid");
    while (s.step()) out.push_back(readRecord(s));
    return out;
}

int Master::nextDbid() {
    // The lowest free id from 5 on, as SQL Server gives freed ids out again.
    auto next = db_.prepare("SELECT min(dbid + 1) FROM (SELECT 4 AS dbid UNION ALL SELECT dbid FROM sysdatabases)"
                            " WHERE dbid >= 4 AND dbid + 1 NOT IN (SELECT dbid FROM sysdatabases)");
    next.step();
    return static_cast<int>(next.integer(0));
}

std::vector<DatabaseFileRecord> Master::defaultFiles(const std::string& name) {
    std::lock_guard lock(mutex_);
    const int dbid = nextDbid();
    const std::filesystem::path data = dataDirectory_ / fileNameFor(name, dbid);
    std::filesystem::path log = data;
    log.replace_extension(".ldf");
    return {{1, name, false, data.string()}, {2, name + "_log", true, log.string()}};
}

void Master::recordFiles(int dbid, const std::vector<DatabaseFileRecord>& files) {
    auto del = db_.prepare("DELETE FROM sysaltfiles WHERE dbid = ?1");
    del.bind(1, dbid);
    del.step();
    for (const DatabaseFileRecord& file : files) {
        struct stat st {};
        const int64_t bytes = ::stat(drives_.toHost(file.path).c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
        auto add = db_.prepare("INSERT INTO sysaltfiles VALUES (?1, ?2, ?3, ?4, 8192, ?5, 0, ?6, ?7, ?8)");
        add.bind(1, file.fileId);
        add.bind(2, file.log ? 0 : 1);
        add.bind(3, static_cast<int64_t>(files::pagesOf(static_cast<uint64_t>(bytes))));
        add.bind(4, file.log ? 268435456 : -1);
        add.bind(5, file.log ? 66 : 2);
        add.bind(6, dbid);
        add.bind(7, file.logicalName);
        add.bind(8, files::fixedWidth(file.path, 260));
        add.step();
    }
}

std::vector<DatabaseFileRecord> Master::files(int dbid) {
    std::lock_guard lock(mutex_);
    std::vector<DatabaseFileRecord> out;
    auto s = db_.prepare("SELECT fileid, name, groupid, rtrim(filename) FROM sysaltfiles WHERE dbid = ?1 ORDER BY fileid");
    s.bind(1, dbid);
    while (s.step())
        out.push_back({static_cast<int>(s.integer(0)), s.text(1), s.integer(2) == 0, s.text(3)});
    return out;
}

DatabaseRecord Master::create(const std::string& name) { return create(name, defaultFiles(name)); }

DatabaseRecord Master::create(const std::string& name, std::vector<DatabaseFileRecord> files) {
    std::lock_guard lock(mutex_);
    DatabaseRecord record{nextDbid(), name, ""};
    for (const DatabaseFileRecord& file : files)
        if (!file.log && record.dataPath.empty()) record.dataPath = file.path;
    {
        Connection file(drives_.toHost(record.dataPath));
        file.exec("PRAGMA journal_mode=WAL");
        file.exec("BEGIN");
        createCatalogueTables(file, "main", false);
        file.exec("COMMIT");
    }
    try {
        for (const DatabaseFileRecord& file : files)
            if (file.log) files::createLogFile(drives_.toHost(file.path));
    } catch (...) {
        // Nothing of a database that could not be created stays behind.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            std::filesystem::remove(drives_.toHost(record.dataPath) + suffix);
        throw;
    }
    db_.exec("BEGIN IMMEDIATE");
    auto add = db_.prepare("INSERT INTO sysdatabases VALUES (?1, ?2, x'01', 0, 65544, 1090520064, ?3, ?3,"
                           " 0, 160, ?4, 957)");
    add.bind(1, name);
    add.bind(2, record.dbid);
    add.bind(3, now());
    add.bind(4, record.dataPath);
    add.step();
    recordFiles(record.dbid, files);
    db_.exec("COMMIT");
    ++generation_;
    return record;
}

DatabaseRecord Master::restored(int dbid, const std::string& name, const std::vector<DatabaseFileRecord>& files) {
    std::lock_guard lock(mutex_);
    DatabaseRecord record{dbid ? dbid : nextDbid(), name, ""};
    for (const DatabaseFileRecord& file : files)
        if (!file.log && record.dataPath.empty()) record.dataPath = file.path;
    db_.exec("BEGIN IMMEDIATE");
    if (dbid) {
        auto update = db_.prepare("UPDATE sysdatabases SET filename = ?2 WHERE dbid = ?1");
        update.bind(1, dbid);
        update.bind(2, record.dataPath);
        update.step();
    } else {
        auto add = db_.prepare("INSERT INTO sysdatabases VALUES (?1, ?2, x'01', 0, 65544, 1090520064, ?3, ?3,"
                               " 0, 160, ?4, 957)");
        add.bind(1, name);
        add.bind(2, record.dbid);
        add.bind(3, now());
        add.bind(4, record.dataPath);
        add.step();
    }
    recordFiles(record.dbid, files);
    db_.exec("COMMIT");
    ++generation_;
    return record;
}

void Master::addProcess(const ProcessRecord& p) {
    std::lock_guard lock(mutex_);
    auto add = db_.prepare(
        "INSERT INTO sysprocesses VALUES (?1, 0, 0, x'0000', 0, ?2, ?3, ?4, 1, 0, 0, 0, ?5, ?5, 0, 0, ?6,"
        " ?7, ?8, ?9, ?10, ?11, ?12, ?12, ?13, ?14, ?15, zeroblob(128), zeroblob(20), 0, 0, 0)");
    std::string sid(86, '\0');
    sid[0] = '\x01';
    add.bind(1, p.spid);
    add.bind(2, files::fixedWidth("MISCELLANEOUS", 32));
    add.bind(3, files::fixedWidth("", 256));
    add.bind(4, p.dbid);
    add.bind(5, now());
    add.bind(6, files::fixedWidth("sleeping", 30));
    sqlite3_bind_blob(add.handle(), 7, sid.data(), static_cast<int>(sid.size()), SQLITE_TRANSIENT);
    add.bind(8, files::fixedWidth(p.hostName, 128));
    add.bind(9, files::fixedWidth(p.programName, 128));
    add.bind(10, files::fixedWidth(std::to_string(p.hostProcess), 10));
    add.bind(11, files::fixedWidth("AWAITING COMMAND", 16));
    add.bind(12, files::fixedWidth("", 128));
    add.bind(13, files::fixedWidth("000000000000", 12));
    add.bind(14, files::fixedWidth("TCP/IP", 12));
    add.bind(15, files::fixedWidth(p.loginName, 128));
    add.step();
}

void Master::setProcessDatabase(int spid, int dbid) {
    std::lock_guard lock(mutex_);
    auto update = db_.prepare("UPDATE sysprocesses SET dbid = ?2 WHERE spid = ?1");
    update.bind(1, spid);
    update.bind(2, dbid);
    update.step();
}

void Master::removeProcess(int spid) {
    std::lock_guard lock(mutex_);
    auto del = db_.prepare("DELETE FROM sysprocesses WHERE spid = ?1");
    del.bind(1, spid);
    del.step();
}

void Master::drop(int dbid) {
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("SELECT filename FROM sysdatabases WHERE dbid = ?1");
    s.bind(1, dbid);
    if (!s.step()) return;
    std::string path = s.text(0);
    std::vector<std::string> logs;
    auto logFiles = db_.prepare("SELECT rtrim(filename) FROM sysaltfiles WHERE dbid = ?1 AND groupid = 0");
    logFiles.bind(1, dbid);
    while (logFiles.step()) logs.push_back(logFiles.text(0));
    db_.exec("BEGIN IMMEDIATE");
    auto del = db_.prepare("DELETE FROM sysdatabases WHERE dbid = ?1");
    del.bind(1, dbid);
    del.step();
    auto delFiles = db_.prepare("DELETE FROM sysaltfiles WHERE dbid = ?1");
    delFiles.bind(1, dbid);
    delFiles.step();
    db_.exec("COMMIT");
    ++generation_;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(drives_.toHost(path) + suffix);
    for (const std::string& log : logs) std::filesystem::remove(drives_.toHost(log));
}

}  // namespace standin::storage
