// The checks SQL Server makes before it creates or restores a database and
// touches a file, as pure decisions: what would be placed where, or the
// messages that refuse the statement. Nothing here writes to the disk.
#pragma once

#include "BackupFormat.h"
#include "DatabaseList.h"
#include "DriveMap.h"
#include "Engine.h"

#include <filesystem>
#include <string>
#include <vector>

namespace standin::files {

// Whether the folder that would hold `path` exists (errno of the lookup
// when it does not, else 0), and whether `path` itself exists.
struct PathProbe {
    virtual ~PathProbe() = default;
    virtual int folderError(const std::string& path) const = 0;
    virtual bool exists(const std::string& path) const = 0;
};

// Asks the real file system, about the paths `drives` maps them to.
struct DiskProbe : PathProbe {
    DiskProbe() = default;
    explicit DiskProbe(DriveMap drives) : drives_(std::move(drives)) {}
    int folderError(const std::string& path) const override;
    bool exists(const std::string& path) const override;

private:
    DriveMap drives_;
};

// Files named by CREATE DATABASE: SQL Server refuses a file that exists
// (5170) or whose folder cannot be found (5133), each followed by 1802.
// Empty when the files may be created.
std::vector<ServerMessage> checkNewDatabaseFiles(const std::vector<DatabaseFile>& files, const PathProbe& probe);

struct MoveClause {
    std::string logicalName;
    std::string physicalPath;
};

struct RestoreRequest {
    std::string database;            // the target name in RESTORE DATABASE
    std::string mediaPath;           // the backup file, for messages
    std::vector<MoveClause> moves;   // in statement order
    bool replace = false;
    bool usedByOtherSessions = false;
    bool usedByThisSession = false;
};

struct RestorePlan {
    // The database's files after the restore, in the set's order, each at
    // its MOVE target or else at the path the backup recorded.
    std::vector<DatabaseFile> files;
    // When not empty the restore is refused: SQL Server's messages in order,
    // the last being 3013.
    std::vector<ServerMessage> refusal;

    bool refused() const { return !refusal.empty(); }
};

// `existing` is the database of the target name, or null. Logical names
// compare without regard to case. Where one logical file is moved twice, the
// later MOVE counts. A set without both a data and a log file is taken as
// malformed media, since SQL Server never writes one.
RestorePlan planRestore(const RestoreRequest& request, const BackupSetInfo& set, const DatabaseList& databases,
                        const PathProbe& probe);

}  // namespace standin::files
