#include "Master.h"

#include "ColumnTypes.h"
#include "Tables.h"
#include "files/BackupOperations.h"
#include "files/CrashPoint.h"
#include "files/LiveDatabaseSource.h"
#include "files/MasterRows.h"
#include "files/ServerMessages.h"

#include <cerrno>
#include <iostream>
#include <system_error>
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

DatabaseRecord readRecord(Statement& s, const files::FileRoots& roots) {
    return DatabaseRecord{static_cast<int>(s.integer(0)), s.text(1), roots.resolve(s.text(2))};
}

// The catalogue shows a file as the clients name it (a drive-letter path under
// --drive-map); the server itself works with where it is on this machine.
std::string shownPath(const files::FileRoots& roots, const std::string& path) { return roots.drives().toClient(path); }

}  // namespace

Master::Master(std::filesystem::path dataDirectory, Clock clock, std::vector<std::filesystem::path> fileRoots,
               files::DriveMap drives)
    : dataDirectory_(std::move(dataDirectory)), clock_(std::move(clock)) {
    std::filesystem::create_directories(dataDirectory_);
    fileRoots_ = files::FileRoots(dataDirectory_, std::move(fileRoots), std::move(drives));
    intents_ = files::IntentLog(dataDirectory_ / "intents");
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
    recover();
}

namespace {

// How a database's files are written into an intent: "file D|L <path>".
std::vector<std::string> fileLine(const DatabaseFileRecord& file) {
    return {"file", file.log ? "L" : "D", file.path};
}

std::vector<DatabaseFileRecord> filesOf(const files::Intent& intent) {
    std::vector<DatabaseFileRecord> out;
    for (const auto& line : intent.lines)
        if (line.size() == 3 && line[0] == "file")
            out.push_back({static_cast<int>(out.size()) + 1, "", line[1] == "L", line[2]});
    return out;
}

// The "db" line of an intent: its fields after the word, or empty.
std::vector<std::string> dbLine(const files::Intent& intent) {
    for (const auto& line : intent.lines)
        if (!line.empty() && line[0] == "db") return {line.begin() + 1, line.end()};
    return {};
}

}  // namespace

void Master::removeFiles(const std::vector<DatabaseFileRecord>& doomed) {
    std::vector<std::string> live;
    auto s = db_.prepare("SELECT rtrim(filename) FROM sysaltfiles");
    while (s.step()) live.push_back(fileRoots_.resolve(s.text(0)));
    bool first = true;
    for (const DatabaseFileRecord& file : doomed) {
        if (!fileRoots_.allows(file.path)) continue;
        bool spared = false;
        for (const std::string& other : live) spared = spared || files::touchesLiveFile(file.path, other);
        if (spared) continue;
        std::error_code ec;
        std::filesystem::remove(file.path, ec);
        if (!file.log) files::removeSqliteSidecars(file.path);
        if (first) files::crashPoint("drop-file-removed");
        first = false;
    }
}

void Master::recover() {
    for (const auto& [intentPath, intent] : intents_.pending()) {
        try {
            const std::vector<std::string> db = dbLine(intent);
            if (intent.kind == "create" && db.size() == 1) {
                // Files made for a database the catalogue never took are removed.
                auto s = db_.prepare("SELECT 1 FROM sysdatabases WHERE name = ?1");
                s.bind(1, db[0]);
                if (!s.step()) removeFiles(filesOf(intent));
            } else if (intent.kind == "drop" && db.size() == 2) {
                // Still listed: the drop never took effect and the files stay.
                auto s = db_.prepare("SELECT 1 FROM sysdatabases WHERE dbid = ?1 AND name = ?2");
                s.bind(1, std::stoll(db[0]));
                s.bind(2, db[1]);
                if (!s.step()) removeFiles(filesOf(intent));
            } else if (intent.kind == files::kRestoreStagingIntent) {
                files::undoRestoreStaging(intent);
            } else if (intent.kind == files::kRestoreIntent && db.size() == 2) {
                const files::RestoreCommit commit = files::completeRestoreFiles(intent);
                int dbid = static_cast<int>(std::stoll(db[0]));
                if (dbid == 0) {
                    auto s = db_.prepare("SELECT dbid FROM sysdatabases WHERE name = ?1");
                    s.bind(1, db[1]);
                    if (s.step()) dbid = static_cast<int>(s.integer(0));
                }
                std::vector<DatabaseFileRecord> records;
                for (const auto& f : commit.files)
                    records.push_back({f.fileId, f.logicalName, f.type == files::FileType::Log, f.physicalPath});
                recordRestored(dbid, db[1], records);
                files::removeRestoreLeftovers(intent);
            } else if (intent.kind == files::kBackupIntent) {
                files::undoBackup(intent);
            }
            intents_.finish(intentPath);
        } catch (const std::exception& e) {
            // Kept for the next start; the server still serves what is sound.
            std::cerr << "sqlserver-standin: cannot finish the interrupted work of " << intentPath << ": " << e.what()
                      << "\n";
        }
    }
}

std::optional<DatabaseRecord> Master::find(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("SELECT dbid, name, filename FROM sysdatabases WHERE name = ?1");
    s.bind(1, name);
    if (!s.step()) return std::nullopt;
    return readRecord(s, fileRoots_);
}

std::optional<DatabaseRecord> Master::find(int dbid) {
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("SELECT dbid, name, filename FROM sysdatabases WHERE dbid = ?1");
    s.bind(1, dbid);
    if (!s.step()) return std::nullopt;
    return readRecord(s, fileRoots_);
}

std::vector<DatabaseRecord> Master::list() {
    std::lock_guard lock(mutex_);
    std::vector<DatabaseRecord> out;
    auto s = db_.prepare("SELECT dbid, name, filename FROM sysdatabases ORDER BY dbid");
    while (s.step()) out.push_back(readRecord(s, fileRoots_));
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
        const int64_t bytes = ::stat(file.path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
        auto add = db_.prepare("INSERT INTO sysaltfiles VALUES (?1, ?2, ?3, ?4, 8192, ?5, 0, ?6, ?7, ?8)");
        add.bind(1, file.fileId);
        add.bind(2, file.log ? 0 : 1);
        add.bind(3, static_cast<int64_t>(files::pagesOf(static_cast<uint64_t>(bytes))));
        add.bind(4, file.log ? 268435456 : -1);
        add.bind(5, file.log ? 66 : 2);
        add.bind(6, dbid);
        add.bind(7, file.logicalName);
        add.bind(8, files::fixedWidth(shownPath(fileRoots_, file.path), 260));
        add.step();
    }
}

std::vector<DatabaseFileRecord> Master::files(int dbid) {
    std::lock_guard lock(mutex_);
    std::vector<DatabaseFileRecord> out;
    auto s = db_.prepare("SELECT fileid, name, groupid, rtrim(filename) FROM sysaltfiles WHERE dbid = ?1 ORDER BY fileid");
    s.bind(1, dbid);
    while (s.step())
        out.push_back({static_cast<int>(s.integer(0)), s.text(1), s.integer(2) == 0, fileRoots_.resolve(s.text(3))});
    return out;
}

DatabaseRecord Master::create(const std::string& name) { return create(name, defaultFiles(name)); }

DatabaseRecord Master::create(const std::string& name, std::vector<DatabaseFileRecord> files) {
    std::lock_guard lock(mutex_);
    DatabaseRecord record{nextDbid(), name, ""};
    for (const DatabaseFileRecord& file : files)
        if (!file.log && record.dataPath.empty()) record.dataPath = file.path;
    files::Intent intent{"create", {{"db", name}}};
    for (const DatabaseFileRecord& file : files) intent.lines.push_back(fileLine(file));
    const std::filesystem::path intentPath = intents_.record(intent);
    files::crashPoint("create-intent-recorded");
    {
        Connection file(record.dataPath);
        file.exec("PRAGMA journal_mode=WAL");
        file.exec("BEGIN");
        createCatalogueTables(file, "main", false);
        file.exec("COMMIT");
    }
    try {
        for (const DatabaseFileRecord& file : files)
            if (file.log) files::createLogFile(file.path);
    } catch (...) {
        // Nothing of a database that could not be created stays behind.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(record.dataPath + suffix);
        intents_.finish(intentPath);
        throw;
    }
    files::crashPoint("create-files-made");
    db_.exec("BEGIN IMMEDIATE");
    auto add = db_.prepare("INSERT INTO sysdatabases VALUES (?1, ?2, x'01', 0, 65544, 1090520064, ?3, ?3,"
                           " 0, 160, ?4, 957)");
    add.bind(1, name);
    add.bind(2, record.dbid);
    add.bind(3, now());
    add.bind(4, shownPath(fileRoots_, record.dataPath));
    add.step();
    recordFiles(record.dbid, files);
    db_.exec("COMMIT");
    ++generation_;
    intents_.finish(intentPath);
    return record;
}

DatabaseRecord Master::restored(int dbid, const std::string& name, const std::vector<DatabaseFileRecord>& files) {
    std::lock_guard lock(mutex_);
    DatabaseRecord record = recordRestored(dbid, name, files);
    ++generation_;
    return record;
}

DatabaseRecord Master::recordRestored(int dbid, const std::string& name, const std::vector<DatabaseFileRecord>& files) {
    DatabaseRecord record{dbid ? dbid : nextDbid(), name, ""};
    for (const DatabaseFileRecord& file : files)
        if (!file.log && record.dataPath.empty()) record.dataPath = file.path;
    db_.exec("BEGIN IMMEDIATE");
    if (dbid) {
        auto update = db_.prepare("UPDATE sysdatabases SET filename = ?2 WHERE dbid = ?1");
        update.bind(1, dbid);
        update.bind(2, shownPath(fileRoots_, record.dataPath));
        update.step();
    } else {
        auto add = db_.prepare("INSERT INTO sysdatabases VALUES (?1, ?2, x'01', 0, 65544, 1090520064, ?3, ?3,"
                               " 0, 160, ?4, 957)");
        add.bind(1, name);
        add.bind(2, record.dbid);
        add.bind(3, now());
        add.bind(4, shownPath(fileRoots_, record.dataPath));
        add.step();
    }
    recordFiles(record.dbid, files);
    db_.exec("COMMIT");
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
    auto s = db_.prepare("SELECT filename, name FROM sysdatabases WHERE dbid = ?1");
    s.bind(1, dbid);
    if (!s.step()) return;
    const std::string path = fileRoots_.resolve(s.text(0));
    const std::string name = s.text(1);
    std::vector<DatabaseFileRecord> doomed{{1, name, false, path}};
    auto listed = db_.prepare("SELECT rtrim(filename), groupid FROM sysaltfiles WHERE dbid = ?1 ORDER BY fileid");
    listed.bind(1, dbid);
    while (listed.step())
        if (fileRoots_.resolve(listed.text(0)) != path)
            doomed.push_back({0, "", listed.integer(1) == 0, fileRoots_.resolve(listed.text(0))});
    files::Intent intent{"drop", {{"db", std::to_string(dbid), name}}};
    for (const DatabaseFileRecord& file : doomed) intent.lines.push_back(fileLine(file));
    std::filesystem::path intentPath;
    try {
        intentPath = intents_.record(intent);
    } catch (const std::system_error& e) {
        // Nothing has changed yet; the failure reads as the storage failure it is.
        throw SqliteError(e.code().value() == ENOSPC ? SQLITE_FULL : SQLITE_IOERR, e.what());
    }
    files::crashPoint("drop-intent-recorded");
    db_.exec("BEGIN IMMEDIATE");
    auto del = db_.prepare("DELETE FROM sysdatabases WHERE dbid = ?1");
    del.bind(1, dbid);
    del.step();
    auto delFiles = db_.prepare("DELETE FROM sysaltfiles WHERE dbid = ?1");
    delFiles.bind(1, dbid);
    delFiles.step();
    db_.exec("COMMIT");
    ++generation_;
    files::crashPoint("drop-catalogue-changed");
    removeFiles(doomed);
    intents_.finish(intentPath);
}

}  // namespace standin::storage
