// Reading a backup file: its sets and their files, and restoring a set.
#pragma once

#include "BackupFormat.h"
#include "FileHandle.h"

#include <filesystem>
#include <vector>

namespace standin::files {

class BackupMedia {
public:
    // Opens the file and walks every set header (without reading content).
    // Throws BackupError: CannotOpenMedia, NotBackupMedia, UnsupportedVersion,
    // Truncated or Damaged.
    static BackupMedia open(const std::filesystem::path& path);

    const std::filesystem::path& path() const { return path_; }
    const std::vector<BackupSetInfo>& sets() const { return sets_; }
    // Throws BackupError NoSuchSet when `position` is not 1..sets().size().
    const BackupSetInfo& set(int position) const;
    uint64_t length() const { return length_; }
    const FileHandle& handle() const { return handle_; }

    // Streams one file's content to the current position of `sink` and
    // checks its checksum; Damaged when it does not hold. A failing write to
    // the sink propagates as std::system_error.
    void copyContent(const BackupFileInfo& file, FileHandle& sink) const;

private:
    BackupMedia(std::filesystem::path path, FileHandle handle) : path_(std::move(path)), handle_(std::move(handle)) {}
    void readSets();

    std::filesystem::path path_;
    FileHandle handle_;
    uint64_t length_ = 0;
    std::vector<BackupSetInfo> sets_;
};

// The files of one backup set, written out complete and checked beside their
// targets but not yet in their place: a restore that fails part way leaves
// every target as it was.
class StagedRestore {
public:
    // `targets` holds one path per file of the set, in the set's order, all
    // different. Throws BackupError (CannotWriteTarget, Damaged, NoSuchSet)
    // and std::invalid_argument for a wrong count or a repeated target.
    StagedRestore(const BackupMedia& media, int position, const std::vector<std::filesystem::path>& targets);

    // Moves every restored file over its target (each move is atomic).
    void commit();
    // Where each file waits before commit(), in the targets' order.
    std::vector<std::filesystem::path> temporaryPaths() const;

private:
    std::vector<PendingFile> files_;
};

}  // namespace standin::files
