#include "FixtureBuild.h"

#include "SqlScript.h"

namespace fixtures {

namespace {

// Tables are created a few at a time: fewer round trips, short batches.
constexpr std::size_t kTablesPerBatch = 16;

template <typename Tables, typename DefOf>
void CreateTables(const Tables& tables, DefOf defOf, const BuildSteps& steps)
{
    std::string batch;
    std::size_t inBatch = 0;
    for (const auto& table : tables) {
        batch += CreateTableSql(defOf(table)) + ";\n";
        if (++inBatch == kTablesPerBatch) {
            steps.execute(batch);
            batch.clear();
            inBatch = 0;
        }
    }
    if (!batch.empty())
        steps.execute(batch);
}

void CreateDatabase(const std::string& database, const BuildSettings& settings, const BuildSteps& steps)
{
    steps.execute(UseDatabaseSql("master"));
    steps.execute(DropDatabaseIfExistsSql(database));
    steps.progress("creating database " + database + " in " + settings.directory);
    steps.execute(CreateDatabaseSql(database, settings.directory));
    steps.execute(UseDatabaseSql(database));
}

void BackUp(const std::string& database, const std::string& file, const BuildSteps& steps)
{
    steps.execute(UseDatabaseSql("master"));
    steps.progress("backing up " + database + " to " + file);
    steps.execute(BackupDatabaseSql(database, file));
}

}  // namespace

std::string SchemaBackupPath(const BuildSettings& settings) { return settings.directory + kSchemaBackupFileName; }

std::string CustomerBackupPath(const BuildSettings& settings)
{
    return settings.directory + settings.customerDatabase + ".bqz";
}

void BuildFixtureDatabases(const Fixture& fixture, const BuildSettings& settings, const BuildSteps& steps)
{
    CreateDatabase(settings.schemaDatabase, settings, steps);
    steps.progress("creating " + std::to_string(fixture.newSchema.size()) + " tables of the new schema");
    CreateTables(fixture.newSchema, [](const TableDef& t) -> const TableDef& { return t; }, steps);
    BackUp(settings.schemaDatabase, SchemaBackupPath(settings), steps);

    CreateDatabase(settings.customerDatabase, settings, steps);
    steps.progress("creating " + std::to_string(fixture.customer.size()) + " customer tables");
    CreateTables(fixture.customer, [](const CustomerTable& t) -> const TableDef& { return t.def; }, steps);
    steps.progress("inserting " + std::to_string(TotalCustomerRows(fixture)) + " rows");
    for (const auto& table : fixture.customer)
        ForEachInsertBatch(table, kRowsPerInsert, steps.execute);
    BackUp(settings.customerDatabase, CustomerBackupPath(settings), steps);

    if (!settings.keepDatabases) {
        steps.progress("dropping " + settings.schemaDatabase + " and " + settings.customerDatabase);
        steps.execute("DROP DATABASE " + settings.schemaDatabase);
        steps.execute("DROP DATABASE " + settings.customerDatabase);
    }
}

}  // namespace fixtures
