// The listener: accepts connections and serves each on its own thread until
// stopped.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Connection.h"
#include "Engine.h"
#include "Log.h"
#include "LoginThrottle.h"
#include "Sessions.h"
#include "Socket.h"
#include "Trace.h"

namespace standin::tds {

struct ServerOptions {
    std::string bindAddress = "127.0.0.1";
    uint16_t port = 1433;  // 0 picks a free port
    std::string saPassword;
    std::string serverName = "STANDIN";
    // Each connection has a thread; beyond this many, new ones are closed at once.
    size_t maxConnections = 1024;
    // Connections not logged in yet: beyond this many, the oldest is closed
    // to make room, so idle sockets cannot keep real clients out.
    size_t maxUnauthenticated = 64;
    // PRELOGIN and LOGIN7 must both arrive within this time.
    std::chrono::milliseconds loginTimeout{10'000};
    // After login, a client silent inside a packet or between the packets
    // of one message is dropped after this time.
    std::chrono::milliseconds stallTimeout = kDefaultStallTimeout;
    // Failed logins from one address are answered after a delay that starts
    // here and doubles up to the ceiling.
    std::chrono::milliseconds firstLoginDelay{100};
    std::chrono::milliseconds maxLoginDelay{5'000};
};

// Whether an IPv4 address reaches this machine only (127.0.0.0/8).
bool isLoopbackAddress(const std::string& address);

// What listening on `address` means for a server with or without a password:
// refused (an error to print), allowed with a warning, or allowed quietly.
struct BindCheck {
    enum Verdict { Quiet, Warn, Refuse } verdict = Quiet;
    std::string message;
};
BindCheck checkBindAddress(const std::string& address, const std::string& saPassword);

class Server {
public:
    Server(Engine& engine, ServerOptions options, Trace& trace, Log& log);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and listens; returns the port, the chosen one for port 0.
    // Throws std::runtime_error saying why when it cannot.
    uint16_t listen();
    // Accepts until stop(); then closes every connection and waits for them.
    void run();
    // Safe from any thread.
    void stop();

    SessionRegistry& sessions() { return sessions_; }

private:
    struct Client {
        std::shared_ptr<KillSwitch> killSwitch;
        std::thread thread;
        std::shared_ptr<ConnectionState> state;
    };
    void reapFinished(bool all);
    // Closes the longest-waiting connection that has not logged in, if the
    // server holds at least `atLeast` of them. Returns whether it closed one.
    bool evictUnauthenticated(size_t atLeast);

    ServerOptions options_;
    LoginThrottle throttle_;
    ServerContext context_;
    SessionRegistry sessions_;
    Socket listener_;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::mutex clientsMutex_;
    std::list<Client> clients_;
};

}  // namespace standin::tds
