#include "LiveDatabaseSource.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sqlite3.h>
#include <unistd.h>
#include <vector>

namespace standin::files {
namespace {

// Pages copied per step; the read transaction stays open across steps, so
// every step sees the same state.
constexpr int kPagesPerStep = 1024;

struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Database = std::unique_ptr<sqlite3, Closer>;

// errno for a failure SQLite reports on `db`.
int errnoOf(sqlite3* db, int rc)
{
    if ((rc & 0xFF) == SQLITE_FULL)
        return ENOSPC;
    const int system = db ? sqlite3_system_errno(db) : 0;
    if (system != 0)
        return system;
    if ((rc & 0xFF) == SQLITE_CANTOPEN)
        return EACCES;
    if ((rc & 0xFF) == SQLITE_NOMEM)
        return ENOMEM;
    return EIO;
}

[[noreturn]] void readFailure(sqlite3* db, int rc, const std::string& what)
{
    throw std::system_error(errnoOf(db, rc), std::generic_category(), what + ": " + sqlite3_errstr(rc));
}

[[noreturn]] void writeFailure(sqlite3* db, int rc, const std::string& what)
{
    throw SnapshotWriteError(errnoOf(db, rc), what + ": " + sqlite3_errstr(rc), false);
}

// Removes the copy's name when it goes out of scope.
struct Unlinker {
    std::string path;
    ~Unlinker()
    {
        if (!path.empty())
            ::unlink(path.c_str());
    }
};

}  // namespace

LiveDatabaseSource::LiveDatabaseSource(const std::string& path, const std::filesystem::path& besideMedia)
{
    // Opening the file first reports a missing file with its errno, before
    // SQLite would create an empty database in its place.
    FileHandle::openForReading(path);
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    Database source(raw);
    if (rc != SQLITE_OK)
        readFailure(raw, rc, "open " + path);
    sqlite3_busy_timeout(raw, 30000);
    // The read transaction starts at the first read and fixes the state seen.
    rc = sqlite3_exec(raw, "BEGIN; SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        readFailure(raw, rc, "read " + path);

    std::filesystem::path folder = besideMedia.parent_path();
    if (folder.empty())
        folder = ".";
    std::string pattern = (folder / ("." + besideMedia.filename().string() + ".tmp-snapshot-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        throw SnapshotWriteError(errno, "create " + pattern, true);
    ::close(fd);
    Unlinker copyName{name.data()};

    raw = nullptr;
    rc = sqlite3_open_v2(copyName.path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    Database copy(raw);
    if (rc != SQLITE_OK)
        writeFailure(raw, rc, "open " + copyName.path);
    // The copy is private and read once: no journal, no syncs.
    sqlite3_exec(raw, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    sqlite3_backup* backup = sqlite3_backup_init(copy.get(), "main", source.get(), "main");
    if (!backup)
        writeFailure(copy.get(), sqlite3_errcode(copy.get()), "copy " + path);
    do {
        rc = sqlite3_backup_step(backup, kPagesPerStep);
    } while (rc == SQLITE_OK);
    const int finished = sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        // A failure on the copy's side is the backup disk's; anything else is the database's.
        const int copyError = sqlite3_errcode(copy.get());
        if ((rc & 0xFF) == SQLITE_FULL || copyError != SQLITE_OK)
            writeFailure(copy.get(), rc, "copy " + path);
        readFailure(source.get(), rc, "read " + path);
    }
    if (finished != SQLITE_OK)
        writeFailure(copy.get(), finished, "copy " + path);
    copy.reset();
    sqlite3_exec(source.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    source.reset();
    try {
        file_ = FileHandle::openForReading(copyName.path);
    } catch (const std::system_error& e) {
        throw SnapshotWriteError(e.code().value(), e.what(), false);
    }
}

std::size_t LiveDatabaseSource::read(std::span<uint8_t> buffer) { return file_.readSome(buffer.data(), buffer.size()); }

void removeSqliteSidecars(const std::string& path)
{
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        ::unlink((path + suffix).c_str());
}

}  // namespace standin::files
