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

// The catalogue tables go into databases of at most this many tables: the
// stand-in cannot yet hold all 389 in one database (its object ids wrap
// after about 118 tables).
constexpr std::size_t kTablesPerDatabase = 100;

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

    for (std::size_t first = 0, part = 0; first < fixture.newSchema.size(); first += kTablesPerDatabase, ++part) {
        const std::string target = "Target" + std::to_string(part);
        const std::string source = "Source" + std::to_string(part);
        const std::size_t end = std::min(fixture.newSchema.size(), first + kTablesPerDatabase);
        session.Execute("CREATE DATABASE " + target);
        session.Execute("CREATE DATABASE " + source);
        session.Execute("USE " + target);
        for (std::size_t i = first; i < end; ++i)
            session.Execute(CreateTableSql(fixture.newSchema[i]));

        session.Execute("USE " + source);
        std::vector<ExpectedTable> sourceExpected;
        for (std::size_t i = first; i < end; ++i) {
            const CustomerTable* customer = copying::SourceOf(fixture, fixture.newSchema[i]);
            if (customer == nullptr)
                continue;
            session.Execute(CreateTableSql(customer->def));
            ForEachInsertBatch(*customer, kRowsPerInsert, [&](const std::string& batch) { session.Execute(batch); });
            sourceExpected.push_back(inserted[static_cast<std::size_t>(customer - fixture.customer.data())]);
        }
        session.Execute("USE master");
        EXPECT_EQ(Joined(DifferencesFromDatabase(session, source, sourceExpected)), "");

        for (std::size_t i = first; i < end; ++i) {
            const CustomerTable* customer = copying::SourceOf(fixture, fixture.newSchema[i]);
            if (customer == nullptr)
                continue;
            try {
                copying::CopyTable(session, target, source, fixture.newSchema[i], customer->def,
                                   match == ColumnNameMatch::IgnoringCase);
            } catch (const OdbcError& error) {
                ADD_FAILURE() << fixture.newSchema[i].name << ": " << error.what();
            }
        }
        const std::vector<ExpectedTable> targetExpected(expectedTargets.begin() + static_cast<std::ptrdiff_t>(first),
                                                        expectedTargets.begin() + static_cast<std::ptrdiff_t>(end));
        EXPECT_EQ(Joined(DifferencesFromDatabase(session, target, targetExpected)), "");
    }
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
