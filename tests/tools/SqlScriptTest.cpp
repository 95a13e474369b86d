#include "tools/SqlScript.h"

#include <gtest/gtest.h>

namespace {

using namespace fixtures;
using T = ColumnType;

ColumnDef Col(const std::string& name, ColumnType type, int length = 0, bool nullable = true)
{
    ColumnDef column;
    column.name = name;
    column.type = type;
    column.length = length;
    column.nullable = nullable;
    return column;
}

TEST(SqlScript, LiteralsOfEveryKind)
{
    ColumnDef dec = Col("D", T::Decimal);
    dec.precision = 9;
    dec.scale = 2;
    GuidValue guid;
    guid.bytes[15] = 0xAB;
    struct Case {
        ColumnDef column;
        Value value;
        const char* literal;
    };
    const Case cases[] = {
        {Col("A", T::Int), NullValue{}, "NULL"},
        {Col("A", T::Int), int64_t{-12}, "-12"},
        {Col("A", T::Bit), int64_t{1}, "1"},
        {Col("A", T::Float), -3.5, "-3.5"},
        {Col("A", T::Money), DecimalValue{123400, 4}, "12.3400"},
        {dec, DecimalValue{-5, 2}, "-0.05"},
        {Col("A", T::VarChar, 20), std::string("O'Neil"), "'O''Neil'"},
        {Col("A", T::Text), std::string(""), "''"},
        {Col("A", T::NVarChar, 20), std::string("علی"), "N'علی'"},
        {Col("A", T::NChar, 5), std::string("a'b"), "N'a''b'"},
        {Col("A", T::NText), std::string("x"), "N'x'"},
        {Col("A", T::DateTime), DateTimeValue{2020, 3, 20, 10, 20, 30, 120}, "'2020-03-20 10:20:30.120'"},
        {Col("A", T::Binary, 2), BytesValue{{0x0a, 0xff}}, "0x0AFF"},
        {Col("A", T::Image), BytesValue{{}}, "0x"},
        {Col("A", T::UniqueIdentifier), guid, "'00000000-0000-0000-0000-0000000000AB'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Literal(c.column, c.value), c.literal) << c.column.name;
}

TEST(SqlScript, CreateTableWithIdentityComputedDefaultsAndNullability)
{
    ColumnDef id = Col("Id", T::Int, 0, false);
    id.identity = true;
    ColumnDef total = Col("Total", T::Money);
    total.computed = ComputedExpression{ComputedExpression::Op::Multiply, "Qty", "Fi"};
    ColumnDef qty = Col("Qty", T::Int, 0, false);
    ColumnDef fi = Col("Fi", T::Money, 0, false);
    fi.defaultLiteral = "0";
    ColumnDef full = Col("FullName", T::NVarChar, 131);
    full.computed = ComputedExpression{ComputedExpression::Op::ConcatWithBlank, "FirstName", "LastName"};
    const TableDef table{"FactorBYS", {id, qty, fi, total, Col("Title", T::NVarChar, 50), full}};
    EXPECT_EQ(CreateTableSql(table),
              "CREATE TABLE [FactorBYS] (\n"
              "  [Id] int IDENTITY(1,1) NOT NULL PRIMARY KEY,\n"
              "  [Qty] int NOT NULL,\n"
              "  [Fi] money NOT NULL DEFAULT 0,\n"
              "  [Total] AS [Qty] * [Fi],\n"
              "  [Title] nvarchar(50) NULL,\n"
              "  [FullName] AS [FirstName] + N' ' + [LastName]\n"
              ")");
}

TEST(SqlScript, DatabaseStatements)
{
    EXPECT_EQ(DropDatabaseIfExistsSql("Vavi"),
              "IF EXISTS (SELECT name FROM master.dbo.sysdatabases WHERE name = 'Vavi')\n  DROP DATABASE Vavi");
    EXPECT_EQ(CreateDatabaseSql("Vavi", "/tmp/f/"),
              "CREATE DATABASE Vavi\n"
              "ON ( NAME = Vavi_Data, FILENAME = '/tmp/f/Vavi_Data.MDF' )\n"
              "LOG ON ( NAME = Vavi_log, FILENAME = '/tmp/f/Vavi_Log.LDF' )\n"
              "COLLATE Arabic_CI_AS");
    EXPECT_EQ(BackupDatabaseSql("Vavi", "/tmp/f/Vavi.bqz"), "BACKUP DATABASE Vavi TO DISK = '/tmp/f/Vavi.bqz' WITH INIT");
}

TEST(SqlScript, InsertBatchesCarryEveryRowOnceWithIdentityInsertAroundEach)
{
    ColumnDef id = Col("Id", T::Int, 0, false);
    id.identity = true;
    CustomerTable table;
    table.def = TableDef{"Peopels", {id, Col("Name", T::NVarChar, 20)}};
    table.rowCount = 5;
    table.rowSeed = 99;
    std::vector<std::string> batches;
    ForEachInsertBatch(table, 2, [&](const std::string& batch) { batches.push_back(batch); });
    ASSERT_EQ(batches.size(), 3u);
    for (std::size_t b = 0; b < batches.size(); ++b) {
        std::string expected = "SET IDENTITY_INSERT [Peopels] ON;\nINSERT INTO [Peopels] ([Id],[Name]) VALUES\n";
        const uint64_t end = std::min<uint64_t>(5, 2 * b + 2);
        for (uint64_t r = 2 * b; r < end; ++r) {
            const Row row = CustomerRow(table, r);
            expected += "(" + Literal(table.def.columns[0], row[0]) + "," + Literal(table.def.columns[1], row[1]) +
                        (r + 1 < end ? "),\n" : ");\n");
        }
        expected += "SET IDENTITY_INSERT [Peopels] OFF;\n";
        EXPECT_EQ(batches[b], expected);
    }
}

TEST(SqlScript, InsertBatchesWithoutIdentityHaveNoSwitch)
{
    CustomerTable table;
    table.def = TableDef{"Pub_Setup", {Col("SettingKey", T::VarChar, 20, false)}};
    table.rowCount = 1;
    std::vector<std::string> batches;
    ForEachInsertBatch(table, 500, [&](const std::string& batch) { batches.push_back(batch); });
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].rfind("INSERT INTO [Pub_Setup] ([SettingKey]) VALUES\n('", 0), 0u) << batches[0];
    EXPECT_EQ(batches[0].find("IDENTITY_INSERT"), std::string::npos);
}

}  // namespace
