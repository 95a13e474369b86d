// vodarezurev-fixtures against the stand-in server, through the real ODBC
// driver: both backups are written, the customer database reads back as the
// generated rows, and a refusal ends the program with the server's message.
#include "StandinProcess.h"

#include "tools/FixtureCheck.h"

#include "migration/StatementTexts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using standin::fixture::ProcessResult;
using standin::fixture::StandinProcess;
using standin::fixture::runProcess;

fs::path FreshDirectory(const std::string& name)
{
    fs::path directory = fs::temp_directory_path() / ("vodarezurev-fixtures-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(directory);
    fs::create_directories(directory);
    return directory;
}

ProcessResult RunFixtures(const StandinProcess& server, const fs::path& out, std::vector<std::string> extra = {})
{
    std::vector<std::string> argv = {FIXTURES_EXECUTABLE, "--port", std::to_string(server.port()), "--password",
                                     server.saPassword(), "--out", out.string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return runProcess(argv, "", std::chrono::seconds(600));
}

TEST(FixturesThroughStandin, TinyFixtureLeavesBothBackupsWithTwoFilesEach)
{
    StandinProcess server;
    const fs::path out = FreshDirectory("tiny");
    const ProcessResult result = RunFixtures(server, out, {"--size", "tiny", "--verify"});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err << "\nserver:\n" << server.serverLog();
    EXPECT_NE(result.out.find("done: 389 new-schema tables"), std::string::npos) << result.out;

    const fs::path schemaBackup = out / "BackupVavi.bqz";
    const fs::path customerBackup = out / "Vavi.bqz";
    ASSERT_TRUE(fs::exists(schemaBackup));
    ASSERT_TRUE(fs::exists(customerBackup));
    EXPECT_GT(fs::file_size(schemaBackup), 0u);
    EXPECT_GT(fs::file_size(customerBackup), fs::file_size(schemaBackup));

    // The migration restores each backup with two relocations: data file first, then log.
    fixtures::OdbcSession session(server.odbcConnectionString());
    for (const auto& [file, database] : {std::pair{schemaBackup, std::string("VaviNewSchema")}, std::pair{customerBackup, std::string("Vavi")}}) {
        const auto rows = session.Query("RESTORE FILELISTONLY FROM DISK = '" + file.string() + "'");
        ASSERT_EQ(rows.size(), 2u) << file;
        EXPECT_EQ(rows[0][0], database + "_Data");
        EXPECT_EQ(rows[1][0], database + "_log");
    }
    // Without --keep the tool leaves no database of its own behind.
    const auto left = session.Query("SELECT name FROM master.dbo.sysdatabases WHERE name IN ('VaviNewSchema', 'Vavi')");
    EXPECT_TRUE(left.empty());
    fs::remove_all(out);
}

// The expected rows, worked out apart from the server, are what the server
// leaves after the copy statements: every target table the copy fills, with
// its identities, fillers, replacements and recomputed columns.
TEST(FixturesThroughStandin, CopyStatementsLeaveTheExpectedRows)
{
    StandinProcess server;
    const fs::path out = FreshDirectory("copy");
    const ProcessResult result = RunFixtures(server, out, {"--size", "tiny", "--keep"});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;

    const fixtures::Fixture fixture = fixtures::MakeFixture({});
    fixtures::OdbcSession session(server.odbcConnectionString());
    for (const auto& target : fixture.newSchema) {
        const fixtures::CustomerTable* source = nullptr;
        for (const auto& customer : fixture.customer)
            if (fixtures::SameNameIgnoringCase(customer.def.name, target.name))
                source = &customer;
        if (source == nullptr)
            continue;
        std::vector<migration::TargetColumn> columns;
        for (const auto& column : target.columns)
            columns.push_back({column.name, fixtures::TypeCode(column.type), column.computed.has_value(),
                               source->def.FindColumnIgnoringCase(column.name) != nullptr});
        std::string batch;
        for (const auto& line : migration::CopyStatementLines("VaviNewSchema", "Vavi", target.name,
                                                              target.IdentityColumn() != nullptr, columns))
            batch += line + "\r\n";
        try {
            session.Execute(batch);
        } catch (const fixtures::OdbcError& error) {
            FAIL() << error.what() << "\n" << batch;
        }
    }
    const auto differences = fixtures::DifferencesFromDatabase(
        session, "VaviNewSchema", fixtures::ExpectedTargetDatabase(fixture, fixtures::ColumnNameMatch::IgnoringCase));
    EXPECT_TRUE(differences.empty()) << differences.size() << " tables differ, the first: " << differences.front();
    fs::remove_all(out);
}

TEST(FixturesThroughStandin, RefusedLoginEndsWithTheServersMessage)
{
    StandinProcess server;
    const fs::path out = FreshDirectory("refused");
    std::vector<std::string> argv = {FIXTURES_EXECUTABLE, "--port", std::to_string(server.port()), "--password",
                                     "wrong", "--out", out.string()};
    const ProcessResult result = runProcess(argv, "", std::chrono::seconds(60));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("Login failed for user 'sa'."), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(out / "BackupVavi.bqz"));
    fs::remove_all(out);
}

}  // namespace
