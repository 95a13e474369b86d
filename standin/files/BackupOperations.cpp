/*
 * Carries out the file side of backup and restore, plus the start-up recovery that pairs with it,
 * and turns every BackupError into failure messages instead of letting it escape. backUpDatabase
 * and restoreFiles each record an intent through IntentScope before touching files, so a crash
 * leaves a record that undoBackup, undoRestoreStaging or completeRestoreFiles acts on at start-up.
 * A restore keeps a fixed order: record the targets, stage every file beside its target, rewrite
 * the intent to say which staged file goes where, remove SQLite sidecars, then move the files
 * over. A successful restore hands its intent to the caller instead of finishing it.
 */
#include "BackupOperations.h"

#include "BackupError.h"
#include "CrashPoint.h"
#include "FileHandle.h"
#include "LiveDatabaseSource.h"
#include "ServerMessages.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace standin::files {
namespace {

// What the log file holds: the stand-in keeps no log, only a file in its place.
constexpr char kLogFileText[] = "VodareZurev stand-in log file\n";

// Counts pages file by file with pagesOf, so the total matches the sum of the per-file lines
// reported before it.
uint64_t totalPages(const std::vector<BackupFileInfo>& files)
{
    uint64_t pages = 0;
    for (const BackupFileInfo& file : files)
        pages += pagesOf(file.size);
    return pages;
}

}  // namespace

// Finishes an intent when it goes out of scope, whatever happened.
class IntentScope {
public:
    // With a null log nothing is recorded and path_ stays empty. If record throws, no scope
    // exists, so there is nothing to finish.
    IntentScope(const IntentLog* log, const Intent& intent) : log_(log)
    {
        if (log_)
            path_ = log_->record(intent);
    }
    // An empty path means either no log or that release() already handed the intent on, so finish
    // runs at most once per intent.
    ~IntentScope()
    {
        if (log_ && !path_.empty())
            log_->finish(path_);
    }
    // A copy would finish the same intent a second time.
    IntentScope(const IntentScope&) = delete;
    IntentScope& operator=(const IntentScope&) = delete;
    // Hands the intent to the caller, who finishes it later.
    std::filesystem::path release() { return std::exchange(path_, {}); }
    // Used to rewrite the recorded intent in place. It is empty when there is no log.
    const std::filesystem::path& path() const { return path_; }

private:
    const IntentLog* log_;
    std::filesystem::path path_;
};

// Every failure comes back as messages with ok false. The scope ends with the try block, so a
// backup's intent is finished on success and on failure alike, unlike a restore's.
Outcome backUpDatabase(const DatabaseRecord& db, const std::string& mediaPath, BackupWriteMode mode, Timestamp now,
                       const Stopwatch& stopwatch, const IntentLog* intents)
{
    const auto start = stopwatch();
    NewBackupSet set;
    set.databaseName = db.name;
    set.backupTime = now;
    // content stays null here, so writeBackupSet reads the file straight from disk unless a live
    // source is set below.
    for (const DatabaseFile& file : db.files)
        set.files.push_back({file.logicalName, file.type, file.physicalPath, nullptr});

    Outcome outcome;
    BackupSetInfo written;
    // Declared outside the try so the snapshot sources outlive writeBackupSet, which reads through
    // the raw pointers stored in set.files.
    std::vector<std::unique_ptr<LiveDatabaseSource>> live;
    try {
        // Held in an optional so that a failing record can be caught on its own and reported as a
        // media write error.
        std::optional<IntentScope> intent;
        try {
            intent.emplace(intents, Intent{kBackupIntent, {{"media", mediaPath}}});
        } catch (const std::system_error& e) {
            // The server's own disk refused a small write: the backup cannot be written either.
            throw BackupError(BackupError::Kind::CannotWriteMedia, mediaPath, e.what(), e.code().value());
        }
        // A data file is a SQLite database that sessions may be using: read it
        // in one consistent state.
        for (BackupSourceFile& file : set.files) {
            // Only data files get a consistent snapshot; log files are read directly from disk.
            if (file.type != FileType::Data)
                continue;
            try {
                live.push_back(std::make_unique<LiveDatabaseSource>(file.physicalPath, mediaPath));
            } catch (const SnapshotWriteError& e) {
                // A snapshot that failed while being created counts as failing to open the media,
                // and any later failure as failing to write it; both are reported against
                // mediaPath.
                throw BackupError(e.creating() ? BackupError::Kind::CannotOpenMedia : BackupError::Kind::CannotWriteMedia,
                                  mediaPath, e.what(), e.code().value());
            } catch (const std::system_error& e) {
                throw BackupError(BackupError::Kind::CannotReadSource, file.physicalPath, e.what(), e.code().value());
            }
            // The pointer stays valid while live grows, because the vector moves the unique_ptrs,
            // not the objects they own.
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

// Opening the media and looking up the set both throw BackupError, so a bad path, a damaged file
// or a position outside 1..n all end as messages with rows left empty.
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

// Opening the media walks every set header, so a damaged set anywhere fails the whole listing and
// no rows come back.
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
                     const Stopwatch& stopwatch, const FileWork& work)
{
    const auto start = stopwatch();
    Outcome outcome;
    // A refused plan returns its own messages before any intent is recorded or any file is
    // touched.
    if (plan.refused()) {
        outcome.messages = plan.refusal;
        return outcome;
    }
    // The targets follow plan.files' order, which StagedRestore takes as the set's order.
    std::vector<std::filesystem::path> targets;
    for (const DatabaseFile& file : plan.files)
        targets.emplace_back(file.physicalPath);
    try {
        // Looked up before any intent is recorded, so NoSuchSet leaves nothing for recovery.
        const BackupSetInfo& set = media.set(position);
        Intent staging{kRestoreStagingIntent, {}};
        for (const auto& target : targets)
            staging.lines.push_back({"target", target.string()});
        std::optional<IntentScope> intent;
        try {
            // Nothing is staged yet when this fails, so the failure is reported as being unable to
            // write a target.
            intent.emplace(work.intents, staging);
        } catch (const std::system_error& e) {
            throw BackupError(BackupError::Kind::CannotWriteTarget, targets.front(), e.what(), e.code().value());
        }
        crashPoint("restore-staging");
        // Throws before any target changes, so a failure here leaves every target as it was.
        StagedRestore staged(media, position, targets);
        crashPoint("restore-staged");
        // Without a log the restore still runs, only without crash recovery.
        if (work.intents) {
            // From here on the restore is decided: a crash is completed at start-up.
            Intent commit{kRestoreIntent, {{"db", std::to_string(work.dbid), database}}};
            const auto temporaries = staged.temporaryPaths();
            // temporaries[i] belongs to plan.files[i], since both follow the order the targets
            // were given in.
            for (std::size_t i = 0; i < plan.files.size(); ++i) {
                const DatabaseFile& file = plan.files[i];
                // The type is stored as its enum value cast to one character; completeRestoreFiles
                // reads "L" as a log file and anything else as data.
                commit.lines.push_back({"file", std::to_string(file.fileId), file.logicalName,
                                        std::string(1, static_cast<char>(file.type)), file.physicalPath,
                                        temporaries[i].string()});
            }
            try {
                // Rewriting in place turns the staging intent into a commit intent, so recovery
                // switches from removing staged files to finishing the moves.
                work.intents->rewrite(intent->path(), commit);
            } catch (const std::system_error& e) {
                throw BackupError(BackupError::Kind::CannotWriteTarget, targets.front(), e.what(), e.code().value());
            }
        }
        crashPoint("restore-decided");
        // The old files' logs must not be applied to the new ones.
        for (const DatabaseFile& file : plan.files)
            if (file.type == FileType::Data)
                removeSqliteSidecars(file.physicalPath);
        staged.commit();
        crashPoint("restore-files-moved");
        // release() keeps the scope from finishing the intent; the caller finishes it once master
        // has recorded the database.
        outcome.intent = intent->release();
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

void undoBackup(const Intent& intent)
{
    // Only two-field media lines are acted on; any other line is skipped.
    for (const auto& line : intent.lines)
        if (line.size() == 2 && line[0] == "media")
            removeStrayTemporaries(line[1]);
}

void undoRestoreStaging(const Intent& intent)
{
    for (const auto& line : intent.lines)
        if (line.size() == 2 && line[0] == "target")
            removeStrayTemporaries(line[1]);
}

// Can run again after a crash part way through: a staged file that no longer exists is taken as
// already moved, and its line still goes into the result for master.
RestoreCommit completeRestoreFiles(const Intent& intent)
{
    RestoreCommit commit;
    for (const auto& line : intent.lines) {
        if (line.size() == 3 && line[0] == "db") {
            // std::stoi throws std::invalid_argument or std::out_of_range on a malformed number,
            // and that escapes to the caller.
            commit.dbid = std::stoi(line[1]);
            commit.database = line[2];
        }
        if (line.size() != 6 || line[0] != "file")
            continue;
        DatabaseFile file;
        file.fileId = std::stoi(line[1]);
        file.logicalName = line[2];
        file.type = line[3] == "L" ? FileType::Log : FileType::Data;
        file.physicalPath = line[4];
        const std::string& staged = line[5];
        struct stat st {};
        // A successful stat means the staged copy still waits, so it is moved now.
        if (::stat(staged.c_str(), &st) == 0) {
            // Sidecars go before the rename, in the same order restoreFiles uses.
            if (file.type == FileType::Data)
                removeSqliteSidecars(file.physicalPath);
            if (::rename(staged.c_str(), file.physicalPath.c_str()) != 0)
                throw std::system_error(errno, std::generic_category(), "move " + staged + " to " + file.physicalPath);
            syncFolder(std::filesystem::path(file.physicalPath).parent_path());
        }
        commit.files.push_back(std::move(file));
    }
    return commit;
}

void removeRestoreLeftovers(const Intent& intent)
{
    // Field five holds the target path, so the temporaries beside each target are removed.
    for (const auto& line : intent.lines)
        if (line.size() == 6 && line[0] == "file")
            removeStrayTemporaries(line[4]);
}

void createLogFile(const std::string& path)
{
    // O_EXCL makes an existing file fail with EEXIST instead of being overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "create " + path);
    FileHandle handle(fd);
    try {
        // The length leaves out the array's terminating null character.
        handle.writeAll(kLogFileText, sizeof kLogFileText - 1);
        handle.sync();
    } catch (...) {
        // A failed write or sync closes and removes the partial file, so a later exclusive create
        // of the same path can succeed.
        handle.close();
        ::unlink(path.c_str());
        throw;
    }
}

}  // namespace standin::files
