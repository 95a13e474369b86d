#include "BackupOperations.h"

#include "BackupError.h"
#include "FileHandle.h"
#include "LiveDatabaseSource.h"
#include "ServerMessages.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <system_error>
#include <unistd.h>

namespace standin::files {
namespace {

// What the log file holds: the stand-in keeps no log, only a file in its place.
constexpr char kLogFileText[] = "VodareZurev stand-in log file\n";

uint64_t totalPages(const std::vector<BackupFileInfo>& files)
{
    uint64_t pages = 0;
    for (const BackupFileInfo& file : files)
        pages += pagesOf(file.size);
    return pages;
}

}  // namespace

Outcome backUpDatabase(const DatabaseRecord& db, const std::string& mediaPath, BackupWriteMode mode, Timestamp now,
                       const Stopwatch& stopwatch)
{
    const auto start = stopwatch();
    NewBackupSet set;
    set.databaseName = db.name;
    set.backupTime = now;
    for (const DatabaseFile& file : db.files)
        set.files.push_back({file.logicalName, file.type, file.physicalPath, nullptr});

    Outcome outcome;
    BackupSetInfo written;
    std::vector<std::unique_ptr<LiveDatabaseSource>> live;
    try {
        // A data file is a SQLite database that sessions may be using: read it
        // in one consistent state.
        for (BackupSourceFile& file : set.files) {
            if (file.type != FileType::Data)
                continue;
            try {
                live.push_back(std::make_unique<LiveDatabaseSource>(file.physicalPath));
            } catch (const std::system_error& e) {
                throw BackupError(BackupError::Kind::CannotReadSource, file.physicalPath, e.what(), e.code().value());
            } catch (const std::runtime_error& e) {
                throw BackupError(BackupError::Kind::CannotReadSource, file.physicalPath, e.what(), EIO);
            }
            file.content = live.back().get();
        }
        written = writeBackupSet(mediaPath, set, mode);
    } catch (const BackupError& e) {
        outcome.messages = backupFailureMessages(e, kBackupDatabase, true);
        return outcome;
    }
    for (const BackupFileInfo& file : written.files)
        outcome.messages.push_back(message::processedPages(pagesOf(file.size), db.name, file.logicalName, written.position));
    outcome.messages.push_back(message::successfullyProcessed(kBackupDatabase, totalPages(written.files), stopwatch() - start));
    outcome.ok = true;
    return outcome;
}

FileListOutcome listBackupFiles(const std::string& mediaPath, int position)
{
    FileListOutcome outcome;
    try {
        const BackupMedia media = BackupMedia::open(mediaPath);
        outcome.rows = fileList(media.set(position));
    } catch (const BackupError& e) {
        outcome.messages = backupFailureMessages(e, kRestoreFileList, false);
    }
    return outcome;
}

FileListOutcome listBackupHeaders(const std::string& mediaPath, std::chrono::minutes utcOffset)
{
    FileListOutcome outcome;
    try {
        const BackupMedia media = BackupMedia::open(mediaPath);
        outcome.rows = backupHeaders(media.sets(), utcOffset);
    } catch (const BackupError& e) {
        outcome.messages = backupFailureMessages(e, kRestoreHeaderOnly, false);
    }
    return outcome;
}

Outcome restoreFiles(const BackupMedia& media, int position, const RestorePlan& plan, const std::string& database,
                     const Stopwatch& stopwatch)
{
    const auto start = stopwatch();
    Outcome outcome;
    if (plan.refused()) {
        outcome.messages = plan.refusal;
        return outcome;
    }
    std::vector<std::filesystem::path> targets;
    for (const DatabaseFile& file : plan.files)
        targets.emplace_back(file.physicalPath);
    try {
        const BackupSetInfo& set = media.set(position);
        StagedRestore staged(media, position, targets);
        // The old files' logs must not be applied to the new ones.
        for (const DatabaseFile& file : plan.files)
            if (file.type == FileType::Data)
                removeSqliteSidecars(file.physicalPath);
        staged.commit();
        for (const BackupFileInfo& file : set.files)
            outcome.messages.push_back(message::processedPages(pagesOf(file.size), database, file.logicalName, position));
        outcome.messages.push_back(
            message::successfullyProcessed(kRestoreDatabase, totalPages(set.files), stopwatch() - start));
        outcome.ok = true;
    } catch (const BackupError& e) {
        outcome.messages = backupFailureMessages(e, kRestoreDatabase, false);
    }
    return outcome;
}

void createLogFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "create " + path);
    FileHandle handle(fd);
    try {
        handle.writeAll(kLogFileText, sizeof kLogFileText - 1);
        handle.sync();
    } catch (...) {
        handle.close();
        ::unlink(path.c_str());
        throw;
    }
}

}  // namespace standin::files
