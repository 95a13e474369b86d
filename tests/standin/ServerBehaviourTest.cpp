// The protocol side against a scripted engine, in process: how engine calls
// become tokens, how RPCs reach the engine, attention during a request, KILL.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "Engine.h"
#include "Log.h"
#include "Server.h"
#include "TdsClient.h"
#include "Trace.h"

namespace standin {
namespace {

using fixture::ByteString;
using fixture::TdsClient;

using BatchScript = std::function<void(const std::string&, ResultSink&)>;
struct ParameterizedCall {
    std::string statement;
    std::string declarations;
    std::vector<RpcParam> values;
};

// An engine whose sessions run what the test scripts and remember what they got.
class ScriptedEngine : public Engine {
public:
    BatchScript batch = [](const std::string&, ResultSink& sink) { sink.statementDone(0, false, false, false); };
    BatchScript parameterized = [](const std::string&, ResultSink& sink) { sink.statementDone(0, false, false, true); };
    std::mutex mutex;
    std::vector<ParameterizedCall> calls;
    std::function<void()> kill;
    std::optional<ServerMessage> refuse;

    std::unique_ptr<Session> openSession(const LoginRequest& login, std::function<void()> killSession,
                                         ServerMessage& error) override {
        if (refuse) {
            error = *refuse;
            return nullptr;
        }
        std::lock_guard lock(mutex);
        kill = std::move(killSession);
        return std::make_unique<ScriptedSession>(*this, login.spid);
    }

private:
    class ScriptedSession : public Session {
    public:
        ScriptedSession(ScriptedEngine& engine, int spid) : engine_(engine), spid_(spid) {}
        int spid() const override { return spid_; }
        std::string currentDatabase() const override { return "master"; }
        void executeBatch(const std::string& sql, ResultSink& sink) override { engine_.batch(sql, sink); }
        void executeParameterized(const std::string& statement, const std::string& declarations,
                                  const std::vector<RpcParam>& values, ResultSink& sink) override {
            {
                std::lock_guard lock(engine_.mutex);
                engine_.calls.push_back({statement, declarations, values});
            }
            engine_.parameterized(statement, sink);
        }

    private:
        ScriptedEngine& engine_;
        int spid_;
    };
};

tds::ServerOptions testOptions() {
    tds::ServerOptions o;
    o.port = 0;
    o.saPassword = "pw";
    return o;
}

class InProcessServer {
public:
    explicit InProcessServer(ScriptedEngine& engine, tds::ServerOptions options = testOptions())
        : log_(logText_), server_(engine, options, trace_, log_) {
        port_ = server_.listen();
        thread_ = std::thread([this] { server_.run(); });
    }
    ~InProcessServer() {
        server_.stop();
        thread_.join();
    }
    uint16_t port() const { return port_; }
    std::string log() const { return logText_.str(); }

private:
    std::ostringstream logText_;
    tds::Log log_;
    tds::Trace trace_;
    tds::Server server_;
    uint16_t port_ = 0;
    std::thread thread_;
};

// Token kinds of a response, with the status of every DONE-type token, e.g.
// "DONE(0x01) COLMETADATA ROW DONEINPROC(0x11,1)". Knows int columns only.
std::string describeTokens(const ByteString& t) {
    std::string out;
    size_t i = 0;
    auto u16 = [&](size_t at) { return size_t(t.at(at) | (t.at(at + 1) << 8)); };
    char text[64];
    size_t columns = 0;
    while (i < t.size()) {
        uint8_t token = t[i];
        if (!out.empty()) out += ' ';
        switch (token) {
        case 0xFD:
        case 0xFE:
        case 0xFF: {
            uint64_t count = 0;
            for (int b = 0; b < 8; ++b) count |= uint64_t(t.at(i + 5 + b)) << (8 * b);
            const char* name = token == 0xFD ? "DONE" : token == 0xFE ? "DONEPROC" : "DONEINPROC";
            std::snprintf(text, sizeof text, "%s(0x%02zX,%llu)", name, u16(i + 1), (unsigned long long)count);
            out += text;
            i += 13;
            break;
        }
        case 0xAA:
        case 0xAB: {
            uint32_t number = uint32_t(t.at(i + 3) | (t.at(i + 4) << 8) | (t.at(i + 5) << 16) | (t.at(i + 6) << 24));
            out += (token == 0xAA ? "ERROR(" : "INFO(") + std::to_string(number) + ")";
            i += 3 + u16(i + 1);
            break;
        }
        case 0xE3: out += "ENVCHANGE"; i += 3 + u16(i + 1); break;
        case 0x79: {
            int32_t value = int32_t(t.at(i + 1) | (t.at(i + 2) << 8) | (t.at(i + 3) << 16) | (t.at(i + 4) << 24));
            out += "RETURNSTATUS(" + std::to_string(value) + ")";
            i += 5;
            break;
        }
        case 0xAC: {  // an INTN(4) output value
            size_t name = t.at(i + 3);
            size_t at = i + 4 + 2 * name + 1 + 4 + 2;
            EXPECT_EQ(t.at(at), 0x26);
            int32_t value = int32_t(t.at(at + 3) | (t.at(at + 4) << 8) | (t.at(at + 5) << 16) | (t.at(at + 6) << 24));
            out += "RETURNVALUE(" + std::to_string(value) + ")";
            i = at + 7;
            break;
        }
        case 0x81: {
            columns = u16(i + 1);
            i += 3;
            for (size_t c = 0; c < columns; ++c) {
                i += 4 + 2;
                EXPECT_EQ(t.at(i), 0x26);
                i += 2;
                i += 1 + 2 * t.at(i);
            }
            out += "COLMETADATA";
            break;
        }
        case 0xD1:
            ++i;
            for (size_t c = 0; c < columns; ++c) i += 1 + t.at(i);
            out += "ROW";
            break;
        default:
            std::snprintf(text, sizeof text, "?%02X", token);
            return out + text;
        }
    }
    return out;
}

void put16(ByteString& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(ByteString& out, uint32_t v) {
    for (int b = 0; b < 4; ++b) out.push_back(uint8_t(v >> (8 * b)));
}

ByteString intParam(std::optional<int32_t> value, bool output = false) {
    ByteString p = {0x00, uint8_t(output ? 1 : 0), 0x26, 0x04};
    if (!value) {
        p.push_back(0);
        return p;
    }
    p.push_back(4);
    put32(p, uint32_t(*value));
    return p;
}

ByteString ntextParam(const std::string& text) {
    ByteString bytes = fixture::utf16le(text);
    ByteString p = {0x00, 0x00, 0x63};
    put32(p, uint32_t(bytes.size()));
    const uint8_t collation[5] = {0x01, 0x04, 0xD0, 0x00, 0x00};
    p.insert(p.end(), collation, collation + 5);
    put32(p, uint32_t(bytes.size()));
    p.insert(p.end(), bytes.begin(), bytes.end());
    return p;
}

// An RPC by ProcID (a number) or by name.
ByteString rpc(std::variant<uint16_t, std::string> procedure, const std::vector<ByteString>& params) {
    ByteString out = fixture::allHeaders();
    if (auto* id = std::get_if<uint16_t>(&procedure)) {
        put16(out, 0xFFFF);
        put16(out, *id);
    } else {
        ByteString name = fixture::utf16le(std::get<std::string>(procedure));
        put16(out, uint16_t(name.size() / 2));
        out.insert(out.end(), name.begin(), name.end());
    }
    put16(out, 0);
    for (const auto& p : params) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::string send(TdsClient& client, uint8_t type, const ByteString& payload) {
    client.sendMessage(type, payload);
    auto response = client.receive();
    return response ? describeTokens(response->tokens) : "closed";
}

ServerMessage serverMessage(int32_t number, uint8_t severity, std::string text) {
    ServerMessage m;
    m.number = number;
    m.severity = severity;
    m.text = std::move(text);
    return m;
}

void oneIntRow(ResultSink& sink, int64_t value) {
    sink.beginRows({Column{"v", TypeInfo{SqlType::Int, 4}}});
    sink.row({value});
}

TEST(ServerBehaviour, BatchTokensCarryMoreOnAllButTheLast) {
    ScriptedEngine engine;
    engine.batch = [](const std::string&, ResultSink& sink) {
        sink.statementDone(0, false, false, false);
        sink.message(serverMessage(0, 10, "printed"));
        oneIntRow(sink, 1);
        sink.statementDone(1, true, false, false);
        oneIntRow(sink, 2);
        sink.statementDone(1, true, false, true);
        sink.message(serverMessage(208, 16, "Invalid object name 't'."));
        sink.statementDone(0, false, true, false);
    };
    InProcessServer server(engine);
    TdsClient client(server.port());
    ASSERT_TRUE(client.login("sa", "pw"));
    EXPECT_EQ(send(client, 0x01, fixture::allHeaders()),
              "DONE(0x01,0) INFO(0) COLMETADATA ROW DONE(0x11,1) COLMETADATA ROW DONEINPROC(0x11,1) ERROR(208) "
              "DONE(0x02,0)");
}

TEST(ServerBehaviour, BatchEndingInsideAProcedureGetsAFinalDone) {
    ScriptedEngine engine;
    engine.batch = [](const std::string&, ResultSink& sink) {
        oneIntRow(sink, 1);
        sink.statementDone(1, true, false, true);
    };
    InProcessServer server(engine);
    TdsClient client(server.port());
    ASSERT_TRUE(client.login("sa", "pw"));
    EXPECT_EQ(send(client, 0x01, fixture::allHeaders()), "COLMETADATA ROW DONEINPROC(0x11,1) DONE(0x00,0)");
    engine.batch = [](const std::string&, ResultSink&) {};
    EXPECT_EQ(send(client, 0x01, fixture::allHeaders()), "DONE(0x00,0)");
}

TEST(ServerBehaviour, ExecuteSqlReachesTheEngineAndEndsAsAProcedure) {
    ScriptedEngine engine;
    engine.parameterized = [](const std::string&, ResultSink& sink) {
        oneIntRow(sink, 5);
        sink.statementDone(1, true, false, false);
    };
    InProcessServer server(engine);
    TdsClient client(server.port());
    ASSERT_TRUE(client.login("sa", "pw"));
    ByteString payload = fixture::executeSqlPayload("SELECT @P1, @P2", "@P1 varchar(100),@P2 varchar(100)",
                                                    {std::string("ab\xE3"), std::nullopt});
    EXPECT_EQ(send(client, 0x03, payload), "COLMETADATA ROW DONEINPROC(0x11,1) RETURNSTATUS(0) DONEPROC(0x00,0)");

    ASSERT_EQ(engine.calls.size(), 1u);
    const auto& call = engine.calls[0];
    EXPECT_EQ(call.statement, "SELECT @P1, @P2");
    EXPECT_EQ(call.declarations, "@P1 varchar(100),@P2 varchar(100)");
    ASSERT_EQ(call.values.size(), 2u);
    EXPECT_EQ(call.values[0].type.type, SqlType::VarChar);
    EXPECT_EQ(call.values[0].type.length, 100);
    EXPECT_EQ(std::get<std::string>(call.values[0].value), "ab\xD9\x85");  // 0xE3 is meem in code page 1256
    EXPECT_TRUE(isNull(call.values[1].value));
}

TEST(ServerBehaviour, PreparedStatementsAreFoundByHandle) {
    ScriptedEngine engine;
    engine.parameterized = [](const std::string&, ResultSink& sink) {
        oneIntRow(sink, 1);
        sink.statementDone(1, true, false, true);
    };
    InProcessServer server(engine);
    TdsClient client(server.port());
    ASSERT_TRUE(client.login("sa", "pw"));

    EXPECT_EQ(send(client, 0x03,
                   rpc(uint16_t(13), {intParam(std::nullopt, true), ntextParam("@P1 INT"), ntextParam("SELECT @P1"),
                                      intParam(7)})),
              "COLMETADATA ROW DONEINPROC(0x11,1) RETURNSTATUS(0) RETURNVALUE(1) DONEPROC(0x00,0)");
    EXPECT_EQ(send(client, 0x03,
                   rpc(uint16_t(11), {intParam(std::nullopt, true), ntextParam("@P1 INT"), ntextParam("SELECT -@P1"),
                                      intParam(1)})),
              "RETURNSTATUS(0) RETURNVALUE(2) DONEPROC(0x00,0)");
    EXPECT_EQ(send(client, 0x03, rpc(std::string("sp_execute"), {intParam(1), intParam(8)})),
              "COLMETADATA ROW DONEINPROC(0x11,1) RETURNSTATUS(0) DONEPROC(0x00,0)");
    EXPECT_EQ(send(client, 0x03, rpc(uint16_t(15), {intParam(1)})), "RETURNSTATUS(0) DONEPROC(0x00,0)");
    EXPECT_EQ(send(client, 0x03, rpc(std::string("sp_execute"), {intParam(1), intParam(9)})),
              "ERROR(8179) DONEINPROC(0x03,0) RETURNSTATUS(-6) DONEPROC(0x02,0)");
    EXPECT_EQ(send(client, 0x03, rpc(std::string("sp_execute"), {intParam(2), intParam(10)})),
              "COLMETADATA ROW DONEINPROC(0x11,1) RETURNSTATUS(0) DONEPROC(0x00,0)");
    EXPECT_EQ(send(client, 0x03, rpc(std::string("dbo.no_such_proc"), {})),
              "ERROR(2812) DONEINPROC(0x03,0) RETURNSTATUS(-6) DONEPROC(0x02,0)");

    ASSERT_EQ(engine.calls.size(), 3u);
    EXPECT_EQ(engine.calls[1].statement, "SELECT @P1");
    EXPECT_EQ(engine.calls[1].declarations, "@P1 INT");
    EXPECT_EQ(std::get<int64_t>(engine.calls[1].values.at(0).value), 8);
    EXPECT_EQ(engine.calls[2].statement, "SELECT -@P1");
    EXPECT_EQ(std::get<int64_t>(engine.calls[2].values.at(0).value), 10);
}

TEST(ServerBehaviour, AttentionStopsARunningRequest) {
    ScriptedEngine engine;
    std::atomic<long> rowsSent{0};
    std::atomic<bool> sawCancel{false};
    engine.batch = [&](const std::string& sql, ResultSink& sink) {
        if (sql == "next") {
            sawCancel = sink.cancelRequested();
            sink.statementDone(0, false, false, false);
            return;
        }
        sink.beginRows({Column{"v", TypeInfo{SqlType::Int, 4}}});
        // Bounded, so a server that never notices the attention fails instead of hanging.
        for (long i = 0; i < 50'000'000 && !sink.cancelRequested(); ++i) {
            sink.row({int64_t(i)});
            ++rowsSent;
        }
        sawCancel = sink.cancelRequested();
        sink.statementDone(uint64_t(rowsSent.load()), true, false, false);
    };
    InProcessServer server(engine);
    TdsClient client(server.port());
    ASSERT_TRUE(client.login("sa", "pw"));
    ByteString batch = fixture::allHeaders();
    ByteString text = fixture::utf16le("endless");
    batch.insert(batch.end(), text.begin(), text.end());
    client.sendMessage(0x01, batch);
    ByteString body;
    bool last = false;
    ASSERT_TRUE(client.receivePacket(body, last));
    EXPECT_FALSE(last);
    client.sendRaw({0x06, 0x01, 0x00, 0x08, 0x00, 0x00, 0x01, 0x00});
    ByteString tail;
    while (!last) {
        ASSERT_TRUE(client.receivePacket(body, last));
        tail.insert(tail.end(), body.begin(), body.end());
        if (tail.size() > 26) tail.erase(tail.begin(), tail.end() - 26);
    }
    const ByteString ack = {0xFD, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    ASSERT_GE(tail.size(), ack.size());
    EXPECT_EQ(ByteString(tail.end() - 13, tail.end()), ack);
    EXPECT_TRUE(sawCancel);
    EXPECT_LT(rowsSent.load(), 50'000'000);

    // The attention was answered once; the next request runs uncancelled.
    ByteString next = fixture::allHeaders();
    ByteString nextText = fixture::utf16le("next");
    next.insert(next.end(), nextText.begin(), nextText.end());
    EXPECT_EQ(send(client, 0x01, next), "DONE(0x00,0)");
    EXPECT_FALSE(sawCancel);
}

TEST(ServerBehaviour, KillClosesTheSessionsConnection) {
    ScriptedEngine engine;
    InProcessServer server(engine);
    TdsClient victim(server.port());
    ASSERT_TRUE(victim.login("sa", "pw"));
    std::function<void()> kill;
    {
        std::lock_guard lock(engine.mutex);
        kill = engine.kill;
    }
    ASSERT_TRUE(kill);
    kill();
    EXPECT_TRUE(victim.waitForClose());
    kill();  // a second KILL of a gone session does nothing
    TdsClient next(server.port());
    EXPECT_TRUE(next.login("sa", "pw"));
}

TEST(ServerBehaviour, ConnectionsBeyondTheLimitAreClosed) {
    ScriptedEngine engine;
    tds::ServerOptions options = testOptions();
    options.maxConnections = 1;
    InProcessServer server(engine, options);
    TdsClient first(server.port());
    ASSERT_TRUE(first.login("sa", "pw"));
    TdsClient second(server.port());
    EXPECT_TRUE(second.waitForClose());
    EXPECT_NE(server.log().find(" refused: the server already serves its limit of 1 connections"), std::string::npos) << server.log();
    EXPECT_EQ(send(first, 0x01, fixture::allHeaders()), "DONE(0x00,0)");
}

TEST(ServerBehaviour, EngineFailureBecomesAnErrorAndTheSessionGoesOn) {
    ScriptedEngine engine;
    engine.batch = [](const std::string& sql, ResultSink& sink) {
        if (sql.empty()) throw std::runtime_error("disk full");
        sink.statementDone(0, false, false, false);
    };
    InProcessServer server(engine);
    TdsClient client(server.port());
    ASSERT_TRUE(client.login("sa", "pw"));
    EXPECT_EQ(send(client, 0x01, fixture::allHeaders()), "ERROR(8630) DONE(0x02,0)");
    ByteString batch = fixture::allHeaders();
    ByteString text = fixture::utf16le("x");
    batch.insert(batch.end(), text.begin(), text.end());
    EXPECT_EQ(send(client, 0x01, batch), "DONE(0x00,0)");
}

TEST(ServerBehaviour, LoginRefusedByTheEngineGivesItsErrorThen18456) {
    ScriptedEngine engine;
    engine.refuse = serverMessage(4060, 11, "Cannot open database \"nowhere\" requested by the login. The login failed.");
    InProcessServer server(engine);
    TdsClient client(server.port());
    auto response = client.login("sa", "pw", "nowhere");
    ASSERT_TRUE(response);
    EXPECT_EQ(describeTokens(response->tokens), "ERROR(4060) ERROR(18456) DONE(0x02,0)");
    EXPECT_TRUE(client.waitForClose());
}

TEST(ServerBehaviour, IdleSocketsMakeRoomForAClientThatLogsIn) {
    ScriptedEngine engine;
    tds::ServerOptions options = testOptions();
    options.maxConnections = 8;
    options.maxUnauthenticated = 4;
    InProcessServer server(engine, options);
    std::vector<std::unique_ptr<TdsClient>> idle;
    for (int i = 0; i < 8; ++i) idle.push_back(std::make_unique<TdsClient>(server.port()));
    TdsClient client(server.port());
    ASSERT_TRUE(client.login("sa", "pw"));
    EXPECT_EQ(send(client, 0x01, fixture::allHeaders()), "DONE(0x00,0)");
    // The oldest idle ones were closed for it.
    EXPECT_TRUE(idle.front()->waitForClose());
    EXPECT_NE(server.log().find("closed a connection that had not logged in, to make room"), std::string::npos)
        << server.log();
}

TEST(ServerBehaviour, LoginThatDoesNotFinishInTimeIsClosed) {
    ScriptedEngine engine;
    tds::ServerOptions options = testOptions();
    options.loginTimeout = std::chrono::milliseconds(300);
    InProcessServer server(engine, options);
    TdsClient silent(server.port());
    TdsClient slow(server.port());
    slow.sendRaw({0x12, 0x01, 0x00});  // part of a PRELOGIN header, then nothing
    EXPECT_TRUE(silent.waitForClose());
    EXPECT_TRUE(slow.waitForClose());
    EXPECT_NE(server.log().find("dropped: the login did not finish within 300 ms"), std::string::npos) << server.log();
    TdsClient next(server.port());
    EXPECT_TRUE(next.login("sa", "pw"));
}

struct StalledSend {
    const char* name;
    ByteString bytes;
};

void PrintTo(const StalledSend& c, std::ostream* out) { *out << c.name; }

class StalledRequestTest : public ::testing::TestWithParam<StalledSend> {};

TEST_P(StalledRequestTest, IsDroppedAndOthersAreServed) {
    ScriptedEngine engine;
    tds::ServerOptions options = testOptions();
    options.stallTimeout = std::chrono::milliseconds(300);
    InProcessServer server(engine, options);
    TdsClient bystander(server.port());
    ASSERT_TRUE(bystander.login("sa", "pw"));
    TdsClient stalled(server.port());
    ASSERT_TRUE(stalled.login("sa", "pw"));
    stalled.sendRaw(GetParam().bytes);
    EXPECT_TRUE(stalled.waitForClose());
    EXPECT_NE(server.log().find("dropped: the client sent nothing for 300 ms inside a message"), std::string::npos)
        << server.log();
    EXPECT_EQ(send(bystander, 0x01, fixture::allHeaders()), "DONE(0x00,0)");
}

ByteString batchPacket(uint8_t status, size_t bodySize) {
    size_t length = bodySize + 8;
    ByteString packet = {0x01, status, uint8_t(length >> 8), uint8_t(length), 0, 0, 1, 0};
    ByteString body = fixture::allHeaders();
    body.resize(bodySize, 0);
    packet.insert(packet.end(), body.begin(), body.end());
    return packet;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StalledRequestTest,
    ::testing::Values(StalledSend{"InsideAHeader", {0x01, 0x01, 0x00}},
                      StalledSend{"InsideABody",
                                  [] {
                                      ByteString p = batchPacket(0x01, 100);
                                      p.resize(50);
                                      return p;
                                  }()},
                      StalledSend{"BetweenPackets", batchPacket(0x00, 100)}),
    [](const ::testing::TestParamInfo<StalledSend>& info) { return std::string(info.param.name); });

TEST(ServerBehaviour, FailedLoginsAreAnsweredWithGrowingDelays) {
    ScriptedEngine engine;
    tds::ServerOptions options = testOptions();
    options.firstLoginDelay = std::chrono::milliseconds(10);
    options.maxLoginDelay = std::chrono::milliseconds(40);
    InProcessServer server(engine, options);
    for (int attempt = 0; attempt < 5; ++attempt) {
        TdsClient guess(server.port());
        auto answer = guess.login("sa", "guess" + std::to_string(attempt));
        ASSERT_TRUE(answer);
        EXPECT_EQ(describeTokens(answer->tokens), "ERROR(18456) DONE(0x02,0)");
    }
    TdsClient owner(server.port());
    ASSERT_TRUE(owner.login("sa", "pw"));
    TdsClient typo(server.port());
    ASSERT_TRUE(typo.login("sa", "pW"));

    std::string log = server.log();
    const char* expected[] = {"(failure 1 in a row from 127.0.0.1, answered after 10 ms)",
                              "(failure 2 in a row from 127.0.0.1, answered after 20 ms)",
                              "(failure 3 in a row from 127.0.0.1, answered after 40 ms)",
                              "(failure 4 in a row from 127.0.0.1, answered after 40 ms)",
                              "(failure 5 in a row from 127.0.0.1, answered after 40 ms)"};
    size_t at = 0;
    for (const char* line : expected) {
        at = log.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << log;
    }
    // The successful login started the count over.
    EXPECT_NE(log.find("(failure 1 in a row from 127.0.0.1, answered after 10 ms)", at), std::string::npos) << log;
}

}  // namespace
}  // namespace standin
