// The grids' copy of a column description query, read from the window's own
// statement object against the stand-in.
#include "StandinProcess.h"
#include "app/QueryGridSource.h"
#include "migration/FormComponents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

namespace {

using standin::fixture::StandinProcess;

class QueryGridSourceOnStandin : public ::testing::Test {
protected:
    void SetUp() override
    {
        components.ADOConnection1.SetConnectionString(
            "Provider=SQLOLEDB.1;Persist Security Info=True;User ID=sa;Password=" + server.saPassword() +
            ";Initial Catalog=master;Data Source=127.0.0.1," + std::to_string(server.port()));
        Execute({"create database BeforVaviDB"});
        Execute({"use BeforVaviDB",
                 "create table Customers (Code int identity(1,1), Title nvarchar(50), Total as Code * 2)",
                 "use master"});
    }

    void Execute(std::vector<std::string> lines)
    {
        components.QInsert.SQL.SetLines(std::move(lines));
        components.QInsert.ExecuteBatch();
    }

    void OpenColumns(const std::string& table)
    {
        db::TADOQuery& query = components.QSelFieldDetailSource;
        query.CloseRows();
        query.Parameters.ParameterByName("DBName").SetValue("BeforVaviDB");
        query.Parameters.ParameterByName("TableName").SetValue(table);
        query.OpenRows();
    }

    StandinProcess server;
    migration::FormComponents components;
    app::QueryGridSource source{components.QSelFieldDetailSource};
};

TEST_F(QueryGridSourceOnStandin, ClosedQueryShowsNothing)
{
    source.Reread();
    EXPECT_FALSE(source.IsOpen());
    EXPECT_EQ(source.FieldCount(), 0u);
    EXPECT_EQ(source.RowCount(), 0u);
}

TEST_F(QueryGridSourceOnStandin, EveryDeclaredFieldInOrderAndEveryRow)
{
    OpenColumns("Customers");
    source.Reread();
    ASSERT_TRUE(source.IsOpen());
    ASSERT_EQ(source.FieldCount(), 32u);
    EXPECT_EQ(source.FieldName(0), "name");
    EXPECT_EQ(source.FieldName(1), "id");
    EXPECT_EQ(source.FieldName(2), "xtype");
    EXPECT_EQ(source.FieldName(17), "autoval");
    EXPECT_EQ(source.FieldName(31), "tdscollation");
    ASSERT_EQ(source.RowCount(), 3u);

    std::vector<std::string> names;
    for (std::size_t row = 0; row < source.RowCount(); ++row) {
        names.push_back(source.CellText(row, 0));
        if (source.CellText(row, 0) == "Title")
            EXPECT_EQ(source.CellText(row, 2), "231");
        if (source.CellText(row, 0) == "Code")
            EXPECT_EQ(source.CellText(row, 2), "56");
        // Binary values read as hex digits, never as raw bytes.
        EXPECT_TRUE(std::regex_match(source.CellText(row, 31), std::regex("(0x([0-9A-F]{2})*)?")))
            << source.CellText(row, 31);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Code", "Title", "Total"}));
}

TEST_F(QueryGridSourceOnStandin, ReadingLeavesTheRowSetWhereTheRunFindsIt)
{
    db::TADOQuery& query = components.QSelFieldDetailSource;
    db::TField& name = components.QSelFieldDetailSourceFields.name;

    // Just opened: on the first row.
    OpenColumns("Customers");
    const std::string first = name.TextValue();
    source.Reread();
    EXPECT_FALSE(query.AtEnd());
    EXPECT_EQ(name.TextValue(), first);

    // Walked to the end, as the run leaves the target's columns.
    while (!query.AtEnd())
        query.MoveToNext();
    source.Reread();
    EXPECT_TRUE(query.AtEnd());
}

TEST_F(QueryGridSourceOnStandin, AnAbsentTableShowsTitlesAndNoRows)
{
    OpenColumns("NoSuchTable");
    source.Reread();
    EXPECT_TRUE(source.IsOpen());
    EXPECT_EQ(source.FieldCount(), 32u);
    EXPECT_EQ(source.RowCount(), 0u);
    EXPECT_TRUE(components.QSelFieldDetailSource.AtEnd());
}

}  // namespace
