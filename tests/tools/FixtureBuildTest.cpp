#include "tools/FixtureBuild.h"

#include "tools/SqlScript.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace fixtures;

struct Recorder {
    std::vector<std::string> batches;
    std::size_t failAt = SIZE_MAX;
    BuildSteps Steps()
    {
        BuildSteps steps;
        steps.execute = [this](const std::string& batch) {
            if (batches.size() == failAt)
                throw std::runtime_error("refused");
            batches.push_back(batch);
        };
        steps.progress = [](const std::string&) {};
        return steps;
    }
};

std::size_t IndexOf(const std::vector<std::string>& batches, const std::string& batch)
{
    for (std::size_t i = 0; i < batches.size(); ++i)
        if (batches[i] == batch)
            return i;
    return SIZE_MAX;
}

TEST(FixtureBuild, BuildsAndBacksUpTheSchemaThenTheCustomerDatabase)
{
    const Fixture fixture = MakeFixture({});
    BuildSettings settings;
    settings.directory = "/srv/fx/";
    Recorder recorder;
    BuildFixtureDatabases(fixture, settings, recorder.Steps());
    const auto& b = recorder.batches;

    const std::vector<std::string> opening = {"USE master", DropDatabaseIfExistsSql("VaviNewSchema"),
                                              CreateDatabaseSql("VaviNewSchema", "/srv/fx/"), "USE VaviNewSchema"};
    ASSERT_GE(b.size(), opening.size());
    EXPECT_EQ(std::vector<std::string>(b.begin(), b.begin() + 4), opening);

    const std::size_t schemaBackup = IndexOf(b, "BACKUP DATABASE VaviNewSchema TO DISK = '/srv/fx/BackupVavi.bqz' WITH INIT");
    const std::size_t customerCreate = IndexOf(b, CreateDatabaseSql("Vavi", "/srv/fx/"));
    const std::size_t customerBackup = IndexOf(b, "BACKUP DATABASE Vavi TO DISK = '/srv/fx/Vavi.bqz' WITH INIT");
    ASSERT_NE(schemaBackup, SIZE_MAX);
    ASSERT_NE(customerCreate, SIZE_MAX);
    ASSERT_NE(customerBackup, SIZE_MAX);
    EXPECT_LT(schemaBackup, customerCreate);
    EXPECT_LT(customerCreate, customerBackup);
    EXPECT_EQ(b[schemaBackup - 1], "USE master");
    EXPECT_EQ(b[customerBackup - 1], "USE master");

    // Every new-schema table is created before its backup, every customer table after.
    std::string schemaText, customerText;
    for (std::size_t i = 0; i < schemaBackup; ++i)
        schemaText += b[i];
    for (std::size_t i = customerCreate; i < customerBackup; ++i)
        customerText += b[i];
    for (const auto& table : fixture.newSchema)
        EXPECT_NE(schemaText.find(CreateTableSql(table) + ";\n"), std::string::npos) << table.name;
    for (const auto& table : fixture.customer)
        EXPECT_NE(customerText.find(CreateTableSql(table.def) + ";\n"), std::string::npos) << table.def.name;

    const std::vector<std::string> closing = {"DROP DATABASE VaviNewSchema", "DROP DATABASE Vavi"};
    EXPECT_EQ(std::vector<std::string>(b.end() - 2, b.end()), closing);
}

TEST(FixtureBuild, KeepsTheDatabasesWhenAsked)
{
    BuildSettings settings;
    settings.directory = "/d/";
    settings.keepDatabases = true;
    Recorder recorder;
    BuildFixtureDatabases(MakeFixture({}), settings, recorder.Steps());
    EXPECT_EQ(recorder.batches.back(), "BACKUP DATABASE Vavi TO DISK = '/d/Vavi.bqz' WITH INIT");
}

TEST(FixtureBuild, StopsAtTheFirstRefusedBatch)
{
    BuildSettings settings;
    settings.directory = "/d/";
    Recorder recorder;
    recorder.failAt = 2;  // the creation of the schema database
    EXPECT_THROW(BuildFixtureDatabases(MakeFixture({}), settings, recorder.Steps()), std::runtime_error);
    EXPECT_EQ(recorder.batches.size(), 2u);
}

}  // namespace
