// BACKUP and RESTORE of a database's files as the stand-in does them (a
// SQLite data file read in one consistent state, the backup file format with
// its checksums, the restore staged and moved into place), against a plain
// copy of the same files on the same disk in the same run.
//
//   bench_backup_restore [size in MiB, default 1024] [folder, default .]
//
// Every pass ends with its files synced to the disk, the copy included, so
// that all of them pay for the same writes. The passes take turns for several
// rounds and each is reported by its median, since a shared disk drifts.
#include "files/BackupOperations.h"
#include "files/FileHandle.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

using namespace standin::files;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 3;
constexpr int kRowBytes = 65536;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A SQLite database of about `mib` MiB of incompressible rows.
void makeDatabase(const fs::path& path, uint64_t mib)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot create " + path.string());
    const std::string rows = std::to_string(mib * (1 << 20) / kRowBytes);
    const std::string sql = "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; CREATE TABLE t (b BLOB);"
                            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " + rows + ")"
                            " INSERT INTO t SELECT randomblob(" + std::to_string(kRowBytes) + ") FROM c;";
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string text = error ? error : "?";
        sqlite3_free(error);
        sqlite3_close(db);
        throw std::runtime_error(text);
    }
    sqlite3_close(db);
}

void readThrough(const fs::path& path)
{
    FileHandle file = FileHandle::openForReading(path);
    std::vector<char> buffer(1 << 20);
    while (file.readSome(buffer.data(), buffer.size()) > 0) {
    }
}

// The reference: a read/write loop with the same buffer size, then fsync.
void plainCopy(const fs::path& from, const fs::path& to)
{
    FileHandle in = FileHandle::openForReading(from);
    PendingFile out(to);
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const std::size_t n = in.readSome(buffer.data(), buffer.size());
        if (n == 0)
            break;
        out.handle().writeAll(buffer.data(), n);
    }
    out.commit();
}

template <typename Action>
double seconds(Action action)
{
    const auto start = Clock::now();
    action();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void report(const char* what, uint64_t bytes, double secs, double reference)
{
    const double mbps = static_cast<double>(bytes) / (1024.0 * 1024.0) / secs;
    std::printf("%-26s %8.2f s %9.1f MB/s", what, secs, mbps);
    if (reference > 0)
        std::printf("   %5.2f x plain copy", mbps / reference);
    std::printf("\n");
}

void require(const Outcome& outcome)
{
    if (!outcome.ok)
        throw std::runtime_error(outcome.messages.empty() ? "failed" : outcome.messages.front().text);
}

}  // namespace

int main(int argc, char** argv)
try {
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const fs::path folder = fs::path(argc > 2 ? argv[2] : ".") / "bench-backup-restore";
    fs::remove_all(folder);
    fs::create_directories(folder);

    DatabaseRecord db;
    db.dbid = 5;
    db.name = "Bench";
    db.files = {{1, "Bench_Data", FileType::Data, (folder / "Bench_Data.MDF").string(), 0},
                {2, "Bench_log", FileType::Log, (folder / "Bench_Log.LDF").string(), 0}};
    makeDatabase(db.files[0].physicalPath, mib);
    createLogFile(db.files[1].physicalPath);
    const uint64_t total = fs::file_size(db.files[0].physicalPath) + fs::file_size(db.files[1].physicalPath);
    std::printf("database of %.1f MiB in %s\n", static_cast<double>(total) / (1 << 20), folder.string().c_str());
    readThrough(db.files[0].physicalPath);

    const std::string media = (folder / "bench backup.bqz").string();
    RestorePlan plan;
    plan.files = db.files;
    plan.files[0].physicalPath = (folder / "Restored_Data.MDF").string();
    plan.files[1].physicalPath = (folder / "Restored_Log.LDF").string();
    const Stopwatch stopwatch = [] { return Clock::now(); };
    const Timestamp now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());

    std::vector<double> copySecs, backupSecs, restoreSecs;
    for (int round = 0; round < kRounds; ++round) {
        copySecs.push_back(seconds([&] {
            plainCopy(db.files[0].physicalPath, folder / "copy.mdf");
            plainCopy(db.files[1].physicalPath, folder / "copy.ldf");
        }));
        fs::remove(folder / "copy.mdf");
        fs::remove(folder / "copy.ldf");
        backupSecs.push_back(
            seconds([&] { require(backUpDatabase(db, media, BackupWriteMode::Replace, now, stopwatch)); }));
        restoreSecs.push_back(seconds([&] {
            const BackupMedia opened = BackupMedia::open(media);
            require(restoreFiles(opened, 1, plan, "Restored", stopwatch));
        }));
        fs::remove(plan.files[0].physicalPath);
        fs::remove(plan.files[1].physicalPath);
    }
    const double copy = median(copySecs);
    const double copyMbps = static_cast<double>(total) / (1024.0 * 1024.0) / copy;
    std::printf("median of %d rounds\n", kRounds);
    report("plain copy (read/write)", total, copy, 0);
    report("BACKUP DATABASE", total, median(backupSecs), copyMbps);
    report("RESTORE DATABASE", total, median(restoreSecs), copyMbps);
    fs::remove_all(folder);
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_backup_restore: %s\n", e.what());
    return 1;
}
