// Backup and restore through the stand-in's backup file format, against a
// plain copy of the same files on the same disk in the same run.
//
//   bench_backup_format [size in MiB, default 1024] [folder, default .]
//
// Every pass ends with its files synced to the disk, the copy included, so
// that all of them pay for the same writes. The database files are read once
// before the first pass so that no pass gets a colder cache than the others.
#include "files/BackupMedia.h"
#include "files/BackupWriter.h"
#include "files/FileHandle.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using namespace standin::files;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 3;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void makeFile(const fs::path& path, uint64_t size)
{
    PendingFile file(path);
    std::vector<uint64_t> block((1 << 20) / 8);
    std::mt19937_64 generator(42);
    for (uint64_t written = 0; written < size;) {
        for (auto& word : block)
            word = generator();
        const auto n = static_cast<std::size_t>(std::min<uint64_t>(size - written, block.size() * 8));
        file.handle().writeAll(block.data(), n);
        written += n;
    }
    file.commit();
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
    std::printf("%-28s %8.2f s %9.1f MB/s", what, secs, mbps);
    if (reference > 0)
        std::printf("   %5.2f x plain copy", mbps / reference);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    const uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const fs::path folder = fs::path(argc > 2 ? argv[2] : ".") / "bench-backup-format";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path data = folder / "Bench_Data.MDF";
    const fs::path log = folder / "Bench_Log.LDF";
    const uint64_t dataSize = mib << 20;
    const uint64_t logSize = 1 << 20;
    const uint64_t total = dataSize + logSize;

    std::printf("database of %llu MiB + 1 MiB log in %s\n", static_cast<unsigned long long>(mib),
                folder.string().c_str());
    makeFile(data, dataSize);
    makeFile(log, logSize);
    readThrough(data);
    readThrough(log);

    const fs::path media = folder / "bench backup.bqz";
    const NewBackupSet set{"Bench",
                           std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()),
                           {{"Bench_Data", FileType::Data, data.string(), nullptr},
                            {"Bench_log", FileType::Log, log.string(), nullptr}}};

    // The disk's speed drifts on a shared machine: the three passes take
    // turns, several rounds, and each is reported by its median.
    std::vector<double> copySecs, backupSecs, restoreSecs;
    for (int round = 0; round < kRounds; ++round) {
        copySecs.push_back(seconds([&] {
            plainCopy(data, folder / "copy.mdf");
            plainCopy(log, folder / "copy.ldf");
        }));
        fs::remove(folder / "copy.mdf");
        fs::remove(folder / "copy.ldf");
        backupSecs.push_back(seconds([&] { writeBackupSet(media, set, BackupWriteMode::Replace); }));
        restoreSecs.push_back(seconds([&] {
            const BackupMedia opened = BackupMedia::open(media);
            StagedRestore staged(opened, 1, {folder / "restored.mdf", folder / "restored.ldf"});
            staged.commit();
        }));
        fs::remove(folder / "restored.mdf");
        fs::remove(folder / "restored.ldf");
    }
    const double copy = median(copySecs);
    const double copyMbps = static_cast<double>(total) / (1024.0 * 1024.0) / copy;
    std::printf("median of %d rounds\n", kRounds);
    report("plain copy (read/write)", total, copy, 0);
    report("BACKUP (format layer)", total, median(backupSecs), copyMbps);
    report("RESTORE (format layer)", total, median(restoreSecs), copyMbps);
    fs::remove_all(folder);
    return 0;
}
