#include "Master.h"

#include "ColumnTypes.h"
#include "Tables.h"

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

Master::Master(std::filesystem::path dataDirectory, Clock clock)
    : dataDirectory_(std::move(dataDirectory)), clock_(std::move(clock)) {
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

DatabaseRecord Master::create(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto next = db_.prepare("SELECT max(max(dbid) + 1, 5) FROM sysdatabases");
    next.step();
    DatabaseRecord record{static_cast<int>(next.integer(0)), name, ""};
    record.dataPath = (dataDirectory_ / fileNameFor(name, record.dbid)).string();
    std::filesystem::remove(record.dataPath);
    {
        Connection file(record.dataPath);
        file.exec("PRAGMA journal_mode=WAL");
        file.exec("BEGIN");
        createCatalogueTables(file, "main", false);
        file.exec("COMMIT");
    }
    auto add = db_.prepare("INSERT INTO sysdatabases VALUES (?1, ?2, x'01', 0, 65544, 1090520064, ?3, ?3,"
                           " 0, 160, ?4, 957)");
    add.bind(1, name);
    add.bind(2, record.dbid);
    add.bind(3, now());
    add.bind(4, record.dataPath);
    add.step();
    ++generation_;
    return record;
}

void Master::drop(int dbid) {
    std::lock_guard lock(mutex_);
    auto s = db_.prepare("SELECT filename FROM sysdatabases WHERE dbid = ?1");
    s.bind(1, dbid);
    if (!s.step()) return;
    std::string path = s.text(0);
    auto del = db_.prepare("DELETE FROM sysdatabases WHERE dbid = ?1");
    del.bind(1, dbid);
    del.step();
    ++generation_;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path + suffix);
}

}  // namespace standin::storage
