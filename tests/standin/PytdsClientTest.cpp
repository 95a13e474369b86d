// python3-tds, an independent TDS implementation, against the stand-in.
#include <gtest/gtest.h>

#include "StandinProcess.h"

namespace standin::fixture {
namespace {

TEST(PytdsClient, RunsBatchesParametersAndReportsErrors) {
    StandinProcess server;
    // Debian's python3-tds lives in the system interpreter's packages.
    ProcessResult result = runProcess(
        {"/usr/bin/python3", PYTDS_CLIENT_SCRIPT, std::to_string(server.port()), server.saPassword()}, "");

    ASSERT_EQ(result.exitCode, 0) << result.err << server.serverLog();
    // pytds divides the unscaled decimal by 10^scale, which drops the
    // trailing zero of 2.50.
    EXPECT_EQ(result.out,
              "result ['one', 'name'] [[1, 'alef']]\n"
              "result ['arabic', 'price', 'nothing'] [['بهار', Decimal('2.5'), None]]\n"
              "result ['a', 'b'] [['سلام', 7]]\n"
              "error 102 15 1 1 Incorrect syntax near ','.\n"
              "result ['a'] [['after']]\n"
              "login error 18456 Login failed for user 'sa'.\n");

    using Fields = std::vector<std::optional<std::string>>;
    std::vector<TraceRecord> requests;
    for (const auto& record : server.readTrace())
        if (record.kind == "batch" || record.kind == "rpc") requests.push_back(record);
    ASSERT_GE(requests.size(), 4u);
    EXPECT_EQ(requests[0].fields,
              (Fields{"SELECT 1 AS one, 'alef' AS name; SET NOCOUNT ON; "
                      "SELECT N'بهار' AS arabic, 2.50 AS price, NULL AS nothing"}));
    EXPECT_EQ(requests[1].kind, "rpc");
    // pytds names its parameters, unlike FreeTDS.
    EXPECT_EQ(requests[1].fields, (Fields{"sp_executesql", "SELECT @P1 AS a, @P2 AS b", "@P1 NVARCHAR(MAX),@P2 INT",
                                          "@P1", "nvarchar(max)", "سلام", "@P2", "int", "7"}));
    EXPECT_EQ(requests[2].fields, (Fields{"SELECT 1,"}));
}

}  // namespace
}  // namespace standin::fixture
