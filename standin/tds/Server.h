// The listener: accepts connections and serves each on its own thread until
// stopped.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Connection.h"
#include "Engine.h"
#include "Log.h"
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
};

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
        std::shared_ptr<std::atomic<bool>> finished;
    };
    void reapFinished(bool all);

    ServerOptions options_;
    ServerContext context_;
    SessionRegistry sessions_;
    Socket listener_;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::mutex clientsMutex_;
    std::list<Client> clients_;
};

}  // namespace standin::tds
