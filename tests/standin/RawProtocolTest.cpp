// The stand-in's wire protocol through a bare client: what real clients do at
// the edges (attention, packet sizes) and what no client should send.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "StandinProcess.h"
#include "TdsClient.h"

namespace standin::fixture {
namespace {

const ByteString kAttention = {0x06, 0x01, 0x00, 0x08, 0x00, 0x00, 0x01, 0x00};
const ByteString kAttentionAck = {0xFD, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

ByteString packet(uint8_t type, uint8_t status, const ByteString& body) {
    size_t length = body.size() + 8;
    ByteString out(length, 0);
    out[0] = type;
    out[1] = status;
    out[2] = uint8_t(length >> 8);
    out[3] = uint8_t(length);
    out[6] = 1;
    std::copy(body.begin(), body.end(), out.begin() + 8);
    return out;
}

// Many non-final packets of one message, adding up to more than `total` bytes.
ByteString endlessMessage(uint8_t type, size_t total, size_t packetBody) {
    ByteString one = packet(type, 0x00, ByteString(packetBody, 'x'));
    ByteString out;
    out.reserve((total / packetBody + 1) * one.size());
    for (size_t sent = 0; sent <= total; sent += packetBody) out.insert(out.end(), one.begin(), one.end());
    return out;
}

ByteString batchPayload(const std::string& sql) {
    ByteString payload = allHeaders();
    ByteString text = utf16le(sql);
    payload.insert(payload.end(), text.begin(), text.end());
    return payload;
}

// The response ends with a DONE or DONEPROC that has DONE_MORE clear.
bool endsWithFinalDone(const ByteString& tokens) {
    if (tokens.size() < 13) return false;
    uint8_t token = tokens[tokens.size() - 13];
    return (token == 0xFD || token == 0xFE) && (tokens[tokens.size() - 12] & 0x01) == 0;
}

// The new value of the packet-size ENVCHANGE in a login response.
std::string negotiatedPacketSize(const ByteString& tokens) {
    for (size_t i = 0; i + 5 < tokens.size(); ++i) {
        if (tokens[i] != 0xE3 || tokens[i + 3] != 0x04) continue;
        size_t chars = tokens[i + 4];
        std::string value;
        for (size_t k = 0; k < chars && i + 5 + 2 * k < tokens.size(); ++k) value += char(tokens[i + 5 + 2 * k]);
        return value;
    }
    return "";
}

size_t countLines(const std::string& text, const std::string& part) {
    std::istringstream lines(text);
    std::string line;
    size_t n = 0;
    while (std::getline(lines, line)) n += line.find(part) != std::string::npos;
    return n;
}

struct BadInput {
    const char* name;
    bool afterLogin;
    std::function<void(TdsClient&)> send;
    const char* logged;  // the reason in the log line
};

void PrintTo(const BadInput& input, std::ostream* out) { *out << input.name; }

class BadInputTest : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputTest, DropsOnlyThatConnectionWithOneLogLine) {
    const BadInput& input = GetParam();
    StandinProcess server;
    TdsClient bystander(server.port());
    ASSERT_TRUE(bystander.login("sa", server.saPassword()));

    {
        TdsClient offender(server.port());
        if (input.afterLogin) {
            ASSERT_TRUE(offender.login("sa", server.saPassword()));
        }
        input.send(offender);
        EXPECT_TRUE(offender.waitForClose());
    }

    auto answer = bystander.batch("SELECT 'still here' AS a");
    ASSERT_TRUE(answer);
    EXPECT_TRUE(endsWithFinalDone(answer->tokens));
    TdsClient newcomer(server.port());
    EXPECT_TRUE(newcomer.login("sa", server.saPassword()));
    EXPECT_TRUE(server.running());

    std::string log = server.serverLog();
    EXPECT_EQ(countLines(log, " dropped: "), 1u) << log;
    EXPECT_EQ(countLines(log, std::string(" dropped: ") + input.logged), 1u) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInputTest,
    ::testing::Values(
        BadInput{"HttpInsteadOfPrelogin", false,
                 [](TdsClient& c) { c.sendRaw(ByteString{'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P', '/', '1', '.',
                                                         '1', '\r', '\n', '\r', '\n'}); },
                 "unknown packet type 0x47"},
        BadInput{"PacketShorterThanItsHeader", false,
                 [](TdsClient& c) { c.sendRaw({0x12, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00}); },
                 "packet length 4 is shorter than its header"},
        BadInput{"TruncatedPacket", false,
                 [](TdsClient& c) {
                     ByteString p = packet(0x12, 0x01, preLoginPayload());
                     p.resize(p.size() - 5);
                     c.sendRaw(p);
                     c.finishSending();
                 },
                 "connection closed inside a packet"},
        BadInput{"BatchBeforeLogin", false,
                 [](TdsClient& c) { c.sendMessage(0x01, batchPayload("SELECT 1")); },
                 "expected PRELOGIN, got packet type 0x01"},
        BadInput{"PreloginOptionOutsideMessage", false,
                 [](TdsClient& c) { c.sendMessage(0x12, {0x00, 0x00, 0x20, 0x00, 0x06, 0xFF}); },
                 "PRELOGIN option points outside the message"},
        BadInput{"OversizedPrelogin", false,
                 [](TdsClient& c) { c.sendRaw(endlessMessage(0x12, 128 * 1024, 4088)); },
                 "message larger than 131072 bytes"},
        BadInput{"Login7UserNameOutsideMessage", false,
                 [](TdsClient& c) {
                     c.sendMessage(0x12, preLoginPayload());
                     c.receive();
                     ByteString login = login7Payload("sa", "x", "master");
                     login[40] = 0xF0;  // user name offset 0x7FF0
                     login[41] = 0x7F;
                     c.sendMessage(0x10, login);
                 },
                 "LOGIN7 user name points outside the message"},
        BadInput{"Tds6Login", false,
                 [](TdsClient& c) {
                     c.sendMessage(0x12, preLoginPayload());
                     c.receive();
                     ByteString login = login7Payload("sa", "x", "master");
                     login[4] = 0x00;  // 0x60000000
                     login[7] = 0x60;
                     c.sendMessage(0x10, login);
                 },
                 "TDS version 0x60000000 is older than 7.0, the oldest this server speaks"},
        BadInput{"UnknownPacketTypeAfterLogin", true,
                 [](TdsClient& c) { c.sendRaw(packet(0x07, 0x01, {1, 2, 3})); }, "unknown packet type 0x07"},
        BadInput{"TruncatedRpcParameter", true,
                 [](TdsClient& c) {
                     ByteString rpc = executeSqlPayload("SELECT @P1", "@P1 varchar(10)", {"abc"});
                     rpc.resize(rpc.size() - 2);
                     c.sendMessage(0x03, rpc);
                 },
                 "truncated parameter value"},
        BadInput{"MessageOver64Megabytes", true,
                 [](TdsClient& c) { c.sendRaw(endlessMessage(0x01, 64 * 1024 * 1024, 32760)); },
                 "message larger than 67108864 bytes"},
        BadInput{"SecondLogin", true,
                 [](TdsClient& c) { c.sendMessage(0x10, login7Payload("sa", "x", "master")); },
                 "packet type 0x10 after login"}),
    [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

TEST(RawProtocol, AttentionIsAcknowledgedWhenIdle) {
    StandinProcess server;
    TdsClient client(server.port());
    ASSERT_TRUE(client.login("sa", server.saPassword()));
    client.sendRaw(kAttention);
    auto ack = client.receive();
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->tokens, kAttentionAck);
    auto next = client.batch("SELECT 1 AS a");
    ASSERT_TRUE(next);
    EXPECT_TRUE(endsWithFinalDone(next->tokens));
}

TEST(RawProtocol, AbandonedRequestGetsADoneAndIsNotRun) {
    StandinProcess server;
    TdsClient client(server.port());
    ASSERT_TRUE(client.login("sa", server.saPassword()));
    ByteString abandoned = batchPayload("SELECT 1 AS never");
    size_t length = abandoned.size() + 8;
    ByteString packet = {0x01, 0x03, uint8_t(length >> 8), uint8_t(length), 0, 0, 1, 0};  // EOM | IGNORE
    packet.insert(packet.end(), abandoned.begin(), abandoned.end());
    client.sendRaw(packet);
    auto reply = client.receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->tokens, (ByteString{0xFD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    auto trace = server.readTrace();
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_EQ(trace[0].kind, "login");
}

TEST(RawProtocol, ClientRequiringEncryptionIsRefused) {
    StandinProcess server;
    TdsClient client(server.port());
    ByteString preLogin = preLoginPayload();
    preLogin[17 - 6 + 6] = 0x01;  // ENCRYPTION: on
    client.sendMessage(0x12, preLogin);
    auto reply = client.receive();
    ASSERT_TRUE(reply);
    // The reply's encryption option says "not supported"; then the server closes.
    ASSERT_GE(reply->tokens.size(), 11u);
    size_t offset = size_t((reply->tokens[6] << 8) | reply->tokens[7]);
    ASSERT_LT(offset, reply->tokens.size());
    EXPECT_EQ(reply->tokens[offset], 0x02);
    EXPECT_TRUE(client.waitForClose());
    EXPECT_EQ(countLines(server.serverLog(), "dropped: the client requires encryption, which this server does not offer"),
              1u);
}

struct PacketSizeCase {
    uint32_t requested;
    const char* granted;
};

void PrintTo(const PacketSizeCase& c, std::ostream* out) { *out << c.requested << " -> " << c.granted; }

class PacketSizeTest : public ::testing::TestWithParam<PacketSizeCase> {};

TEST_P(PacketSizeTest, IsNegotiatedWithinLimits) {
    StandinProcess server;
    TdsClient client(server.port());
    auto login = client.login("sa", server.saPassword(), "master", GetParam().requested);
    ASSERT_TRUE(login);
    EXPECT_EQ(negotiatedPacketSize(login->tokens), GetParam().granted);
}

INSTANTIATE_TEST_SUITE_P(Cases, PacketSizeTest,
                         ::testing::Values(PacketSizeCase{4096, "4096"}, PacketSizeCase{8192, "8192"},
                                           PacketSizeCase{0, "4096"}, PacketSizeCase{100, "512"},
                                           PacketSizeCase{40000, "32767"}));

TEST(RawProtocol, LongMessagesTravelInPacketsOfTheNegotiatedSize) {
    StandinProcess server;
    TdsClient client(server.port());
    ASSERT_TRUE(client.login("sa", server.saPassword(), "master", 512));
    std::string text(3000, 'q');
    std::string sql = "SELECT N'" + text + "' AS long_text -- " + std::string(2000, '-');
    client.sendMessage(0x01, batchPayload(sql), 512);
    auto response = client.receive();
    ASSERT_TRUE(response);
    EXPECT_TRUE(endsWithFinalDone(response->tokens));
    const auto& lengths = client.lastPacketLengths();
    EXPECT_GT(lengths.size(), 10u);
    EXPECT_LE(*std::max_element(lengths.begin(), lengths.end()), 512u);
    ByteString wide = utf16le(text);
    EXPECT_NE(std::search(response->tokens.begin(), response->tokens.end(), wide.begin(), wide.end()),
              response->tokens.end());
    auto trace = server.readTrace();
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[1].fields[0], sql);
}

TEST(RawProtocol, SessionsGetTheirOwnSpidsFrom51) {
    StandinProcess server;
    TdsClient first(server.port());
    TdsClient second(server.port());
    auto a = first.login("sa", server.saPassword());
    auto b = second.login("sa", server.saPassword());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->spid, 51);
    EXPECT_EQ(b->spid, 52);
    auto answer = second.batch("SELECT 2 AS b");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->spid, 52);
    auto trace = server.readTrace();
    ASSERT_EQ(trace.size(), 3u);
    EXPECT_EQ(trace[2].spid, 52);
    EXPECT_EQ(trace[2].kind, "batch");
}

TEST(RawProtocol, TraceKeepsTextWithControlCharactersOnOneRecord) {
    StandinProcess server;
    TdsClient client(server.port());
    ASSERT_TRUE(client.login("sa", server.saPassword()));
    const std::string sql = "SELECT 'tab\there' AS a\r\n-- back\\slash \\t\nSELECT 2";
    ASSERT_TRUE(client.batch(sql));
    client.sendMessage(0x03, executeSqlPayload("SELECT @P1 AS a, @P2 AS b", "@P1 varchar(100),@P2 varchar(100)",
                                               {std::string("line\none"), std::nullopt}));
    auto rpc = client.receive();
    ASSERT_TRUE(rpc);
    EXPECT_TRUE(endsWithFinalDone(rpc->tokens));

    using Fields = std::vector<std::optional<std::string>>;
    auto trace = server.readTrace();
    ASSERT_EQ(trace.size(), 3u);
    EXPECT_EQ(trace[1].fields, (Fields{sql}));
    EXPECT_EQ(trace[2].kind, "rpc");
    EXPECT_EQ(trace[2].fields, (Fields{"sp_executesql", "SELECT @P1 AS a, @P2 AS b", "@P1 varchar(100),@P2 varchar(100)",
                                       "", "varchar(100)", "line\none", "", "varchar(100)", std::nullopt}));
}

}  // namespace
}  // namespace standin::fixture

namespace standin::fixture {
namespace {

TEST(RawProtocol, SigtermStopsTheServerWithSessionsOpen) {
    StandinProcess server;
    TdsClient idle(server.port());
    ASSERT_TRUE(idle.login("sa", server.saPassword()));
    TdsClient halfway(server.port());
    halfway.sendMessage(0x12, preLoginPayload());
    ASSERT_TRUE(halfway.receive());

    EXPECT_EQ(server.stop(), 0);
    EXPECT_TRUE(idle.waitForClose());
    EXPECT_TRUE(halfway.waitForClose());
    EXPECT_EQ(countLines(server.serverLog(), "stopped on SIGTERM"), 1u) << server.serverLog();
}

}  // namespace
}  // namespace standin::fixture

namespace standin::fixture {
namespace {

// The LOGIN7 of a TDS 7.0 or 7.1 client: the fixed part ends at byte 86
// (no change-password or long SSPI fields), the strings follow it.
ByteString legacyLogin7(uint32_t version, const std::string& password) {
    ByteString login = login7Payload("sa", password, "master");
    login.erase(login.begin() + 86, login.begin() + 94);
    auto get16 = [&](size_t at) { return uint16_t(login[at] | (login[at + 1] << 8)); };
    auto set16 = [&](size_t at, uint16_t v) {
        login[at] = uint8_t(v);
        login[at + 1] = uint8_t(v >> 8);
    };
    for (size_t entry : {36, 40, 44, 48, 52, 56, 60, 64, 68, 78, 82})
        if (get16(entry) >= 94) set16(entry, uint16_t(get16(entry) - 8));
    for (int i = 0; i < 4; ++i) login[4 + i] = uint8_t(version >> (8 * i));
    uint32_t length = uint32_t(login.size());
    for (int i = 0; i < 4; ++i) login[i] = uint8_t(length >> (8 * i));
    return login;
}

// The TDS version a LOGINACK carries, as the client reads it (big-endian).
std::optional<uint32_t> loginAckVersion(const ByteString& tokens) {
    size_t i = 0;
    while (i + 3 <= tokens.size()) {
        uint8_t token = tokens[i];
        size_t length = size_t(tokens[i + 1] | (tokens[i + 2] << 8));
        if (token == 0xAD && i + 8 <= tokens.size())
            return uint32_t(tokens[i + 4] << 24 | tokens[i + 5] << 16 | tokens[i + 6] << 8 | tokens[i + 7]);
        if (token != 0xE3 && token != 0xAB && token != 0xAA) return std::nullopt;
        i += 3 + length;
    }
    return std::nullopt;
}

struct LegacyLogin {
    const char* name;
    uint32_t version;
    bool preLogin;
    uint32_t acknowledged;
};

void PrintTo(const LegacyLogin& c, std::ostream* out) { *out << c.name; }

class LegacyLoginTest : public ::testing::TestWithParam<LegacyLogin> {};

TEST_P(LegacyLoginTest, IsAcceptedAndAnsweredInItsDialect) {
    const LegacyLogin& c = GetParam();
    StandinProcess server;
    TdsClient client(server.port());
    if (c.preLogin) {
        client.sendMessage(0x12, preLoginPayload());
        ASSERT_TRUE(client.receive());
    }
    client.sendMessage(0x10, legacyLogin7(c.version, server.saPassword()));
    auto login = client.receive();
    ASSERT_TRUE(login);
    EXPECT_EQ(loginAckVersion(login->tokens), c.acknowledged);

    // Before 7.2 a batch has no ALL_HEADERS, and DONE counts rows in 4 bytes.
    client.sendMessage(0x01, utf16le("SELECT 7 AS seven"));
    auto answer = client.receive();
    ASSERT_TRUE(answer);
    const ByteString& t = answer->tokens;
    ASSERT_GE(t.size(), 9u);
    EXPECT_EQ(ByteString(t.end() - 9, t.end()), (ByteString{0xFD, 0x10, 0x00, 0xC1, 0x00, 1, 0, 0, 0}));
    EXPECT_TRUE(server.running());
    auto trace = server.readTrace();
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[1].fields[0], "SELECT 7 AS seven");
}

INSTANTIATE_TEST_SUITE_P(Cases, LegacyLoginTest,
                         ::testing::Values(LegacyLogin{"Tds70WithoutPrelogin", 0x70000000, false, 0x07000000},
                                           LegacyLogin{"Tds71WithoutPrelogin", 0x71000001, false, 0x71000001},
                                           LegacyLogin{"Tds71WithPrelogin", 0x71000001, true, 0x71000001},
                                           LegacyLogin{"Tds71Rtm", 0x71000000, true, 0x07010000}),
                         [](const ::testing::TestParamInfo<LegacyLogin>& info) { return std::string(info.param.name); });

struct MalformedLogin {
    const char* name;
    std::function<void(TdsClient&)> send;
    uint32_t number;
};

void PrintTo(const MalformedLogin& c, std::ostream* out) { *out << c.name; }

class MalformedLoginTest : public ::testing::TestWithParam<MalformedLogin> {};

// The first token of the server's last answer before it closed.
TEST_P(MalformedLoginTest, GetsAnErrorTokenBeforeTheConnectionCloses) {
    StandinProcess server;
    TdsClient client(server.port());
    GetParam().send(client);
    auto answer = client.receive();
    ASSERT_TRUE(answer);
    const ByteString& t = answer->tokens;
    ASSERT_GE(t.size(), 8u);
    EXPECT_EQ(t[0], 0xAA);
    EXPECT_EQ(uint32_t(t[3] | t[4] << 8 | t[5] << 16 | t[6] << 24), GetParam().number);
    std::string text;
    for (size_t i = 9; i + 1 < t.size() && t[i + 1] == 0 && t[i] >= 0x20; i += 2) text += char(t[i]);
    EXPECT_NE(text.find("structurally invalid; the connection has been closed."), std::string::npos) << text;
    EXPECT_TRUE(client.waitForClose());
    EXPECT_TRUE(server.running());
}

MalformedLogin afterPrelogin(const char* name, std::function<ByteString()> login) {
    return {name,
            [login](TdsClient& c) {
                c.sendMessage(0x12, preLoginPayload());
                c.receive();
                c.sendMessage(0x10, login());
            },
            17832};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedLoginTest,
    ::testing::Values(
        MalformedLogin{"PreloginOptionOutside",
                       [](TdsClient& c) { c.sendMessage(0x12, {0x00, 0x00, 0x20, 0x00, 0x06, 0xFF}); }, 17828},
        MalformedLogin{"PreloginWithoutTerminator", [](TdsClient& c) { c.sendMessage(0x12, {0x01, 0x00, 0x05}); },
                       17828},
        afterPrelogin("UserNameOutside",
                      [] {
                          ByteString login = login7Payload("sa", "x", "master");
                          login[41] = 0x7F;
                          return login;
                      }),
        afterPrelogin("ShorterThanItsFixedPart", [] { return ByteString{10, 0, 0, 0, 4, 0, 0, 0x74, 0, 0}; }),
        afterPrelogin("LengthFieldWrong",
                      [] {
                          ByteString login = login7Payload("sa", "x", "master");
                          login[0] ^= 0x01;
                          return login;
                      }),
        MalformedLogin{"WithoutPreloginAndTruncated",
                       [](TdsClient& c) {
                           ByteString login = legacyLogin7(0x70000000, "x");
                           login.resize(60);
                           c.sendMessage(0x10, login);
                       },
                       17832},
        MalformedLogin{"BatchInsteadOfLogin7",
                       [](TdsClient& c) {
                           c.sendMessage(0x12, preLoginPayload());
                           c.receive();
                           c.sendMessage(0x01, utf16le("SELECT 1"));
                       },
                       17832}),
    [](const ::testing::TestParamInfo<MalformedLogin>& info) { return std::string(info.param.name); });

TEST(RawProtocol, TraceFileIsReadableByItsOwnerOnly) {
    StandinProcess server;
    TdsClient client(server.port());
    ASSERT_TRUE(client.login("sa", server.saPassword()));
    struct stat status {};
    ASSERT_EQ(::stat(server.tracePath().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(RawProtocol, ListeningBeyondLoopbackWithoutAPasswordIsRefused) {
    // Refused before it binds anything.
    ProcessResult result = runProcess({STANDIN_EXECUTABLE, "--port", "0", "--bind", "0.0.0.0", "--data",
                                       (std::filesystem::temp_directory_path() / "standin-unbound").string()},
                                      "", std::chrono::seconds(30));
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out.find("listening on"), std::string::npos) << result.out;
    EXPECT_NE(result.err.find("give --sa-password"), std::string::npos) << result.err;
}

size_t residentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
    return 0;
}

std::string limitLine(pid_t pid, const std::string& name) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    while (std::getline(limits, line))
        if (line.rfind(name, 0) == 0) return line;
    return "";
}

// Lowers this process's soft limit on descriptors for the child it starts.
class LowDescriptorLimit {
public:
    explicit LowDescriptorLimit(rlim_t soft) {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit low = saved_;
        low.rlim_cur = std::min(soft, saved_.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &low);
    }
    ~LowDescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};

TEST(RawProtocol, IdleSocketsBeyondTheDescriptorLimitDoNotKeepClientsOut) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_max < 1024) GTEST_SKIP() << "this machine allows only " << limit.rlim_max << " descriptors";
    std::optional<StandinProcess> started;
    {
        LowDescriptorLimit low(256);
        started.emplace();
    }
    StandinProcess& server = *started;
    // The server takes every descriptor the system allows.
    std::string line = limitLine(server.pid(), "Max open files");
    std::istringstream fields(line.substr(std::string("Max open files").size()));
    std::string soft, hard;
    fields >> soft >> hard;
    EXPECT_EQ(soft, hard) << line;

    std::vector<std::unique_ptr<TdsClient>> idle;
    for (int i = 0; i < 400; ++i) idle.push_back(std::make_unique<TdsClient>(server.port()));
    TdsClient client(server.port());
    ASSERT_TRUE(client.login("sa", server.saPassword()));
    auto answer = client.batch("SELECT 1 AS a");
    ASSERT_TRUE(answer);
    EXPECT_TRUE(endsWithFinalDone(answer->tokens));
    EXPECT_NE(server.serverLog().find("closed a connection that had not logged in"), std::string::npos);
}

TEST(RawProtocol, MemoryOfAbandonedLargeMessagesGoesBack) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator keeps freed memory in quarantine";
#endif
    StandinProcess server;
    const size_t body = 32760;
    const size_t total = 60u << 20;
    ByteString unfinished = endlessMessage(0x01, total - body, body);
    for (int i = 0; i < 4; ++i) {
        TdsClient client(server.port());
        ASSERT_TRUE(client.login("sa", server.saPassword(), "master", 32767));
        client.sendRaw(unfinished);
    }
    // Each abandoned message ends its connection with one log line; wait for all four.
    for (int tries = 0; tries < 600 && countLines(server.serverLog(), "connection closed inside a packet") < 4; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(countLines(server.serverLog(), "connection closed inside a packet"), 4u) << server.serverLog();
    EXPECT_LT(residentKilobytes(server.pid()), 100u * 1024) << "kB still resident";
    TdsClient after(server.port());
    EXPECT_TRUE(after.login("sa", server.saPassword()));
}

}  // namespace
}  // namespace standin::fixture

