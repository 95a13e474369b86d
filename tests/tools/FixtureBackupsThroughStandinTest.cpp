// vodarezurev-fixtures against the stand-in server: both backups are written
// with two files each, the customer database reads back as the generated
// rows, and the copy of every catalogue table leaves the expected rows.
#include "StandinCopy.h"
#include "StandinProcess.h"

#include "tools/FixtureCheck.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using namespace fixtures;
using standin::fixture::ProcessResult;
using standin::fixture::StandinProcess;

fs::path FreshDirectory(const std::string& name)
{
    fs::path directory = fs::temp_directory_path() / ("vodarezurev-fixtures-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(directory);
    fs::create_directories(directory);
    return directory;
}

ProcessResult RunFixtures(const StandinProcess& server, const fs::path& out, std::vector<std::string> extra)
{
    std::vector<std::string> argv = {FIXTURES_EXECUTABLE, "--port", std::to_string(server.port()), "--password",
                                     server.saPassword(), "--out", out.string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return standin::fixture::runProcess(argv, "", std::chrono::seconds(600));
}

TEST(FixtureBackupsThroughStandin, TinyFixtureLeavesBothBackupsWithTwoFilesEach)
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
    EXPECT_GT(fs::file_size(customerBackup), 0u);

    // The migration restores each backup with two relocations: data file first, then log.
    OdbcSession session(server.odbcConnectionString());
    const std::pair<fs::path, std::string> backups[] = {{schemaBackup, "VaviNewSchema"}, {customerBackup, "Vavi"}};
    for (const auto& [file, database] : backups) {
        const auto rows = session.Query("RESTORE FILELISTONLY FROM DISK = '" + file.string() + "'");
        ASSERT_EQ(rows.size(), 2u) << file;
        EXPECT_EQ(rows[0][0], database + "_Data");
        EXPECT_EQ(rows[1][0], database + "_log");
    }
    // Without --keep the program leaves no database of its own behind.
    EXPECT_TRUE(session.Query("SELECT name FROM master.dbo.sysdatabases WHERE name IN ('VaviNewSchema', 'Vavi')").empty());
    fs::remove_all(out);
}

TEST(FixtureBackupsThroughStandin, CopyOfEveryCatalogueTableLeavesTheExpectedDatabase)
{
    StandinProcess server;
    const fs::path out = FreshDirectory("copy");
    const ProcessResult result = RunFixtures(server, out, {"--size", "tiny", "--keep"});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;

    const Fixture fixture = MakeFixture({});
    OdbcSession session(server.odbcConnectionString());
    for (const auto& target : fixture.newSchema) {
        const CustomerTable* source = copying::SourceOf(fixture, target);
        if (source == nullptr)
            continue;
        try {
            copying::CopyTable(session, "VaviNewSchema", "Vavi", target, source->def, true);
        } catch (const OdbcError& error) {
            ADD_FAILURE() << target.name << ": " << error.what();
        }
    }
    const auto differences =
        DifferencesFromDatabase(session, "VaviNewSchema", ExpectedTargetDatabase(fixture, ColumnNameMatch::IgnoringCase));
    EXPECT_TRUE(differences.empty()) << differences.size() << " tables differ, the first: " << differences.front();
    fs::remove_all(out);
}

}  // namespace
