/*
 * Keeps the engine's table of open sessions keyed by spid under one mutex, and mirrors each change
 * into the master catalog's process list. openSession turns the login's database into a dbid,
 * picks or accepts a spid, registers the session and returns a SqlSession for it. The other
 * methods read, update or drop that entry.
 */
#include "SqliteEngine.h"

#include "SqlSession.h"

namespace standin::sql {

namespace {
constexpr int kFirstUserSpid = 51;  // spids below belong to system sessions on SQL Server
}

SqliteEngine::SqliteEngine(std::filesystem::path dataDirectory, storage::Clock clock,
                           std::vector<std::filesystem::path> fileRoots, files::DriveMap drives)
    : master_(std::move(dataDirectory), std::move(clock), std::move(fileRoots), std::move(drives)) {}

SqliteEngine::~SqliteEngine() = default;

std::unique_ptr<Session> SqliteEngine::openSession(const LoginRequest& login, std::function<void()> kill,
                                                   ServerMessage& error) {
    // With no database named in the login, the session starts in master.
    int dbid = storage::Master::kMasterDbid;
    if (!login.database.empty()) {
        auto record = master_.find(login.database);
        if (!record) {
            // An unknown database fails the login with error 4060, severity 11; the caller gets
            // null and reads the details from error.
            error.number = 4060;
            error.state = 1;
            error.severity = 11;
            error.text = "Cannot open database \"" + login.database + "\" requested by the login. The login failed.";
            return nullptr;
        }
        dbid = record->dbid;
    }
    // The protocol side allocates the spid (it is in every packet header); engine-only callers leave it 0.
    int spid = login.spid;
    {
        std::lock_guard lock(mutex_);
        if (spid == 0) {
            // The lowest free spid from 51 upward is used; with 51 and 52 taken, the loop stops at
            // 53.
            spid = kFirstUserSpid;
            while (sessions_.count(spid)) ++spid;
        }
        // A nonzero spid from the caller replaces any entry already stored under that number.
        sessions_[spid] = SessionInfo{spid, dbid, login, std::move(kill)};
    }
    master_.addProcess({spid, dbid, login.user, login.hostName, login.programName, login.clientPid});
    return std::make_unique<SqlSession>(*this, spid, dbid);
}

std::vector<SessionInfo> SqliteEngine::sessions() {
    std::lock_guard lock(mutex_);
    std::vector<SessionInfo> out;
    for (const auto& [spid, info] : sessions_) out.push_back(info);
    return out;
}

bool SqliteEngine::databaseInUse(int dbid, int exceptSpid) {
    std::lock_guard lock(mutex_);
    // exceptSpid lets the asking session ignore its own use of the database.
    for (const auto& [spid, info] : sessions_)
        if (spid != exceptSpid && info.dbid == dbid) return true;
    return false;
}

void SqliteEngine::sessionDatabaseChanged(int spid, int dbid) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(spid);
    if (it == sessions_.end()) return;
    it->second.dbid = dbid;
    master_.setProcessDatabase(spid, dbid);
}

void SqliteEngine::sessionClosed(int spid) {
    std::lock_guard lock(mutex_);
    // The process leaves master only if an entry was erased, so a close after a kill changes
    // nothing.
    if (sessions_.erase(spid)) master_.removeProcess(spid);
}

bool SqliteEngine::killSession(int spid) {
    std::function<void()> kill;
    {
        std::lock_guard lock(mutex_);
        auto it = sessions_.find(spid);
        if (it == sessions_.end()) return false;
        // The entry is removed here and the callback runs outside the lock, so a later
        // sessionClosed for this spid finds nothing.
        kill = std::move(it->second.kill);
        sessions_.erase(it);
        master_.removeProcess(spid);
    }
    if (kill) kill();
    return true;
}

}  // namespace standin::sql
