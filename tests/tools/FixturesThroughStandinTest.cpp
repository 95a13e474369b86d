// The fixture's SQL and expected rows against the stand-in's SQL engine,
// through the real ODBC driver: the customer tables read back as generated,
// and the migration's copy statements leave exactly the expected rows.
#include "StandinCopy.h"
#include "StandinProcess.h"

#include "tools/FixtureCheck.h"
#include "tools/SqlScript.h"

#include <gtest/gtest.h>

namespace {

using namespace fixtures;
using standin::fixture::ProcessResult;
using standin::fixture::StandinProcess;

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

class FixtureThroughStandin : public ::testing::TestWithParam<ColumnNameMatch> {};

TEST_P(FixtureThroughStandin, CustomerRowsReadBackAndCopiesLeaveTheExpectedRows)
{
    const ColumnNameMatch match = GetParam();
    StandinProcess server;
    OdbcSession session(server.odbcConnectionString());
    const Fixture fixture = MakeFixture({});
    const auto expectedTargets = ExpectedTargetDatabase(fixture, match);
    const auto inserted = CustomerTablesAsInserted(fixture);
    ASSERT_EQ(expectedTargets.size(), fixture.newSchema.size());

    session.Execute("CREATE DATABASE Target");
    session.Execute("CREATE DATABASE Source");
    session.Execute("USE Target");
    for (const auto& table : fixture.newSchema)
        session.Execute(CreateTableSql(table));

    session.Execute("USE Source");
    std::vector<ExpectedTable> sourceExpected;
    for (const auto& table : fixture.newSchema) {
        const CustomerTable* customer = copying::SourceOf(fixture, table);
        if (customer == nullptr)
            continue;
        session.Execute(CreateTableSql(customer->def));
        ForEachInsertBatch(*customer, kRowsPerInsert, [&](const std::string& batch) { session.Execute(batch); });
        sourceExpected.push_back(inserted[static_cast<std::size_t>(customer - fixture.customer.data())]);
    }
    session.Execute("USE master");
    EXPECT_EQ(Joined(DifferencesFromDatabase(session, "Source", sourceExpected)), "");

    for (const auto& table : fixture.newSchema) {
        const CustomerTable* customer = copying::SourceOf(fixture, table);
        if (customer == nullptr)
            continue;
        try {
            copying::CopyTable(session, "Target", "Source", table, customer->def, match == ColumnNameMatch::IgnoringCase);
        } catch (const OdbcError& error) {
            ADD_FAILURE() << table.name << ": " << error.what();
        }
    }
    EXPECT_EQ(Joined(DifferencesFromDatabase(session, "Target", expectedTargets)), "");
}

INSTANTIATE_TEST_SUITE_P(BothNameMatches, FixtureThroughStandin,
                         ::testing::Values(ColumnNameMatch::IgnoringCase, ColumnNameMatch::ExactCase),
                         [](const auto& info) {
                             return info.param == ColumnNameMatch::IgnoringCase ? "IgnoringCase" : "ExactCase";
                         });

TEST(FixturesProgramThroughStandin, RefusedLoginEndsWithTheServersMessage)
{
    StandinProcess server;
    const auto out = std::filesystem::temp_directory_path() / ("vodarezurev-fixtures-refused-" + std::to_string(::getpid()));
    const ProcessResult result = standin::fixture::runProcess(
        {FIXTURES_EXECUTABLE, "--port", std::to_string(server.port()), "--password", "wrong", "--out", out.string()}, "",
        std::chrono::seconds(60));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("Login failed for user 'sa'."), std::string::npos) << result.err;
    EXPECT_FALSE(std::filesystem::exists(out / "BackupVavi.bqz"));
    std::filesystem::remove_all(out);
}

}  // namespace
