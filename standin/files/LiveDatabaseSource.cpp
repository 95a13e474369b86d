#include "LiveDatabaseSource.h"

#include <cerrno>
#include <sqlite3.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace standin::files {
namespace {

constexpr int kMaxCheckpointRounds = 100;

void exec(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string text = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        throw std::runtime_error(std::string(sql) + ": " + text);
    }
}

uint64_t sizeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

}  // namespace

void LiveDatabaseSource::Closer::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

LiveDatabaseSource::LiveDatabaseSource(const std::string& path, int busyMs)
{
    // Opening the file first reports a missing file with its errno, before
    // SQLite would create an empty database in its place.
    file_ = FileHandle::openForReading(path);
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    db_.reset(raw);
    if (rc != SQLITE_OK)
        throw std::runtime_error("cannot open database " + path + ": " + sqlite3_errstr(rc));
    sqlite3_busy_timeout(raw, busyMs);

    const std::string wal = path + "-wal";
    for (int round = 0;; ++round) {
        exec(raw, "BEGIN IMMEDIATE");
        inTransaction_ = true;
        // Holding the write lock, nothing can be added to the log; an empty
        // (or absent) log means the main file holds every commit.
        if (sizeOf(wal) == 0)
            break;
        exec(raw, "ROLLBACK");
        inTransaction_ = false;
        if (round == kMaxCheckpointRounds)
            throw std::runtime_error("the log of " + path + " could not be emptied");
        int logFrames = 0;
        int done = 0;
        sqlite3_wal_checkpoint_v2(raw, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &done);
    }
}

LiveDatabaseSource::~LiveDatabaseSource()
{
    if (inTransaction_)
        sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

std::size_t LiveDatabaseSource::read(std::span<uint8_t> buffer) { return file_.readSome(buffer.data(), buffer.size()); }

void removeSqliteSidecars(const std::string& path)
{
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        ::unlink((path + suffix).c_str());
}

}  // namespace standin::files
