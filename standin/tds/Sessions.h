// The protocol side's table of live sessions: it hands out spids and can
// close any session's connection (for KILL and for shutting down).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace standin::tds {

// Closes one connection at most once, and never after its socket is gone,
// even when a kill arrives late from another thread.
class KillSwitch {
public:
    explicit KillSwitch(int fd) : fd_(fd) {}
    void kill();
    // The connection is closing its socket: later kills do nothing.
    void disarm();

private:
    std::mutex mutex_;
    int fd_;
};

class SessionRegistry {
public:
    static constexpr int kFirstSpid = 51;
    // The lowest free spid from 51 up, as SQL Server reuses them.
    int add(std::shared_ptr<KillSwitch> killSwitch);
    void remove(int spid);
    void killAll();
    std::vector<int> spids() const;

private:
    mutable std::mutex mutex_;
    std::map<int, std::shared_ptr<KillSwitch>> sessions_;
};

}  // namespace standin::tds
