// The utility's catalogue batches, sent as the driver sends them
// (sp_executesql with @P1, @P2), and the syscolumns rows they return.
#include <gtest/gtest.h>

#include "CatalogueQueries.h"
#include "EngineHarness.h"

namespace standin::test {
namespace {

const char* kTwoParams = "@P1 nvarchar(4000),@P2 nvarchar(4000)";

class Catalogue : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(h.run("create database Vavi;"
                        "create table Vavi.dbo.Sample (Id int identity(1,1) not null, Title nvarchar(50) null,"
                        " Total as Price * 2, Price money, Created datetime, Code char(3) not null,"
                        " Amount decimal(12,2), G uniqueidentifier, Note varchar(max), Img image);"
                        "create table Vavi.dbo.Plain (A int, B ntext)")
                      .firstError(),
                  "");
    }
    Recorded columns(const std::string& query, const std::string& db, const std::string& table) {
        return h.runParameterized(query, kTwoParams, {db, table});
    }
    EngineHarness h;
};

const char* kColumnHeader =
    "columns name:nvarchar(128), id:int, xtype:tinyint, typestat:tinyint, xusertype:smallint, length:smallint, "
    "xprec:tinyint, xscale:tinyint, colid:smallint, xoffset:smallint, bitpos:tinyint, reserved:tinyint, "
    "colstat:smallint, cdefault:int, domain:int, number:smallint, colorder:smallint, autoval:varbinary(8000), "
    "offset:smallint, collationid:int, language:int, status:tinyint, type:tinyint, usertype:smallint, "
    "printfmt:varchar(255), prec:smallint, scale:int, iscomputed:int, isoutparam:int, isnullable:int, "
    "collation:nvarchar(128), tdscollation:binary(5)";

// The row without the object id (column 2), which is the server's own choice.
std::vector<std::string> withoutId(const std::vector<std::string>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) {
        auto first = r.find('|');
        auto second = r.find('|', first + 1);
        out.push_back(r.substr(0, first) + r.substr(second));
    }
    return out;
}

TEST_F(Catalogue, ColumnRowsInColidOrderWithSqlServersValues) {
    Recorded r = columns(sourceColumnQuery(), "Vavi", "Sample");
    ASSERT_EQ(r.firstError(), "");
    EXPECT_EQ(r.events.front(), kColumnHeader);
    EXPECT_EQ(withoutId(r.rows()),
              (std::vector<std::string>{
                  // identity: colstat 1, status 0x80, not nullable
                  "Id|56|0|56|4|10|0|1|0|0|0|1|0|0|0|1|NULL|0|NULL|0|128|56|7|NULL|10|0|0|0|0|NULL|NULL",
                  // nvarchar(50): 100 bytes, collation and its TDS form
                  "Title|231|0|231|100|0|0|2|0|0|0|0|0|0|0|2|NULL|0|13632513|0|8|39|0|NULL|50|NULL|0|0|1|"
                  "Arabic_CI_AS|0x0104D00000",
                  // computed: iscomputed 1, the type of its expression
                  "Total|60|0|60|8|19|4|3|0|0|0|0|0|0|0|3|NULL|0|NULL|0|8|110|11|NULL|19|4|1|0|1|NULL|NULL",
                  "Price|60|0|60|8|19|4|4|0|0|0|0|0|0|0|4|NULL|0|NULL|0|8|110|11|NULL|19|4|0|0|1|NULL|NULL",
                  "Created|61|0|61|8|23|3|5|0|0|0|0|0|0|0|5|NULL|0|NULL|0|8|111|12|NULL|23|3|0|0|1|NULL|NULL",
                  "Code|175|0|175|3|0|0|6|0|0|0|0|0|0|0|6|NULL|0|13632513|0|0|47|1|NULL|3|NULL|0|0|0|"
                  "Arabic_CI_AS|0x0104D00000",
                  "Amount|106|0|106|9|12|2|7|0|0|0|0|0|0|0|7|NULL|0|NULL|0|8|106|24|NULL|12|2|0|0|1|NULL|NULL",
                  "G|36|0|36|16|0|0|8|0|0|0|0|0|0|0|8|NULL|0|NULL|0|8|37|0|NULL|36|NULL|0|0|1|NULL|NULL",
                  "Note|167|0|167|-1|0|0|9|0|0|0|0|0|0|0|9|NULL|0|13632513|0|8|39|2|NULL|-1|NULL|0|0|1|"
                  "Arabic_CI_AS|0x0104D00000",
                  "Img|34|0|34|16|0|0|10|0|0|0|0|0|0|0|10|NULL|0|NULL|0|8|34|20|NULL|2147483647|NULL|0|0|1|NULL|"
                  "NULL",
              }));
    EXPECT_EQ(r.events.back(), "doneinproc 10");
}

TEST_F(Catalogue, IdsMatchSysobjects) {
    Recorded objects = h.run("select id from Vavi.dbo.sysobjects where name = 'Sample'");
    Recorded cols = h.run("select distinct id from Vavi.dbo.syscolumns where colid = 1 and name = 'Id'");
    ASSERT_EQ(objects.rows().size(), 1u);
    EXPECT_EQ(objects.rows(), cols.rows());
}

TEST_F(Catalogue, ObjectIdsStayUniqueInADatabaseOfManyTables) {
    // More tables than ids spaced a million apart fit below the largest int.
    std::string script = "create database Many;";
    for (int i = 0; i < 2200; ++i)
        script += "create table Many.dbo.T" + std::to_string(i) + " (A int);";
    ASSERT_EQ(h.run(script).firstError(), "");
    Recorded ids = h.run("select count(distinct id), count(*), min(id) from Many.dbo.sysobjects where xtype = 'U'");
    EXPECT_EQ(ids.rows(), std::vector<std::string>({"2200|2200|246575003"}));
    Recorded columns = h.run("select count(*) from Many.dbo.syscolumns where id in (select id from "
                             "Many.dbo.sysobjects where xtype = 'U')");
    EXPECT_EQ(columns.rows(), std::vector<std::string>({"2200"}));
}

TEST_F(Catalogue, DestinationVariantReturnsTheSameRows) {
    EXPECT_EQ(columns(destinationColumnQuery(), "Vavi", "Sample").rows(),
              columns(sourceColumnQuery(), "Vavi", "Sample").rows());
}

TEST_F(Catalogue, NameDifferingInLetterCaseFindsTheTable) {
    EXPECT_EQ(columns(sourceColumnQuery(), "vavi", "SAMPLE").rows().size(), 10u);
    EXPECT_EQ(columns(tableExistenceQuery(), "Vavi", "sample").rows().size(), 1u);
}

TEST_F(Catalogue, MissingTableGivesNoRowsAndNoError) {
    for (const auto& query : {sourceColumnQuery(), identityQuery(), tableExistenceQuery()}) {
        Recorded r = columns(query, "Vavi", "Nope");
        EXPECT_EQ(r.firstError(), "");
        EXPECT_TRUE(r.rows().empty());
    }
}

TEST_F(Catalogue, IdentityQueryReturnsOnlyTheIdentityColumn) {
    EXPECT_EQ(columns(identityQuery(), "Vavi", "Sample").rows().size(), 1u);
    EXPECT_EQ(columns(identityQuery(), "Vavi", "Sample").rows()[0].substr(0, 3), "Id|");
    EXPECT_TRUE(columns(identityQuery(), "Vavi", "Plain").rows().empty());
}

TEST_F(Catalogue, TableExistenceSeesOnlyUserTables) {
    Recorded r = columns(tableExistenceQuery(), " Vavi ", " Sample ");
    ASSERT_EQ(r.rows().size(), 1u);
    EXPECT_EQ(r.rows()[0].substr(0, 7), "Sample|");
    EXPECT_NE(r.rows()[0].find("|U |1|"), std::string::npos);
    EXPECT_TRUE(columns(tableExistenceQuery(), "Vavi", "syscolumns").rows().empty());
}

TEST_F(Catalogue, MissingDatabaseFailsTheAssembledStatement) {
    Recorded r = columns(sourceColumnQuery(), "Nodb", "Sample");
    EXPECT_EQ(r.errors(), std::vector<std::string>{"error 208/1/16 Invalid object name 'Nodb.dbo.syscolumns'."});
}

TEST_F(Catalogue, DatabaseExistence) {
    for (auto [name, expected] : {std::pair{"Vavi", "1"}, {" vavi ", "1"}, {"master", "1"}, {"Nodb", "0"}}) {
        Recorded r = h.runParameterized(databaseExistenceQuery(), "@P1 nvarchar(4000)", {name});
        EXPECT_EQ(r.events, (std::vector<std::string>{"columns Result:bit", std::string("row ") + expected,
                                                      "doneinproc 1"}))
            << name;
    }
}

TEST_F(Catalogue, DroppedTableLeavesTheCatalogue) {
    ASSERT_EQ(h.run("drop table Vavi.dbo.Sample").firstError(), "");
    EXPECT_TRUE(columns(sourceColumnQuery(), "Vavi", "Sample").rows().empty());
    EXPECT_EQ(h.run("drop table Vavi.dbo.Sample").firstError(),
              "error 3701/5/11 Cannot drop the table 'Vavi.dbo.Sample', because it does not exist or you do not "
              "have permission.");
}

TEST_F(Catalogue, MasterListsItsDatabases) {
    Recorded r = h.run("select name, dbid from master.dbo.sysdatabases order by dbid");
    EXPECT_EQ(r.rows(), (std::vector<std::string>{"master|1", "Vavi|5"}));
}

}  // namespace
}  // namespace standin::test
