// One client connection, served on its own thread: PRELOGIN and login, then
// requests until the client leaves. While a request runs, the attention watch
// looks at the socket whenever the engine asks whether to stop.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "AttentionWatch.h"
#include "Engine.h"
#include "Log.h"
#include "Login.h"
#include "Packets.h"
#include "Requests.h"
#include "Sessions.h"
#include "Socket.h"
#include "TokenSink.h"
#include "Trace.h"

namespace standin::tds {

class LoginThrottle;

struct ServerContext {
    Engine& engine;
    SessionRegistry& sessions;
    Trace& trace;
    Log& log;
    std::string saPassword;
    std::string serverName;
    LoginThrottle* throttle = nullptr;
    std::chrono::milliseconds loginTimeout{10'000};
    std::chrono::milliseconds stallTimeout = kDefaultStallTimeout;
};

// What the listener sees of a connection served on another thread.
struct ConnectionState {
    std::atomic<bool> loggedIn{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> evicted{false};  // closed by the listener to make room
};

class Connection {
public:
    Connection(ServerContext& context, Socket socket, std::shared_ptr<KillSwitch> killSwitch,
               std::shared_ptr<ConnectionState> state = std::make_shared<ConnectionState>());
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void run();

private:
    struct Prepared {
        std::string statement;
        std::string declarations;
    };

    bool logIn();
    std::optional<Login7> readLogin();
    void refuseMalformed(int32_t number, const std::string& what, const std::string& reason);
    void answerFailedLogin(const std::string& user);
    void sendLoginFailure(const std::string& user, const std::optional<ServerMessage>& cause);
    void serveRequests();
    void handle(const Message& message);
    void handleBatch(const Message& message);
    void handleRpcMessage(const Message& message);
    void handleRpc(const RpcRequest& request, TokenSink& sink, bool last);
    void handleTransaction(const Message& message);
    void executeGuarded(TokenSink& sink, const std::function<void()>& work);
    void afterResponse(const TokenSink& sink);
    void drop(const std::string& reason);
    void releaseLargeBuffers();

    ServerContext& context_;
    Socket socket_;
    std::shared_ptr<KillSwitch> killSwitch_;
    std::shared_ptr<ConnectionState> state_;
    std::string peer_;
    MessageReader reader_;
    ResponseWriter writer_;
    std::unique_ptr<Session> session_;
    int spid_ = 0;

    AttentionWatch attention_;
    bool lost_ = false;

    std::map<int32_t, Prepared> prepared_;
    int32_t nextHandle_ = 1;
    uint64_t transactionId_ = 0;
    uint64_t nextTransactionId_ = 1;
};

}  // namespace standin::tds
