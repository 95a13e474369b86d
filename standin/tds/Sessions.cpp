#include "Sessions.h"

#include <sys/socket.h>

namespace standin::tds {

void KillSwitch::kill() {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void KillSwitch::disarm() {
    std::lock_guard lock(mutex_);
    fd_ = -1;
}

int SessionRegistry::add(std::shared_ptr<KillSwitch> killSwitch) {
    std::lock_guard lock(mutex_);
    int spid = kFirstSpid;
    for (const auto& [taken, unused] : sessions_) {
        if (taken != spid) break;
        ++spid;
    }
    sessions_.emplace(spid, std::move(killSwitch));
    return spid;
}

void SessionRegistry::remove(int spid) {
    std::lock_guard lock(mutex_);
    sessions_.erase(spid);
}

void SessionRegistry::killAll() {
    std::lock_guard lock(mutex_);
    for (auto& [spid, killSwitch] : sessions_) killSwitch->kill();
}

std::vector<int> SessionRegistry::spids() const {
    std::lock_guard lock(mutex_);
    std::vector<int> out;
    for (const auto& entry : sessions_) out.push_back(entry.first);
    return out;
}

}  // namespace standin::tds
