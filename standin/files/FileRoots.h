// Where the server may create, open or delete files, and when two paths name
// the same file. Paths from statements are resolved against the data
// directory when relative; with roots configured (--file-root), a path whose
// real location (links followed) lies outside every root is refused. The data
// directory itself is always a root, since master and the default database
// files live there.
#pragma once

#include "DriveMap.h"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace standin::files {

// A file as the file system knows it: device and inode, links followed.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at `path`, or nothing when it does not exist.
std::optional<FileIdentity> identityOf(const std::string& path);

// Whether `a` and `b` are one file however they are spelled: same identity
// when both exist, else the same canonical path (links in existing folders
// followed).
bool sameFile(const std::string& a, const std::string& b);

// Whether `candidate` is `live` itself or one of the files SQLite keeps
// beside it ("-wal", "-shm", "-journal"), so that writing or removing it
// would damage the live file.
bool touchesLiveFile(const std::string& candidate, const std::string& live);

class FileRoots {
public:
    FileRoots() = default;
    // `roots` empty: every path is allowed.
    FileRoots(std::filesystem::path dataDirectory, std::vector<std::filesystem::path> roots, DriveMap drives = {});

    const std::filesystem::path& dataDirectory() const { return dataDirectory_; }
    bool confined() const { return !roots_.empty(); }
    const DriveMap& drives() const { return drives_; }

    // Absolute and lexically normal on this machine: a drive-letter path is read through the
    // drive map, and a relative path is taken from the data directory.
    std::string resolve(const std::string& path) const;
    // Whether the server may create, open or delete `path` (already resolved).
    bool allows(const std::string& path) const;

private:
    std::filesystem::path dataDirectory_;
    std::vector<std::filesystem::path> roots_;  // canonical, the data directory among them
    DriveMap drives_;
};

}  // namespace standin::files
