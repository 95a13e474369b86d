// BACKUP DATABASE and RESTORE DATABASE of a database of about 1 GB, run as
// statements through the stand-in's engine (its data file read in one
// consistent state, the backup file format with its checksums, the restore
// staged and moved into place), beside a plain copy of the same files on the
// same disk in the same run.
//
//   bench_backup_restore [size in MiB, default 1024] [folder, default .]
//
// Every pass ends with its files synced to the disk, the copy included, so
// that all of them pay for the same writes, and starts after a sync() with
// its source read once into the page cache. Each
// replaces the file its previous round wrote (the copy included), as BACKUP
// WITH INIT and RESTORE WITH REPLACE do, so that all pay for freeing it. The passes take turns for several
// rounds and each is reported by its median, since a shared disk drifts.
#include "Engine.h"
#include "SqliteEngine.h"
#include "files/FileHandle.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using standin::files::FileHandle;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 3;
constexpr int kRowBytes = 65536;

// Keeps the first error of a batch.
class ErrorSink : public standin::ResultSink {
public:
    void beginRows(const std::vector<standin::Column>&) override {}
    void row(const std::vector<standin::Value>&) override {}
    void statementDone(uint64_t, bool, bool, bool) override {}
    void message(const standin::ServerMessage& m) override
    {
        if (m.severity > 10 && error.empty())
            error = std::to_string(m.number) + " " + m.text;
    }
    void databaseChanged(const std::string&, const std::string&) override {}
    bool cancelRequested() const override { return false; }
    std::string error;
};

void run(standin::Session& session, const std::string& sql)
{
    ErrorSink sink;
    session.executeBatch(sql, sink);
    if (!sink.error.empty())
        throw std::runtime_error(sql.substr(0, 60) + "...: " + sink.error);
}

// Fills the table the engine created with about `mib` MiB of incompressible
// rows, straight through SQLite: the engine's INSERT would be the slow part.
void fill(const std::string& dataFile, uint64_t mib)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(dataFile.c_str(), &db) != SQLITE_OK)
        throw std::runtime_error("cannot open " + dataFile);
    const std::string rows = std::to_string(mib * (1 << 20) / kRowBytes);
    const std::string sql = "PRAGMA synchronous = OFF;"
                            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " + rows + ")"
                            " INSERT INTO T SELECT randomblob(" + std::to_string(kRowBytes) + ") FROM c;"
                            "PRAGMA wal_checkpoint(TRUNCATE);";
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string text = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK)
        throw std::runtime_error(text);
}

void readThrough(const fs::path& path)
{
    FileHandle file = FileHandle::openForReading(path);
    std::vector<char> buffer(1 << 20);
    while (file.readSome(buffer.data(), buffer.size()) > 0) {
    }
}

// The second reference: a read/write loop with the server's chunk size, the
// same system calls as BACKUP and RESTORE make.
void loopCopy(const fs::path& from, const fs::path& to)
{
    FileHandle in = FileHandle::openForReading(from);
    standin::files::PendingFile out(to);
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const std::size_t n = in.readSome(buffer.data(), buffer.size());
        if (n == 0)
            break;
        out.handle().writeAll(buffer.data(), n);
    }
    out.commit();
}

// The reference: cp, whose result is then synced to the disk like every
// other pass's files.
void plainCopy(const fs::path& from, const fs::path& to)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::execlp("cp", "cp", "--reflink=never", "--", from.c_str(), to.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("cp " + from.string() + " failed");
    FileHandle copied(::open(to.c_str(), O_RDONLY | O_CLOEXEC));
    copied.sync();
}

// Each pass starts with nothing left to write back from the one before, so
// that no pass pays at its fsync for another's writes or deletions.
template <typename Action>
double seconds(Action action)
{
    ::sync();
    const auto start = Clock::now();
    action();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double rate(uint64_t bytes, double secs) { return static_cast<double>(bytes) / (1024.0 * 1024.0) / secs; }

void report(const char* what, uint64_t bytes, double secs, double cp, double loop)
{
    std::printf("%-26s %8.2f s %9.1f MB/s", what, secs, rate(bytes, secs));
    if (cp > 0)
        std::printf("   %5.2f x cp   %5.2f x read/write loop", rate(bytes, secs) / cp, rate(bytes, secs) / loop);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv)
try {
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const fs::path folder = fs::absolute(fs::path(argc > 2 ? argv[2] : ".") / "bench-backup-restore");
    fs::remove_all(folder);
    fs::create_directories(folder / "data");
    const std::string dir = folder.string() + "/";
    const std::string data = dir + "Bench_Data.MDF";
    const std::string log = dir + "Bench_Log.LDF";

    standin::sql::SqliteEngine engine(folder / "data");
    standin::ServerMessage refused;
    standin::LoginRequest login;
    login.user = "sa";
    auto session = engine.openSession(login, [] {}, refused);
    if (!session)
        throw std::runtime_error(refused.text);
    run(*session, "CREATE DATABASE Bench ON (NAME = Bench_Data, FILENAME = '" + data +
                      "') LOG ON (NAME = 'Bench_log', FILENAME = '" + log + "');"
                      "CREATE TABLE Bench.dbo.T (b varbinary(max))");
    fill(data, mib);
    const uint64_t total = fs::file_size(data) + fs::file_size(log);
    std::printf("database of %.1f MiB in %s\n", static_cast<double>(total) / (1 << 20), dir.c_str());

    const std::string media = dir + "bench backup.bqz";
    const std::string restore = "RESTORE DATABASE Copy FROM DISK = '" + media + "' WITH REPLACE, MOVE 'Bench_Data' TO '" +
                                dir + "Copy_Data.MDF', MOVE 'Bench_log' TO '" + dir + "Copy_Log.LDF'";
    std::vector<double> copySecs, loopSecs, backupSecs, restoreSecs;
    for (int round = 0; round < kRounds; ++round) {
        // Each pass reads its source from the page cache, as the shared machine
        // may have pushed it out during the pass before.
        readThrough(data);
        copySecs.push_back(seconds([&] {
            plainCopy(data, dir + "copy.mdf");
            plainCopy(log, dir + "copy.ldf");
        }));
        readThrough(data);
        loopSecs.push_back(seconds([&] {
            loopCopy(data, dir + "loop.mdf");
            loopCopy(log, dir + "loop.ldf");
        }));
        readThrough(data);
        backupSecs.push_back(seconds([&] { run(*session, "BACKUP DATABASE Bench TO DISK = '" + media + "' WITH INIT"); }));
        readThrough(media);
        restoreSecs.push_back(seconds([&] { run(*session, restore); }));
    }
    const double cp = rate(total, median(copySecs));
    const double loop = rate(total, median(loopSecs));
    std::printf("median of %d rounds\n", kRounds);
    report("plain copy (cp)", total, median(copySecs), 0, 0);
    report("plain copy (read/write)", total, median(loopSecs), 0, 0);
    report("BACKUP DATABASE", total, median(backupSecs), cp, loop);
    report("RESTORE DATABASE", total, median(restoreSecs), cp, loop);
    session.reset();
    fs::remove_all(folder);
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "bench_backup_restore: %s\n", e.what());
    return 1;
}
