#include "DatabasePlans.h"

#include "ServerMessages.h"

#include <cerrno>
#include <sys/stat.h>

namespace standin::files {
namespace {

std::string normalPath(const std::string& path) { return std::filesystem::path(path).lexically_normal().string(); }

ServerMessage fileInUseByDatabase(const std::string& path, const std::string& database)
{
    ServerMessage m;
    m.number = 1834;
    m.state = 1;
    m.severity = 16;
    m.text = "The file '" + path + "' cannot be overwritten.  It is being used by database '" + database + "'.";
    return m;
}

std::vector<ServerMessage> refusedWith(std::vector<ServerMessage> messages)
{
    messages.push_back(message::terminatingAbnormally(kRestoreDatabase));
    return messages;
}

}  // namespace

int DiskProbe::folderError(const std::string& path) const
{
    std::filesystem::path folder = std::filesystem::path(drives_.toHost(path)).parent_path();
    if (folder.empty())
        folder = ".";
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

bool DiskProbe::exists(const std::string& path) const
{
    struct stat st {};
    return ::stat(drives_.toHost(path).c_str(), &st) == 0;
}

std::vector<ServerMessage> checkNewDatabaseFiles(const std::vector<DatabaseFile>& files, const PathProbe& probe)
{
    std::vector<ServerMessage> out;
    for (const DatabaseFile& file : files) {
        if (const int error = probe.folderError(file.physicalPath))
            out.push_back(message::directoryLookupFailed(file.physicalPath, error));
        else if (probe.exists(file.physicalPath))
            out.push_back(message::fileAlreadyExists(file.physicalPath));
    }
    if (!out.empty())
        out.push_back(message::createDatabaseFailed());
    return out;
}

RestorePlan planRestore(const RestoreRequest& request, const BackupSetInfo& set, const DatabaseList& databases,
                        const PathProbe& probe)
{
    RestorePlan plan;
    const DatabaseRecord* existing = databases.find(request.database);

    if (existing && request.usedByThisSession) {
        plan.refusal = refusedWith({message::inUseByThisSession("RESTORE", existing->name)});
        return plan;
    }
    if (existing && request.usedByOtherSessions) {
        plan.refusal = refusedWith({message::exclusiveAccessNotObtained()});
        return plan;
    }

    bool hasData = false;
    bool hasLog = false;
    for (const BackupFileInfo& file : set.files)
        (file.type == FileType::Data ? hasData : hasLog) = true;
    if (!hasData || !hasLog) {
        plan.refusal = refusedWith({message::mediaIncorrectlyFormed(request.mediaPath)});
        return plan;
    }

    std::vector<ServerMessage> unknown;
    for (const MoveClause& move : request.moves) {
        bool found = false;
        for (const BackupFileInfo& file : set.files)
            found = found || sameDatabaseName(file.logicalName, move.logicalName);
        if (!found)
            unknown.push_back(message::logicalFileNotPartOfDatabase(move.logicalName, request.database));
    }
    if (!unknown.empty()) {
        plan.refusal = refusedWith(std::move(unknown));
        return plan;
    }

    for (std::size_t i = 0; i < set.files.size(); ++i) {
        const BackupFileInfo& source = set.files[i];
        DatabaseFile file;
        file.fileId = static_cast<int>(i) + 1;
        file.logicalName = source.logicalName;
        file.type = source.type;
        file.physicalPath = source.physicalPath;
        file.size = source.size;
        for (const MoveClause& move : request.moves)
            if (sameDatabaseName(move.logicalName, source.logicalName))
                file.physicalPath = move.physicalPath;
        plan.files.push_back(std::move(file));
    }

    std::vector<ServerMessage> problems;
    for (std::size_t i = 0; i < plan.files.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (normalPath(plan.files[i].physicalPath) == normalPath(plan.files[j].physicalPath)) {
                problems.push_back(message::fileClaimedTwice(plan.files[i].physicalPath, plan.files[i].logicalName,
                                                             plan.files[i].fileId, plan.files[j].logicalName,
                                                             plan.files[j].fileId));
                break;
            }
        }
    }
    for (const DatabaseFile& file : plan.files) {
        if (const int error = probe.folderError(file.physicalPath)) {
            problems.push_back(message::directoryLookupFailed(file.physicalPath, error));
            problems.push_back(message::fileCannotBeRestoredTo(file.logicalName, file.physicalPath));
            continue;
        }
        // A file of another database is never overwritten, REPLACE or not.
        for (const DatabaseRecord& other : databases.databases()) {
            if (existing && other.dbid == existing->dbid)
                continue;
            for (const DatabaseFile& taken : other.files) {
                if (normalPath(taken.physicalPath) == normalPath(file.physicalPath)) {
                    problems.push_back(fileInUseByDatabase(file.physicalPath, other.name));
                    problems.push_back(message::fileCannotBeRestoredTo(file.logicalName, file.physicalPath));
                }
            }
        }
    }
    if (!problems.empty()) {
        problems.push_back(message::problemsPlanningRestore());
        plan.files.clear();
        plan.refusal = refusedWith(std::move(problems));
        return plan;
    }

    if (existing && !request.replace) {
        plan.files.clear();
        plan.refusal = refusedWith({sameDatabaseName(existing->name, set.databaseName)
                                        ? message::tailOfLogNotBackedUp(existing->name)
                                        : message::backupOfOtherDatabase(existing->name)});
        return plan;
    }
    if (!existing && !request.replace) {
        // Files left on the disk by something else are not overwritten unasked.
        std::vector<ServerMessage> present;
        for (const DatabaseFile& file : plan.files) {
            if (probe.exists(file.physicalPath)) {
                ServerMessage m;
                m.number = 3142;
                m.state = 1;
                m.severity = 16;
                m.text = "File \"" + file.logicalName + "\" cannot be restored over the existing \"" +
                         file.physicalPath +
                         "\". Reissue the RESTORE statement using WITH REPLACE to overwrite pre-existing files, or "
                         "WITH MOVE to identify an alternate location.";
                present.push_back(std::move(m));
            }
        }
        if (!present.empty()) {
            present.push_back(message::problemsPlanningRestore());
            plan.files.clear();
            plan.refusal = refusedWith(std::move(present));
        }
    }
    return plan;
}

}  // namespace standin::files
