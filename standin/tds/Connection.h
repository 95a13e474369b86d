// One client connection, served on its own thread: PRELOGIN and login, then
// requests until the client leaves. While a request runs, the attention watch
// looks at the socket whenever the engine asks whether to stop.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "AttentionWatch.h"
#include "Engine.h"
#include "Log.h"
#include "Packets.h"
#include "Requests.h"
#include "Sessions.h"
#include "Socket.h"
#include "TokenSink.h"
#include "Trace.h"

namespace standin::tds {

struct ServerContext {
    Engine& engine;
    SessionRegistry& sessions;
    Trace& trace;
    Log& log;
    std::string saPassword;
    std::string serverName;
};

class Connection {
public:
    Connection(ServerContext& context, Socket socket, std::shared_ptr<KillSwitch> killSwitch);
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

    ServerContext& context_;
    Socket socket_;
    std::shared_ptr<KillSwitch> killSwitch_;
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
