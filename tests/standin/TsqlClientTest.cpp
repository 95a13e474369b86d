// FreeTDS's tsql against the stand-in: login, a batch with several results,
// a parameterized statement, a server error, a refused password.
#include <gtest/gtest.h>

#include "StandinProcess.h"

namespace standin::fixture {
namespace {

// Starts tsql against the server's loopback port as sa with the given password, hands it the
// script to read as its commands, and allows it up to 60 seconds; an empty tdsVersion leaves the
// protocol version to tsql's own default.
ProcessResult runTsql(const StandinProcess& server, const std::string& password, const std::string& script,
                      const std::string& tdsVersion = "") {
    std::vector<std::string> environment;
    // TDSVER is set only when a version is asked for, so otherwise the environment stays empty.
    if (!tdsVersion.empty()) environment.push_back("TDSVER=" + tdsVersion);
    return runProcess({"tsql", "-H", "127.0.0.1", "-p", std::to_string(server.port()), "-U", "sa", "-P", password},
                      script, std::chrono::seconds(60), environment);
}

// tsql echoes its prompt without a newline; the results follow it.
std::string withoutBanner(const std::string& out) {
    // Everything before the first "1> " prompt is dropped; with no prompt at all, as when login
    // fails, the output comes back whole.
    size_t start = out.find("1> ");
    return start == std::string::npos ? out : out.substr(start);
}

TEST(TsqlClient, RunsBatchesParametersAndReportsErrors) {
    StandinProcess server;
    // The two SELECTs and the SET go as one batch, so both result sets answer a single request.
    const std::string batch =
        "SELECT 1 AS one, 'alef' AS name\n"
        "SET NOCOUNT ON\n"
        "SELECT N'بهار' AS arabic, 2.50 AS price, NULL AS nothing\n";
    const std::string parameterized =
        "EXEC sp_executesql N'SELECT @P1 AS p1, @P2 AS p2', N'@P1 varchar(10),@P2 int', 'سلام', 42\n";
    // Three batches, each ended by "go": the plain batch, the sp_executesql call, and an
    // unfinished SELECT that the server must refuse with a syntax error before quit.
    ProcessResult result =
        runTsql(server, server.saPassword(), batch + "go\n" + parameterized + "go\nSELECT 1,\ngo\nquit\n");

    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The prompts count the script's lines: "1> 2> 3> 4> " are the three batch lines and their go,
    // and the final "1> " is the prompt that reads quit; the third batch's error goes to err, not
    // out.
    EXPECT_EQ(withoutBanner(result.out),
              "1> 2> 3> 4> one\tname\n"
              "1\talef\n"
              "(1 row affected)\n"
              "arabic\tprice\tnothing\n"
              "بهار\t2.50\tNULL\n"
              "(1 row affected)\n"
              "1> 2> p1\tp2\n"
              "سلام\t42\n"
              "(1 row affected)\n"
              "1> 2> 1> ");
    EXPECT_NE(result.err.find("Msg 102 (severity 15, state 1) from "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(" Line 1:\n\t\"Incorrect syntax near ','.\"\n"), std::string::npos) << result.err;

    auto trace = server.readTrace();
    // One login record plus one per batch, the failed one included, makes four.
    ASSERT_EQ(trace.size(), 4u);
    EXPECT_EQ(trace[0].kind, "login");
    EXPECT_EQ(trace[0].fields[0], "sa");
    EXPECT_EQ(trace[0].fields[2], "TSQL");
    EXPECT_EQ(trace[1].kind, "batch");
    // The recorded text equals the script without its "go" line, so tsql sends only the lines
    // before each go.
    EXPECT_EQ(trace[1].fields[0], batch);
    EXPECT_EQ(trace[2].fields[0], parameterized);
    EXPECT_EQ(trace[3].fields[0], "SELECT 1,\n");
    // Every request here runs on the one connection, so all records carry the same session id.
    for (const auto& record : trace) EXPECT_EQ(record.spid, 51);
}

TEST(TsqlClient, WrongPasswordIsRefusedWith18456) {
    StandinProcess server;
    // With an empty script tsql has nothing to run, so any failure must come from the login
    // itself.
    ProcessResult result = runTsql(server, "not-the-password", "");

    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE(result.err.find("Msg 18456 (severity 14, state 1)"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("\"Login failed for user 'sa'.\""), std::string::npos) << result.err;
    // A refused login must leave the server up for later connections.
    EXPECT_TRUE(server.running());
}

class OlderTdsVersionTest : public ::testing::TestWithParam<const char*> {};

// 7.0 logs in without PRELOGIN; both get text for (max) and date types, and
// 4-byte row counts, as SQL Server answers them.
TEST_P(OlderTdsVersionTest, LogsInAndReadsResults) {
    StandinProcess server;
    // The first statement spans two lines, hence three prompts before its results; it mixes date,
    // (max) and binary columns with 5000000000, which is larger than int's 2147483647.
    const std::string script =
        "SELECT 1 AS one, N'x' AS t, CAST('2024-01-02' AS date) AS d, CAST('abc' AS varchar(max)) AS m,\n"
        "  CAST(NULL AS nvarchar(max)) AS n, CAST(0x0102 AS varbinary(max)) AS b, 5000000000 AS big\n"
        "go\n"
        "EXEC sp_executesql N'SELECT @P1 AS p1', N'@P1 int', 42\n"
        "go\nquit\n";
    // GetParam() is "7.0" or "7.1", passed on to tsql as TDSVER.
    ProcessResult result = runTsql(server, server.saPassword(), script, GetParam());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(withoutBanner(result.out),
              "1> 2> 3> one\tt\td\tm\tn\tb\tbig\n"
              "1\tx\t2024-01-02\tabc\tNULL\t0102\t5000000000\n"
              "(1 row affected)\n"
              "1> 2> p1\n"
              "42\n"
              "(1 row affected)\n"
              "1> ")
        << result.err;
    EXPECT_TRUE(server.running());
}

INSTANTIATE_TEST_SUITE_P(Versions, OlderTdsVersionTest, ::testing::Values("7.0", "7.1"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Index 2 is the digit after "7.", so "7.0" gives "Tds70" and "7.1"
                             // gives "Tds71"; gtest needs these names distinct and
                             // identifier-like.
                             return std::string("Tds") + (info.param[2] == '0' ? "70" : "71");
                         });

}  // namespace
}  // namespace standin::fixture
