// The stand-in's engine: T-SQL sessions over SQLite files, one per database.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Engine.h"
#include "Master.h"

namespace standin::sql {

// A live session as master..sysprocesses and KILL see it.
struct SessionInfo {
    int spid = 0;
    int dbid = 0;
    LoginRequest login;
    std::function<void()> kill;
};

class SqliteEngine : public Engine {
public:
    explicit SqliteEngine(std::filesystem::path dataDirectory,
                          storage::Clock clock = [] { return std::chrono::system_clock::now(); },
                          std::vector<std::filesystem::path> fileRoots = {}, files::DriveMap drives = {});
    ~SqliteEngine() override;

    std::unique_ptr<Session> openSession(const LoginRequest& login, std::function<void()> kill,
                                         ServerMessage& error) override;

    storage::Master& master() { return master_; }
    std::vector<SessionInfo> sessions();
    // Whether a session other than `exceptSpid` has `dbid` as its current database.
    bool databaseInUse(int dbid, int exceptSpid);

    // Called by sessions.
    void sessionDatabaseChanged(int spid, int dbid);
    void sessionClosed(int spid);
    // Ends another session for KILL: it leaves the session list (and
    // sysprocesses) at once and its connection is closed. False when no such
    // session is live.
    bool killSession(int spid);


private:
    storage::Master master_;
    std::mutex mutex_;
    std::map<int, SessionInfo> sessions_;

};

}  // namespace standin::sql
