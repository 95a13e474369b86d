// CopyTable against the stand-in through the real client: the statement it
// builds from the server's catalogue, what it sends, and the rows that arrive.
#include "FakeRunWindow.h"
#include "StandinProcess.h"
#include "migration/MigrationSteps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using migration::Lines;
using migration::testing::FakeRunWindow;
using standin::fixture::StandinProcess;

class TableCopyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        components.ADOConnection1.SetConnectionString(server.odbcConnectionString("master"));
        components.ADOConnection1.SetConnected(true);
        Execute({"CREATE DATABASE Vavi", "CREATE DATABASE DerevEvivEdoriv"});
    }

    void Execute(const Lines& lines)
    {
        migration::SetStatementLines(setup, lines);
        setup.ExecuteBatch();
    }

    // Every row of a query, each as its fields' texts joined by '|'.
    std::vector<std::string> Rows(const std::string& query)
    {
        migration::SetStatementLines(setup, {query});
        setup.OpenRows();
        std::vector<std::string> rows;
        for (setup.MoveToFirst(); !setup.AtEnd(); setup.MoveToNext()) {
            std::string row;
            for (std::size_t i = 0; i < setup.FieldCount(); ++i)
                row += (i ? "|" : "") + (setup.Field(i).IsNull() ? "NULL" : setup.Field(i).TextValue());
            rows.push_back(row);
        }
        return rows;
    }

    std::size_t TraceSize() { return server.readTrace().size(); }

    StandinProcess server;
    migration::FormComponents components;
    db::TADOQuery setup{"Setup", components.ADOConnection1};
    FakeRunWindow window;
};

TEST_F(TableCopyTest, CopiesThroughTheTargetsColumns)
{
    Execute({
        "CREATE TABLE Vavi.dbo.Sample (Id int IDENTITY(1,1) NOT NULL, TITLE nvarchar(50) NULL,",
        "  Total money NULL, Created datetime NULL, Extra int NULL)",
        "SET IDENTITY_INSERT Vavi.dbo.Sample ON",
        "INSERT INTO Vavi.dbo.Sample (Id, TITLE, Total, Created, Extra) VALUES",
        "  (5, N'\u0633\u0644\u0627\u0645', 3, '2024-01-02T10:20:30', 9), (9, NULL, NULL, NULL, NULL)",
        "SET IDENTITY_INSERT Vavi.dbo.Sample OFF",
        "CREATE TABLE DerevEvivEdoriv.dbo.Sample (Id int IDENTITY(1,1) NOT NULL, Title nvarchar(50) NOT NULL,",
        "  Total AS (Price * 2), Price money NOT NULL, Created datetime NULL)",
    });

    migration::CopyTable(components, window, "  Sample ", "Vavi", "DerevEvivEdoriv");

    const Lines expected = {
        "Set Identity_Insert DerevEvivEdoriv.dbo.Sample on",
        " Insert Into DerevEvivEdoriv.dbo.Sample(",
        "[Id],[Title],[Price],[Created]",
        ")",
        " Select ",
        "isnull([Id], 0 ),isnull([Title], '' ),0 as [Price],[Created]",
        " From Vavi.dbo.Sample",
        "Set Identity_Insert DerevEvivEdoriv.dbo.Sample off",
    };
    EXPECT_EQ(window.logLines, expected);
    EXPECT_EQ(Rows("select Id, Title, Price, Total, convert(varchar(23), Created, 121) from "
                   "DerevEvivEdoriv.dbo.Sample order by Id"),
              (std::vector<std::string>{"5|\u0633\u0644\u0627\u0645|0.0000|0.0000|2024-01-02 10:20:30.000",
                                        "9||0.0000|0.0000|NULL"}));
    // The copy statement reaches the server as one batch, its lines joined by CR LF.
    const auto trace = server.readTrace();
    std::string sent;
    for (const std::string& line : expected)
        sent += line + "\r\n";
    bool found = false;
    for (const auto& record : trace)
        if (record.kind == "batch" && !record.fields.empty() && record.fields.back() == sent)
            found = true;
    EXPECT_TRUE(found);
}

TEST_F(TableCopyTest, SkipsEmptyEntriesAndTablesTheSourceLacks)
{
    Execute({"CREATE TABLE DerevEvivEdoriv.dbo.City (Code varchar(10) NULL, Name nvarchar(20) NOT NULL)"});
    window.logLines = {"earlier statement"};

    const std::size_t before = TraceSize();
    migration::CopyTable(components, window, "   ", "Vavi", "DerevEvivEdoriv");
    EXPECT_EQ(TraceSize(), before);

    migration::CopyTable(components, window, "City", "Vavi", "DerevEvivEdoriv");
    EXPECT_EQ(TraceSize(), before + 1);  // only the source table check
    EXPECT_EQ(window.logLines, Lines{"earlier statement"});
}

TEST_F(TableCopyTest, TargetWithoutIdentitySendsNoSwitch)
{
    Execute({
        "CREATE TABLE Vavi.dbo.City (Code int NULL, Name nvarchar(20) NULL)",
        "INSERT INTO Vavi.dbo.City VALUES (12, N'Tehran'), (NULL, NULL)",
        "CREATE TABLE DerevEvivEdoriv.dbo.City (Code varchar(10) NULL, Name nvarchar(20) NOT NULL,",
        "  Note ntext NULL)",
    });
    migration::CopyTable(components, window, "City", "Vavi", "DerevEvivEdoriv");
    EXPECT_EQ(window.logLines, (Lines{"", " Insert Into DerevEvivEdoriv.dbo.City(", "[Code],[Name],[Note]", ")",
                                      " Select ", "isnull([Code], 0 ),isnull([Name], '' ),'' as [Note]",
                                      " From Vavi.dbo.City", ""}));
    EXPECT_EQ(Rows("select Code, Name, Note from DerevEvivEdoriv.dbo.City order by Code"),
              (std::vector<std::string>{"0||", "12|Tehran|"}));
}

TEST_F(TableCopyTest, ARefusedCopyEndsWithTheServersErrorAndKeepsTheStatementShown)
{
    Execute({
        "CREATE TABLE Vavi.dbo.Stocks (Id int NULL)",
        "INSERT INTO Vavi.dbo.Stocks VALUES (1)",
        "CREATE TABLE DerevEvivEdoriv.dbo.Stocks (Id int NULL, Guide uniqueidentifier NOT NULL)",
    });
    try {
        migration::CopyTable(components, window, "Stocks", "Vavi", "DerevEvivEdoriv");
        FAIL() << "the copy should have been refused";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("Cannot insert the value NULL into column 'Guide'"),
                  std::string::npos)
            << error.what();
    }
    EXPECT_EQ(window.logLines[5], "isnull([Id], 0 ),Null as [Guide]");
    EXPECT_EQ(Rows("select count(*) from DerevEvivEdoriv.dbo.Stocks"), std::vector<std::string>{"0"});
}

}  // namespace
