// Hostile batches through the real client: each one gets SQL Server's error
// (or its right answer), and afterwards the server still answers on the same
// connection and on a new one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OdbcClient.h"
#include "StandinProcess.h"

namespace standin::test {
namespace {

using fixture::StandinProcess;

std::string repeat(const std::string& part, int times) {
    std::string out;
    for (int k = 0; k < times; ++k) out += part;
    return out;
}

const char* kTooDeep =
    "191 [FreeTDS][SQL Server]Some part of your SQL statement is nested too deeply. Rewrite the query or break it up "
    "into smaller queries.\n";

struct Hostile {
    std::string batch;
    std::string messages;  // the diagnostics the client reports
    Rows rows;
};

TEST(OdbcLimits, HostileBatchesGetSqlServersAnswerAndTheServerGoesOn) {
    StandinProcess server;
    Client client{server.odbcConnectionString()};
    ASSERT_TRUE(client.connected()) << client.error() << server.serverLog();
    const int deep = 20000;
    const std::string zeros(40, '0');
    const std::vector<Hostile> cases = {
        {"select " + repeat("(", 10000) + "1" + repeat(")", 10000), kTooDeep, {}},
        {"select " + repeat("- ", deep) + "1", kTooDeep, {}},
        {"select 1 where " + repeat("not ", deep) + "1 = 1", kTooDeep, {}},
        {"select " + repeat("case when 1 = 1 then ", deep) + "1" + repeat(" end", deep), kTooDeep, {}},
        {"select " + repeat("abs(", deep) + "1" + repeat(")", deep), kTooDeep, {}},
        {"select 1 where " + repeat("exists (select 1 where ", deep) + "1 = 1" + repeat(")", deep), kTooDeep, {}},
        {repeat("begin ", deep) + "select 1" + repeat(" end", deep), kTooDeep, {}},
        {repeat("if 1 = 1 ", deep) + "select 1", kTooDeep, {}},
        {"select " + repeat("cast(", deep) + "1" + repeat(" as int)", deep), kTooDeep, {}},
        {"select " + repeat("isnull(", deep) + "1" + repeat(", 0)", deep), kTooDeep, {}},
        {"declare @v int = 1 select " + repeat("abs(", 60) + "@v" + repeat(")", 60), kTooDeep, {}},
        {"select 1" + repeat("+1", 2999), "", {{"3000"}}},
        {"select 1" + repeat("+1", 499), "", {{"500"}}},
        {"select 1 where 1=1" + repeat(" AND 1=1", 5999), "", {{"1"}}},
        {"kill 99999999999999999999",
         "6101 [FreeTDS][SQL Server]Process ID 99999999999999999999 is not a valid process ID. Choose a number "
         "between 1 and 32767.\n",
         {}},
        {"select cast(0." + zeros + "1 as decimal(38, 0))",
         "1007 [FreeTDS][SQL Server]The number '0." + zeros +
             "1' is out of the range for numeric representation (maximum precision 38).\n",
         {}},
    };
    for (const auto& c : cases) {
        Result r = client.run(c.batch);
        EXPECT_EQ(r.messages, c.messages) << c.batch.substr(0, 60);
        EXPECT_EQ(r.rows, c.rows) << c.batch.substr(0, 60);
        EXPECT_EQ(r.failed, !c.messages.empty()) << c.batch.substr(0, 60);
    }
    EXPECT_EQ(client.run("select 42").rows, (Rows{{"42"}}));
    Client another{server.odbcConnectionString()};
    ASSERT_TRUE(another.connected()) << another.error() << server.serverLog();
    EXPECT_EQ(another.run("select 43").rows, (Rows{{"43"}}));
    EXPECT_TRUE(server.running());
}

}  // namespace
}  // namespace standin::test
