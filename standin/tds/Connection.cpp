#include "Connection.h"

#include <algorithm>
#include <cstdio>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "Login.h"
#include "LoginThrottle.h"
#include "Tokens.h"
#include "TypeCodec.h"

namespace standin::tds {
namespace {

// Memory held for a message this large goes back to the system afterwards.
constexpr size_t kTrimAfterBytes = 1u << 20;

// LOGINACK names 7.0 and 7.1 by their own numbers; later versions as the client sent them.
uint32_t loginAckVersion(uint32_t clientVersion) {
    if (clientVersion < kTds71) return 0x07000000;
    if (clientVersion == kTds71) return 0x07010000;
    return std::min(clientVersion, kTds74);
}
constexpr size_t kMinPacketSize = 512;
constexpr size_t kMaxPacketSize = 32767;

std::string hexByte(uint8_t b) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// "master.dbo.[sp_execute]" -> "sp_execute"
std::string bareProcedureName(const std::string& name) {
    std::string bare = name.substr(name.find_last_of('.') == std::string::npos ? 0 : name.find_last_of('.') + 1);
    if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
    return lower(bare);
}

std::vector<uint8_t> transactionDescriptor(uint64_t id) {
    std::vector<uint8_t> bytes(8);
    for (int i = 0; i < 8; ++i) bytes[i] = uint8_t(id >> (8 * i));
    return bytes;
}

ServerMessage info(int32_t number, uint8_t state, std::string text) {
    ServerMessage m;
    m.number = number;
    m.state = state;
    m.severity = 10;
    m.text = std::move(text);
    return m;
}

ServerMessage error(int32_t number, uint8_t state, uint8_t severity, std::string text) {
    ServerMessage m;
    m.number = number;
    m.state = state;
    m.severity = severity;
    m.text = std::move(text);
    return m;
}

}  // namespace

Connection::Connection(ServerContext& context, Socket socket, std::shared_ptr<KillSwitch> killSwitch,
                       std::shared_ptr<ConnectionState> state)
    : context_(context),
      socket_(std::move(socket)),
      killSwitch_(std::move(killSwitch)),
      state_(std::move(state)),
      peer_(socket_.peerName()),
      reader_(socket_),
      writer_(socket_),
      attention_(socket_, [this] { context_.trace.attention(spid_); }) {}

Connection::~Connection() { killSwitch_->disarm(); }

void Connection::drop(const std::string& reason) {
    std::string who = "connection from " + peer_;
    if (spid_ != 0) who += " (spid " + std::to_string(spid_) + ")";
    context_.log.line(who + " dropped: " + reason);
}

void Connection::run() {
    bool loggedIn = false;
    try {
        loggedIn = logIn();
    } catch (const ReadTimedOut&) {
        drop("the login did not finish within " + std::to_string(context_.loginTimeout.count()) + " ms");
    } catch (const ProtocolError& e) {
        drop(e.what());
    } catch (const ConnectionLost& e) {
        drop(e.what());
    } catch (const std::exception& e) {
        // Whatever fails inside one connection must not end the server.
        drop(std::string("internal error: ") + e.what());
    }
    if (loggedIn) serveRequests();
    session_.reset();
    if (spid_ != 0) context_.sessions.remove(spid_);
    releaseLargeBuffers();
}

void Connection::releaseLargeBuffers() {
    if (reader_.takePeakSize() < kTrimAfterBytes) return;
#if defined(__GLIBC__)
    // glibc keeps freed memory in its per-thread arenas; give it back.
    ::malloc_trim(0);
#endif
}

std::optional<Login7> Connection::readLogin() {
    auto first = reader_.next();
    if (!first) return std::nullopt;
    Message loginMessage;
    if (first->type == PacketType::PreLogin) {
        PreLogin preLogin;
        try {
            preLogin = parsePreLogin(first->payload);
        } catch (const ProtocolError& e) {
            refuseMalformed(17828, "prelogin", e.what());
            return std::nullopt;
        }
        writer_.tokens().bytes(preLoginReply());
        writer_.finishMessage();
        if (preLogin.encryption == Encryption::On || preLogin.encryption == Encryption::Required) {
            drop("the client requires encryption, which this server does not offer");
            return std::nullopt;
        }
        auto second = reader_.next();
        if (!second) return std::nullopt;
        if (second->type != PacketType::Login7) {
            refuseMalformed(17832, "login",
                            "expected LOGIN7 after PRELOGIN, got packet type " + hexByte(uint8_t(second->type)));
            return std::nullopt;
        }
        loginMessage = std::move(*second);
    } else if (first->type == PacketType::Login7) {
        // TDS 7.0 clients, and some 7.1 ones, log in without PRELOGIN.
        loginMessage = std::move(*first);
    } else {
        throw ProtocolError("expected PRELOGIN, got packet type " + hexByte(uint8_t(first->type)));
    }
    try {
        Login7 login = parseLogin7(loginMessage.payload);
        if (login.tdsVersion < kTds70) {
            char text[80];
            std::snprintf(text, sizeof text, "TDS version 0x%08X is older than 7.0, the oldest this server speaks",
                          login.tdsVersion);
            throw ProtocolError(text);
        }
        return login;
    } catch (const ProtocolError& e) {
        refuseMalformed(17832, "login", e.what());
        return std::nullopt;
    }
}

void Connection::refuseMalformed(int32_t number, const std::string& what, const std::string& reason) {
    drop(reason);
    auto& out = writer_.tokens();
    out.clear();
    writeMessage(out,
                 error(number, 1, 20,
                       "The " + what +
                           " packet used to open the connection is structurally invalid; the connection has been "
                           "closed. Please contact the vendor of the client library. [CLIENT: " +
                           socket_.peerAddress() + "]"),
                 context_.serverName);
    writeDone(out, DoneToken, DoneError, 0);
    try {
        writer_.finishMessage();
    } catch (const ConnectionLost&) {
    }
}

void Connection::answerFailedLogin(const std::string& user) {
    std::string note;
    if (context_.throttle) {
        std::string address = socket_.peerAddress();
        auto now = std::chrono::steady_clock::now();
        auto answer = context_.throttle->failed(address, now);
        auto wait = std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(answer.at - now));
        note = " (failure " + std::to_string(answer.failures) + " in a row from " + address + ", answered after " +
               std::to_string(wait.count()) + " ms)";
        if (wait.count() > 0 && !socket_.pause(wait)) return;  // the client left or the server stops
    }
    context_.log.line("connection from " + peer_ + ": login failed for user '" + user + "'" + note);
    sendLoginFailure(user, std::nullopt);
}

bool Connection::logIn() {
    socket_.setDeadline(std::chrono::steady_clock::now() + context_.loginTimeout);
    reader_.setStallTimeout(context_.stallTimeout);
    auto parsed = readLogin();
    if (!parsed) return false;
    const Login7& login = *parsed;
    // Everything from here on, the refusals included, is in the client's dialect.
    writer_.tokens().setTdsVersion(std::min(login.tdsVersion, kTds74));

    bool knownUser = !login.integratedSecurity && lower(login.userName) == "sa";
    if (!knownUser || login.password != context_.saPassword) {
        answerFailedLogin(login.userName);
        return false;
    }
    if (context_.throttle) context_.throttle->succeeded(socket_.peerAddress());

    spid_ = context_.sessions.add(killSwitch_);
    writer_.setSpid(uint16_t(spid_));
    LoginRequest request;
    request.user = login.userName;
    request.hostName = login.hostName;
    request.programName = login.appName;
    request.database = login.database;
    request.clientPid = login.clientPid;
    request.spid = spid_;
    ServerMessage failure;
    auto killSwitch = killSwitch_;
    session_ = context_.engine.openSession(request, [killSwitch] { killSwitch->kill(); }, failure);
    if (!session_) {
        context_.log.line("connection from " + peer_ + ": login refused: " + failure.text);
        sendLoginFailure(login.userName, failure);
        return false;
    }

    size_t packetSize = login.packetSize == 0 ? kDefaultPacketSize
                                              : std::clamp<size_t>(login.packetSize, kMinPacketSize, kMaxPacketSize);
    std::string database = session_->currentDatabase();
    auto& out = writer_.tokens();
    writeEnvChange(out, EnvDatabase, database, "master");
    writeMessage(out, info(5701, 2, "Changed database context to '" + database + "'."), context_.serverName);
    if (login.tdsVersion >= kTds71)
        writeEnvChangeBytes(out, EnvCollation, std::vector<uint8_t>(kServerCollation.begin(), kServerCollation.end()),
                            {});
    writeEnvChange(out, EnvLanguage, "us_english", "");
    writeMessage(out, info(5703, 1, "Changed language setting to us_english."), context_.serverName);
    writeLoginAck(out, loginAckVersion(login.tdsVersion));
    writeEnvChange(out, EnvPacketSize, std::to_string(packetSize), std::to_string(kDefaultPacketSize));
    writeDone(out, DoneToken, DoneFinal, 0);
    // Traced before the answer, so the record is there once the client is in.
    context_.trace.login(spid_, request);
    // Marked before the answer: once the client has it, the listener must not
    // take this connection for an idle one.
    state_->loggedIn = true;
    writer_.finishMessage();
    writer_.setPacketSize(packetSize);
    reader_.setLimit(kMaxMessageSize);
    socket_.setDeadline(std::nullopt);
    return true;
}

void Connection::sendLoginFailure(const std::string& user, const std::optional<ServerMessage>& cause) {
    auto& out = writer_.tokens();
    if (cause) writeMessage(out, *cause, context_.serverName);
    writeMessage(out, error(18456, 1, 14, "Login failed for user '" + user + "'."), context_.serverName);
    writeDone(out, DoneToken, DoneError, 0);
    writer_.finishMessage();
}

void Connection::serveRequests() {
    while (!lost_) {
        try {
            auto message = reader_.next();
            if (!message) return;
            if (message->type == PacketType::Attention) {
                // The request it meant to stop had already been answered.
                context_.trace.attention(spid_);
                writeDone(writer_.tokens(), DoneToken, DoneAttention, 0);
                writer_.finishMessage();
                continue;
            }
            attention_.start();
            handle(*message);
            message.reset();
            releaseLargeBuffers();
        } catch (const ReadTimedOut& e) {
            drop(e.what());
            return;
        } catch (const ProtocolError& e) {
            drop(e.what());
            return;
        } catch (const ConnectionLost&) {
            return;
        } catch (const std::exception& e) {
            drop(std::string("internal error: ") + e.what());
            return;
        }
    }
}

void Connection::handle(const Message& message) {
    if (message.ignored) {
        writeDone(writer_.tokens(), DoneToken, DoneFinal, 0);
        writer_.finishMessage();
        return;
    }
    switch (message.type) {
    case PacketType::SqlBatch: handleBatch(message); return;
    case PacketType::Rpc: handleRpcMessage(message); return;
    case PacketType::TransactionManager: handleTransaction(message); return;
    default: throw ProtocolError("packet type " + hexByte(uint8_t(message.type)) + " after login");
    }
}

void Connection::executeGuarded(TokenSink& sink, const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& e) {
        context_.log.line("spid " + std::to_string(spid_) + ": the engine failed: " + e.what());
        // The reason stays in the log; the client gets SQL Server's words for an internal fault.
        sink.message(error(8630, 1, 17,
                           "Internal Query Processor Error: The query processor encountered an unexpected error "
                           "during execution."));
        sink.statementDone(0, false, true, false);
    }
}

void Connection::afterResponse(const TokenSink& sink) {
    if (sink.broken()) lost_ = true;
}

void Connection::handleBatch(const Message& message) {
    std::string sql = decodeSqlBatch(message.payload, writer_.tokens().tdsVersion());
    context_.trace.batch(spid_, sql);
    TokenSink sink(writer_, attention_, context_.serverName);
    executeGuarded(sink, [&] { session_->executeBatch(sql, sink); });
    sink.endBatch();
    afterResponse(sink);
}

void Connection::handleRpcMessage(const Message& message) {
    std::vector<RpcRequest> requests = decodeRpc(message.payload, writer_.tokens().tdsVersion());
    TokenSink sink(writer_, attention_, context_.serverName);
    sink.setInsideRpc(true);
    for (size_t i = 0; i < requests.size(); ++i) handleRpc(requests[i], sink, i + 1 == requests.size());
    afterResponse(sink);
}

void Connection::handleRpc(const RpcRequest& request, TokenSink& sink, bool last) {
    const std::vector<RpcParam>& params = request.params;
    auto text = [&](size_t i) -> std::optional<std::string> {
        if (i >= params.size()) return std::nullopt;
        if (auto* s = std::get_if<std::string>(&params[i].value)) return *s;
        return std::nullopt;
    };
    auto integer = [&](size_t i) -> std::optional<int64_t> {
        if (i >= params.size()) return std::nullopt;
        if (auto* v = std::get_if<int64_t>(&params[i].value)) return *v;
        return std::nullopt;
    };
    auto valuesFrom = [&](size_t first) {
        return std::vector<RpcParam>(params.begin() + std::ptrdiff_t(std::min(first, params.size())), params.end());
    };
    auto fail = [&](const ServerMessage& m) {
        sink.message(m);
        sink.statementDone(0, false, true, true);
    };
    auto execute = [&](const std::string& statement, const std::string& declarations,
                       const std::vector<RpcParam>& values) {
        executeGuarded(sink, [&] { session_->executeParameterized(statement, declarations, values, sink); });
    };
    const ServerMessage statementNotText =
        error(214, 2, 16, "Procedure expects parameter '@statement' of type 'ntext/nchar/nvarchar'.");

    std::optional<RpcParam> handleOut;
    std::string procedure = bareProcedureName(request.procName);
    if (procedure == "sp_executesql") {
        auto statement = text(0);
        std::string declarations = text(1).value_or("");
        auto values = valuesFrom(2);
        context_.trace.rpc(spid_, request.procName, statement.value_or(""), declarations, values);
        if (!statement) fail(statementNotText);
        else execute(*statement, declarations, values);
    } else if (procedure == "sp_prepexec" || procedure == "sp_prepare") {
        bool run = procedure == "sp_prepexec";
        auto statement = text(2);
        std::string declarations = text(1).value_or("");
        auto values = run ? valuesFrom(3) : std::vector<RpcParam>{};
        context_.trace.rpc(spid_, request.procName, statement.value_or(""), declarations, values);
        if (!statement) {
            fail(statementNotText);
        } else {
            int32_t handle = nextHandle_++;
            prepared_[handle] = Prepared{*statement, declarations};
            // The client reads the handle from the first RETURNVALUE.
            handleOut = RpcParam{params.empty() ? std::string() : params[0].name, TypeInfo{SqlType::Int}, int64_t(handle),
                                 true};
            if (run) {
                execute(*statement, declarations, values);
            } else if (integer(3).value_or(0) == 1) {
                // Option 1 asks for the result's columns, sent as a COLMETADATA without rows.
                std::optional<std::vector<Column>> columns;
                executeGuarded(sink, [&] { columns = session_->describeParameterized(*statement, declarations); });
                if (columns) {
                    sink.beginRows(*columns);
                    sink.statementDone(0, false, false, true);
                }
            }
        }
    } else if (procedure == "sp_execute") {
        auto handle = integer(0);
        auto values = valuesFrom(1);
        auto found = handle ? prepared_.find(int32_t(*handle)) : prepared_.end();
        bool known = found != prepared_.end();
        context_.trace.rpc(spid_, request.procName, known ? found->second.statement : "",
                           known ? found->second.declarations : "", values);
        if (!known)
            fail(error(8179, 4, 16,
                       "Could not find prepared statement with handle " + std::to_string(handle.value_or(0)) + "."));
        else
            execute(found->second.statement, found->second.declarations, values);
    } else if (procedure == "sp_unprepare") {
        context_.trace.rpc(spid_, request.procName, "", "", params);
        auto handle = integer(0);
        if (!handle || prepared_.erase(int32_t(*handle)) == 0)
            fail(error(8179, 4, 16,
                       "Could not find prepared statement with handle " + std::to_string(handle.value_or(0)) + "."));
    } else {
        context_.trace.rpc(spid_, request.procName, "", "", params);
        fail(error(2812, 62, 16, "Could not find stored procedure '" + request.procName + "'."));
    }
    bool failed = sink.takeErrorSeen();
    // Assumed from an observed constraint violation inside sp_executesql:
    // a procedure that raised an error returns -6.
    sink.endRpc(failed ? -6 : 0, handleOut, 0, failed, last);
}

void Connection::handleTransaction(const Message& message) {
    TransactionRequest request = decodeTransactionRequest(message.payload, writer_.tokens().tdsVersion());
    context_.trace.transaction(spid_,
                               request.type == TransactionRequestType::Begin    ? "begin"
                               : request.type == TransactionRequestType::Commit ? "commit"
                                                                                : "rollback",
                               request.beginNew);
    auto& out = writer_.tokens();
    auto begin = [&] {
        transactionId_ = nextTransactionId_++;
        writeEnvChangeBytes(out, EnvBeginTransaction, transactionDescriptor(transactionId_), {});
    };
    if (request.type == TransactionRequestType::Begin) {
        begin();
    } else {
        if (transactionId_ != 0)
            writeEnvChangeBytes(out,
                                request.type == TransactionRequestType::Commit ? EnvCommitTransaction
                                                                               : EnvRollbackTransaction,
                                {}, transactionDescriptor(transactionId_));
        transactionId_ = 0;
        if (request.beginNew) begin();
    }
    writeDone(out, DoneToken, DoneFinal, 0);
    writer_.finishMessage();
}

}  // namespace standin::tds
