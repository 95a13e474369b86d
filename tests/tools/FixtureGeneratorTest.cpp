#include "tools/ExpectedRows.h"
#include "tools/Fixture.h"
#include "tools/SqlScript.h"

#include "migration/TableCatalogue.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using namespace fixtures;
using T = ColumnType;

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Everything a fixture sends to a server, as one text.
std::string AllSql(const Fixture& fixture)
{
    std::string sql;
    for (const auto& table : fixture.newSchema)
        sql += CreateTableSql(table);
    for (const auto& table : fixture.customer) {
        sql += CreateTableSql(table.def);
        ForEachInsertBatch(table, kRowsPerInsert, [&](const std::string& batch) { sql += batch; });
    }
    return sql;
}

class TinyFixture : public ::testing::Test {
protected:
    static const Fixture& Get()
    {
        static const Fixture fixture = MakeFixture({});
        return fixture;
    }
};

TEST_F(TinyFixture, SameSeedSameDatabasesOtherSeedOtherData)
{
    const std::string first = AllSql(Get());
    EXPECT_EQ(AllSql(MakeFixture({})), first);
    FixtureOptions other;
    other.seed = 2;
    EXPECT_NE(AllSql(MakeFixture(other)), first);
}

TEST_F(TinyFixture, NewSchemaHasEveryCatalogueTableInOrder)
{
    const auto& tables = Get().newSchema;
    ASSERT_EQ(tables.size(), 389u);
    for (std::size_t i = 0; i < tables.size(); ++i)
        EXPECT_EQ(tables[i].name, migration::TableCatalogueEntry(i));
}

TEST_F(TinyFixture, EveryTypeOfTheCopyAppearsInTheNewSchemaTimestampOnlyOnRequest)
{
    const std::set<int> wanted = {34, 35, 36, 48, 52, 56, 58, 59, 60, 61, 62, 99, 104, 106, 108, 122, 127, 167, 173, 175, 231, 239};
    std::set<int> seen;
    for (const auto& table : Get().newSchema)
        for (const auto& column : table.columns)
            seen.insert(TypeCode(column.type));
    EXPECT_EQ(seen, wanted);

    FixtureOptions withTimestamp;
    withTimestamp.withTimestamp = true;
    int timestamps = 0;
    for (const auto& table : NewSchemaTables(withTimestamp))
        for (const auto& column : table.columns)
            timestamps += column.type == T::Timestamp ? 1 : 0;
    EXPECT_GT(timestamps, 0);
}

TEST_F(TinyFixture, NamesAreUniqueIgnoringCase)
{
    std::set<std::string> tableNames;
    for (const auto& table : Get().customer)
        EXPECT_TRUE(tableNames.insert(Lower(table.def.name)).second) << table.def.name;
    std::vector<const TableDef*> all;
    for (const auto& table : Get().newSchema)
        all.push_back(&table);
    for (const auto& table : Get().customer)
        all.push_back(&table.def);
    for (const TableDef* table : all) {
        std::set<std::string> columns;
        for (const auto& column : table->columns)
            EXPECT_TRUE(columns.insert(Lower(column.name)).second) << table->name << "." << column.name;
    }
}

TEST_F(TinyFixture, NewSchemaLooksLikeTheShopsDatabase)
{
    int withIdentity = 0, computed = 0, notNullWithDefault = 0, notNullWithoutDefault = 0;
    for (const auto& table : Get().newSchema) {
        int identities = 0;
        for (const auto& column : table.columns) {
            identities += column.identity ? 1 : 0;
            computed += column.computed ? 1 : 0;
            if (!column.nullable && !column.identity)
                (column.defaultLiteral.empty() ? notNullWithoutDefault : notNullWithDefault)++;
            // A computed column is over columns of its own table.
            if (column.computed) {
                EXPECT_NE(table.FindColumnExact(column.computed->left), nullptr);
                EXPECT_NE(table.FindColumnExact(column.computed->right), nullptr);
            }
        }
        EXPECT_LE(identities, 1) << table.name;
        withIdentity += identities;
    }
    EXPECT_GT(withIdentity, 389 * 3 / 4);
    EXPECT_LT(withIdentity, 389);
    EXPECT_GT(computed, 50);
    EXPECT_GT(notNullWithDefault, 100);
    EXPECT_GT(notNullWithoutDefault, 100);

    const TableDef& company = Get().newSchema.front();
    ASSERT_EQ(company.name, "PubCompanies");
    EXPECT_NE(company.FindColumnExact("Tax_UniqueCode"), nullptr);
    EXPECT_NE(company.FindColumnExact("Tax_PrivateKey"), nullptr);
}

TEST_F(TinyFixture, CustomerDatabaseIsAnOlderFormOfMostTables)
{
    const Fixture& fixture = Get();
    int fromCatalogue = 0, ownTables = 0, missing = 0, extra = 0, otherCase = 0, otherType = 0, tableInOtherCase = 0;
    for (const auto& table : fixture.customer) {
        EXPECT_GT(table.rowCount, 0u) << table.def.name;
        if (table.newSchemaIndex < 0) {
            ++ownTables;
            for (std::size_t i = 0; i + 1 < migration::TableCatalogueCount(); ++i)
                EXPECT_FALSE(SameNameIgnoringCase(migration::TableCatalogueEntry(i), table.def.name)) << table.def.name;
            continue;
        }
        ++fromCatalogue;
        const TableDef& target = fixture.newSchema[static_cast<std::size_t>(table.newSchemaIndex)];
        EXPECT_TRUE(SameNameIgnoringCase(target.name, table.def.name));
        tableInOtherCase += target.name != table.def.name ? 1 : 0;
        for (const auto& column : target.columns) {
            const ColumnDef* same = table.def.FindColumnIgnoringCase(column.name);
            if (same == nullptr && !column.computed)
                ++missing;
            if (same != nullptr && same->name != column.name)
                ++otherCase;
            if (same != nullptr && !column.computed &&
                TypeSql(same->type, same->length, same->precision, same->scale) !=
                    TypeSql(column.type, column.length, column.precision, column.scale))
                ++otherType;
        }
        for (const auto& column : table.def.columns)
            extra += target.FindColumnIgnoringCase(column.name) == nullptr ? 1 : 0;
    }
    EXPECT_GE(fromCatalogue, 389 * 70 / 100);
    EXPECT_LE(fromCatalogue, 389 * 80 / 100);
    EXPECT_GE(ownTables, 5);
    EXPECT_GT(missing, 100);
    EXPECT_GT(extra, 100);
    EXPECT_GT(otherCase, 20);
    EXPECT_GT(otherType, 20);
    EXPECT_GT(tableInOtherCase, 0);
}

TEST_F(TinyFixture, EveryNullableCustomerColumnHoldsNullsAndTextColumnsHoldPersian)
{
    int persianCells = 0;
    for (const auto& table : Get().customer) {
        const auto rows = CustomerRows(table);
        ASSERT_FALSE(rows.empty());
        for (std::size_t c = 0; c < table.def.columns.size(); ++c) {
            const ColumnDef& column = table.def.columns[c];
            bool sawNull = false;
            for (const auto& row : rows) {
                sawNull = sawNull || IsNull(row[c]);
                if (const auto* text = std::get_if<std::string>(&row[c]))
                    persianCells += (column.type == T::NVarChar && text->find("\xD8") != std::string::npos) ? 1 : 0;
            }
            EXPECT_EQ(sawNull, column.nullable) << table.def.name << "." << column.name;
        }
    }
    EXPECT_GT(persianCells, 100);
}

TEST_F(TinyFixture, IdentityValuesAreKeptIncreasingWithGaps)
{
    int tablesWithGaps = 0;
    for (const auto& table : Get().customer) {
        const ColumnDef* identity = table.def.IdentityColumn();
        if (identity == nullptr)
            continue;
        const auto index = static_cast<std::size_t>(identity - table.def.columns.data());
        const auto rows = CustomerRows(table);
        bool contiguousFromOne = std::get<int64_t>(rows[0][index]) == 1;
        for (std::size_t r = 1; r < rows.size(); ++r) {
            const int64_t previous = std::get<int64_t>(rows[r - 1][index]);
            const int64_t current = std::get<int64_t>(rows[r][index]);
            EXPECT_GT(current, previous) << table.def.name;
            contiguousFromOne = contiguousFromOne && current == previous + 1;
        }
        tablesWithGaps += contiguousFromOne ? 0 : 1;
    }
    EXPECT_GT(tablesWithGaps, 200);
}

// Every NOT NULL column of the new schema gets a value from the copy,
// whichever way names in other letter case are matched: the expected rows
// are refused otherwise. The all-NULL image and GUID fillers never meet a
// NOT NULL column.
TEST_F(TinyFixture, TheCopyCanFillEveryTargetTable)
{
    for (const auto match : {ColumnNameMatch::IgnoringCase, ColumnNameMatch::ExactCase}) {
        std::vector<ExpectedTable> expected;
        ASSERT_NO_THROW(expected = ExpectedTargetTables(Get(), match));
        std::size_t copied = 0;
        for (const auto& table : Get().customer)
            copied += table.newSchemaIndex >= 0 ? 1 : 0;
        EXPECT_EQ(expected.size(), copied);
        for (const auto& table : expected)
            for (const auto& row : table.rows)
                EXPECT_EQ(row.size(), table.columns.size());
    }
    for (const auto& table : Get().newSchema) {
        for (const auto& column : table.columns) {
            if (column.nullable || (column.type != T::Image && column.type != T::UniqueIdentifier))
                continue;
            for (const auto& customer : Get().customer) {
                if (SameNameIgnoringCase(customer.def.name, table.name)) {
                    EXPECT_NE(customer.def.FindColumnExact(column.name), nullptr) << table.name << "." << column.name;
                }
            }
        }
    }
}

TEST_F(TinyFixture, TheWholeTargetDatabaseHasEveryTableThoseNotCopiedEmpty)
{
    const auto copied = ExpectedTargetTables(Get(), ColumnNameMatch::IgnoringCase);
    const auto whole = ExpectedTargetDatabase(Get(), ColumnNameMatch::IgnoringCase);
    ASSERT_EQ(whole.size(), 389u);
    std::size_t next = 0;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(whole[i].name, migration::TableCatalogueEntry(i));
        if (next < copied.size() && copied[next].name == whole[i].name) {
            EXPECT_EQ(whole[i].rows, copied[next].rows);
            ++next;
        } else {
            EXPECT_TRUE(whole[i].rows.empty()) << whole[i].name;
        }
    }
    EXPECT_EQ(next, copied.size());
    EXPECT_LT(copied.size(), whole.size());
}

TEST_F(TinyFixture, NamesInOtherCaseChangeTheExpectedRowsByTheMatch)
{
    const auto ignoring = ExpectedTargetTables(Get(), ColumnNameMatch::IgnoringCase);
    const auto exact = ExpectedTargetTables(Get(), ColumnNameMatch::ExactCase);
    ASSERT_EQ(ignoring.size(), exact.size());
    int differing = 0;
    for (std::size_t i = 0; i < ignoring.size(); ++i)
        differing += ignoring[i].rows != exact[i].rows ? 1 : 0;
    EXPECT_GT(differing, 10);
}

TEST(BenchFixture, HoldsAboutAMillionRows)
{
    const Fixture fixture = MakeFixture({1, FixtureSize::Bench(), false});
    const uint64_t rows = TotalCustomerRows(fixture);
    EXPECT_GT(rows, 950'000u);
    EXPECT_LT(rows, 1'050'000u);
}

}  // namespace
