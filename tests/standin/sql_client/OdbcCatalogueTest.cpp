// The engine through the real client the utility uses: unixODBC with FreeTDS's
// driver against sqlserver-standin. The utility's catalogue batches with their
// parameters bound as 8-bit text, its copy statement, and the conversions and
// errors it meets on the way.
#include <gtest/gtest.h>

#include <ostream>
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

#include "CatalogueQueries.h"
#include "OdbcClient.h"
#include "StandinProcess.h"

namespace standin::test {
namespace {

using fixture::StandinProcess;

// The utility writes :DBName and :TableName; its data-access layer sends them as ODBC markers.
std::string withMarkers(std::string text) {
    for (const char* marker : {"@P1", "@P2"}) {
        auto at = text.find(marker);
        while (at != std::string::npos) {
            text.replace(at, 3, "?");
            at = text.find(marker, at);
        }
    }
    return text;
}

class OdbcCatalogue : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(client.connected()) << client.error() << server.serverLog();
        Result setup = client.run(
            "create database Vavi\n"
            "create database DerevEvivEdoriv\n"
            "create table Vavi.dbo.Sample (Id int identity(1,1) not null, Title nvarchar(50), Total money, "
            "Created datetime, Code varchar(5), Ref uniqueidentifier, Flag bit)\n"
            "create table DerevEvivEdoriv.dbo.Sample (Id int identity(1,1) not null, Title nvarchar(50) not null, "
            "Total as Price * 2, Price money not null, Created datetime, Code varchar(5) not null, "
            "Ref uniqueidentifier not null, Flag bit not null)\n"
            "create table Vavi.dbo.Plain (A int, B nchar(3))\n"
            "insert into Vavi.dbo.Sample (Title, Total, Created, Code, Ref, Flag) values "
            "(N'بهار', 2.5, '2024-03-20 12:30:00', 'x', '6F9619FF-8B86-D011-B42D-00C04FD430C8', 1), "
            "(NULL, NULL, NULL, NULL, NULL, NULL)");
        ASSERT_FALSE(setup.failed) << setup.messages;
    }
    Result columns(const std::string& query, const std::string& db, const std::string& table) {
        return client.run(withMarkers(query), {db, table});
    }

    StandinProcess server;
    Client client{server.odbcConnectionString()};
};

TEST_F(OdbcCatalogue, ColumnRowsCarrySqlServersNamesTypesAndValues) {
    Result r = columns(destinationColumnQuery(), "DerevEvivEdoriv", "Sample");
    ASSERT_FALSE(r.failed) << r.messages;
    EXPECT_EQ(r.names, (std::vector<std::string>{
                           "name", "id", "xtype", "typestat", "xusertype", "length", "xprec", "xscale", "colid",
                           "xoffset", "bitpos", "reserved", "colstat", "cdefault", "domain", "number", "colorder",
                           "autoval", "offset", "collationid", "language", "status", "type", "usertype", "printfmt",
                           "prec", "scale", "iscomputed", "isoutparam", "isnullable", "collation", "tdscollation"}));
    EXPECT_EQ(r.types, (std::vector<SQLSMALLINT>{
                           SQL_WVARCHAR, SQL_INTEGER, SQL_TINYINT, SQL_TINYINT, SQL_SMALLINT, SQL_SMALLINT,
                           SQL_TINYINT, SQL_TINYINT, SQL_SMALLINT, SQL_SMALLINT, SQL_TINYINT, SQL_TINYINT,
                           SQL_SMALLINT, SQL_INTEGER, SQL_INTEGER, SQL_SMALLINT, SQL_SMALLINT, SQL_VARBINARY,
                           SQL_SMALLINT, SQL_INTEGER, SQL_INTEGER, SQL_TINYINT, SQL_TINYINT, SQL_SMALLINT,
                           SQL_VARCHAR, SQL_SMALLINT, SQL_INTEGER, SQL_INTEGER, SQL_INTEGER, SQL_INTEGER,
                           SQL_WVARCHAR, SQL_BINARY}));
    // name, xtype, length, colid, colstat, iscomputed, isnullable, collation, tdscollation (FreeTDS writes
    // binary as lower-case hex)
    Rows picked;
    for (const auto& row : r.rows)
        picked.push_back({row[0], row[2], row[5], row[8], row[12], row[27], row[29], row[30], row[31]});
    EXPECT_EQ(picked, (Rows{
                          {"Id", "56", "4", "1", "1", "0", "0", "NULL", "NULL"},
                          {"Title", "231", "100", "2", "0", "0", "0", "Arabic_CI_AS", "0104d00000"},
                          {"Total", "60", "8", "3", "0", "1", "1", "NULL", "NULL"},
                          {"Price", "60", "8", "4", "0", "0", "0", "NULL", "NULL"},
                          {"Created", "61", "8", "5", "0", "0", "1", "NULL", "NULL"},
                          {"Code", "167", "5", "6", "0", "0", "0", "Arabic_CI_AS", "0104d00000"},
                          {"Ref", "36", "16", "7", "0", "0", "0", "NULL", "NULL"},
                          {"Flag", "104", "1", "8", "0", "0", "0", "NULL", "NULL"},
                      }));
}

TEST_F(OdbcCatalogue, IdentityQueryFindsOnlyTheIdentityColumn) {
    Result with = columns(identityQuery(), "DerevEvivEdoriv", "Sample");
    ASSERT_FALSE(with.failed) << with.messages;
    ASSERT_EQ(with.rows.size(), 1u);
    EXPECT_EQ(with.rows[0][0], "Id");
    Result without = columns(identityQuery(), "Vavi", "Plain");
    EXPECT_FALSE(without.failed) << without.messages;
    EXPECT_TRUE(without.rows.empty());
}

TEST_F(OdbcCatalogue, MissingTableGivesNoRows) {
    for (const auto& query : {sourceColumnQuery(), destinationColumnQuery(), identityQuery(), tableExistenceQuery()}) {
        Result r = columns(query, "Vavi", "Nothing");
        EXPECT_FALSE(r.failed) << r.messages;
        EXPECT_TRUE(r.rows.empty());
    }
}

TEST_F(OdbcCatalogue, NameDifferingOnlyInLetterCaseFindsTheTable) {
    Result r = columns(tableExistenceQuery(), "vavi", "SAMPLE");
    ASSERT_EQ(r.rows.size(), 1u) << r.messages;
    EXPECT_EQ(r.rows[0][0], "Sample");
    EXPECT_EQ(r.rows[0][2], "U ");
    EXPECT_EQ(columns(sourceColumnQuery(), "VAVI", "sample").rows.size(), 7u);
}

TEST_F(OdbcCatalogue, DatabaseExistenceAnswersTrueOrFalse) {
    for (auto [name, expected] : {std::pair{"Vavi", "1"}, {"DerevEvivEdoriv", "1"}, {"Nowhere", "0"}}) {
        Result r = client.run(withMarkers(databaseExistenceQuery()), {name});
        ASSERT_FALSE(r.failed) << r.messages;
        EXPECT_EQ(r.names, std::vector<std::string>{"Result"});
        EXPECT_EQ(r.types, std::vector<SQLSMALLINT>{SQL_BIT});
        EXPECT_EQ(r.rows, (Rows{{expected}})) << name;
    }
}

TEST_F(OdbcCatalogue, UnknownDatabaseFailsWithTheServersMessage) {
    Result r = columns(sourceColumnQuery(), "Nowhere", "Sample");
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.messages, "208 [FreeTDS][SQL Server]Invalid object name 'Nowhere.dbo.syscolumns'.\n");
}

TEST_F(OdbcCatalogue, CopyStatementMovesTheRowsWithTheirConversions) {
    const std::string copy =
        "Set Identity_Insert DerevEvivEdoriv.dbo.Sample on\r\n"
        " Insert Into DerevEvivEdoriv.dbo.Sample(\r\n"
        "[Id],[Title],[Price],[Created],[Code],[Ref],[Flag]\r\n"
        ")\r\n"
        " Select \r\n"
        "isnull([Id], 0 ),isnull([Title], '' ),0 as [Price],[Created],isnull([Code], 0 ),"
        "isnull([Ref], '00000000-0000-0000-0000-000000000000' ),isnull([Flag], 0 )\r\n"
        " From Vavi.dbo.Sample\r\n"
        "Set Identity_Insert DerevEvivEdoriv.dbo.Sample off";
    Result r = client.run(copy);
    ASSERT_FALSE(r.failed) << r.messages;
    Result rows = client.run("select Id, Title, Total, Price, Created, Code, Ref, Flag from DerevEvivEdoriv.dbo.Sample "
                             "order by Id");
    EXPECT_EQ(rows.rows, (Rows{{"1", "بهار", "0.0000", "0.0000", "2024-03-20 12:30:00.000", "x",
                                "6F9619FF-8B86-D011-B42D-00C04FD430C8", "1"},
                               {"2", "", "0.0000", "0.0000", "NULL", "0", "00000000-0000-0000-0000-000000000000", "0"}}));
}

// Every type the column expressions meet, once as a target and once as a source of NULLs.
const char* kAllTypes =
    "(ti tinyint, si smallint, i int, bi bigint, r real, m money, f float, b bit, d decimal(9,2), n numeric(9,2), "
    "sm smallmoney, vc varchar(5), bin binary(4), tx text, ntx ntext, c char(3), nvc nvarchar(5), nc nchar(3), "
    "sdt smalldatetime, dt datetime, img image, g uniqueidentifier)";

TEST_F(OdbcCatalogue, FillersReachEveryTypeAsSqlServerStoresThem) {
    ASSERT_FALSE(client.run(std::string("create table DerevEvivEdoriv.dbo.AllTypes ") + kAllTypes).failed);
    Result insert = client.run(
        "Insert Into DerevEvivEdoriv.dbo.AllTypes(\r\n[ti],[si],[i],[bi],[r],[m],[f],[b],[d],[n],[sm],[vc],[bin],[tx],"
        "[ntx],[c],[nvc],[nc],[sdt],[dt],[img],[g]\r\n)\r\n Select \r\n0 as [ti],0 as [si],0 as [i],0 as [bi],0 as [r],"
        "0 as [m],0 as [f],0 as [b],0 as [d],0 as [n],0 as [sm],0 as [vc],0 as [bin],'' as [tx],'' as [ntx],'' as [c],"
        "'' as [nvc],'' as [nc],1 as [sdt],1 as [dt],Null as [img],Null as [g]\r\n From Vavi.dbo.Plain");
    ASSERT_FALSE(insert.failed) << insert.messages;
    ASSERT_FALSE(client.run("insert into Vavi.dbo.Plain (A) values (1)").failed);
    ASSERT_FALSE(client.run(
        "Insert Into DerevEvivEdoriv.dbo.AllTypes(\r\n[ti],[si],[i],[bi],[r],[m],[f],[b],[d],[n],[sm],[vc],[bin],[tx],"
        "[ntx],[c],[nvc],[nc],[sdt],[dt],[img],[g]\r\n)\r\n Select \r\n0 as [ti],0 as [si],0 as [i],0 as [bi],0 as [r],"
        "0 as [m],0 as [f],0 as [b],0 as [d],0 as [n],0 as [sm],0 as [vc],0 as [bin],'' as [tx],'' as [ntx],'' as [c],"
        "'' as [nvc],'' as [nc],1 as [sdt],1 as [dt],Null as [img],Null as [g]\r\n From Vavi.dbo.Plain").failed);
    Result r = client.run("select * from DerevEvivEdoriv.dbo.AllTypes");
    EXPECT_EQ(r.rows, (Rows{{"0", "0", "0", "0", "0", "0.0000", "0", "0", "0.00", "0.00", "0.0000", "0",
                             "00000000", "", "", "   ", "", "   ", "1900-01-02 00:00:00", "1900-01-02 00:00:00.000",
                             "NULL", "NULL"}}));
}

TEST_F(OdbcCatalogue, NullReplacementsKeepTheColumnsType) {
    ASSERT_FALSE(client.run(std::string("create table Vavi.dbo.AllTypes ") + kAllTypes +
                            "\ninsert into Vavi.dbo.AllTypes (ti) values (NULL)\n"
                            "create table DerevEvivEdoriv.dbo.AllTypes " + kAllTypes)
                     .failed);
    Result insert = client.run(
        "Insert Into DerevEvivEdoriv.dbo.AllTypes(\r\n[ti],[si],[i],[bi],[r],[m],[f],[b],[d],[n],[sm],[vc],[bin],[tx],"
        "[ntx],[c],[nvc],[nc],[sdt],[dt],[img],[g]\r\n)\r\n Select \r\nisnull([ti], 0 ),isnull([si], 0 ),"
        "isnull([i], 0 ),[bi],isnull([r], 0 ),isnull([m], 0 ),isnull([f], 0 ),isnull([b], 0 ),isnull([d], 0 ),"
        "isnull([n], 0 ),isnull([sm], 0 ),isnull([vc], 0 ),isnull([bin], 0 ),isnull([tx], '' ),isnull([ntx], '' ),"
        "isnull([c], '' ),isnull([nvc], '' ),isnull([nc], '' ),[sdt],[dt],[img],"
        "isnull([g], '00000000-0000-0000-0000-000000000000' )\r\n From Vavi.dbo.AllTypes");
    ASSERT_FALSE(insert.failed) << insert.messages;
    Result r = client.run("select * from DerevEvivEdoriv.dbo.AllTypes");
    EXPECT_EQ(r.rows, (Rows{{"0", "0", "0", "NULL", "0", "0.0000", "0", "0", "0.00", "0.00", "0.0000", "0",
                             "00000000", "", "", "   ", "", "   ", "NULL", "NULL", "NULL",
                             "00000000-0000-0000-0000-000000000000"}}));
}

struct ErrorCase {
    const char* batch;
    const char* messages;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.batch; }

class OdbcErrors : public OdbcCatalogue, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(OdbcErrors, ArriveWithNumberAndText) {
    Result r = client.run(GetParam().batch);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.messages, GetParam().messages);
}

INSTANTIATE_TEST_SUITE_P(
    Copy, OdbcErrors,
    ::testing::Values(
        ErrorCase{"insert into DerevEvivEdoriv.dbo.Sample (Title, Price, Code, Ref, Flag) select Title, 0, 'a', "
                  "newid(), 1 from Vavi.dbo.Sample",
                  "515 [FreeTDS][SQL Server]Cannot insert the value NULL into column 'Title', table "
                  "'DerevEvivEdoriv.dbo.Sample'; column does not allow nulls. INSERT fails.\n"
                  "3621 [FreeTDS][SQL Server]The statement has been terminated.\n"},
        ErrorCase{"insert into DerevEvivEdoriv.dbo.Sample (Id, Title, Price, Code, Ref, Flag) values (1, 'a', 0, 'a', "
                  "newid(), 1)",
                  "544 [FreeTDS][SQL Server]Cannot insert explicit value for identity column in table 'Sample' when "
                  "IDENTITY_INSERT is set to OFF.\n"},
        ErrorCase{"insert into DerevEvivEdoriv.dbo.Sample (Title, Price, Code, Ref, Flag) select isnull(Title, ''), 0, "
                  "isnull(Code, 0), isnull(Code, ''), 1 from Vavi.dbo.Sample",
                  "8169 [FreeTDS][SQL Server]Conversion failed when converting from a character string to "
                  "uniqueidentifier.\n"},
        ErrorCase{"insert into DerevEvivEdoriv.dbo.Sample (Title, Price, Code, Ref, Flag) values ('a', 'abc', 'a', "
                  "newid(), 1)",
                  "235 [FreeTDS][SQL Server]Cannot convert a char value to money. The char value has incorrect "
                  "syntax.\n"},
        ErrorCase{"insert into DerevEvivEdoriv.dbo.Sample (Title, Total) values ('a', 1)",
                  "271 [FreeTDS][SQL Server]The column \"Total\" cannot be modified because it is either a computed "
                  "column or is the result of a UNION operator.\n"},
        ErrorCase{"insert into DerevEvivEdoriv.dbo.Sample (Title, Price, Code, Ref, Flag) values ('a', 0, 'abcdef', "
                  "newid(), 1)",
                  "8152 [FreeTDS][SQL Server]String or binary data would be truncated.\n"
                  "3621 [FreeTDS][SQL Server]The statement has been terminated.\n"},
        ErrorCase{"select nothing from Vavi.dbo.Sample", "207 [FreeTDS][SQL Server]Invalid column name 'nothing'.\n"},
        ErrorCase{"select * from Vavi.dbo.Nothing", "208 [FreeTDS][SQL Server]Invalid object name 'Vavi.dbo.Nothing'.\n"},
        ErrorCase{"insert into Vavi.dbo.Plain values (1)",
                  "213 [FreeTDS][SQL Server]Column name or number of supplied values does not match table "
                  "definition.\n"},
        ErrorCase{"select * from", "156 [FreeTDS][SQL Server]Incorrect syntax near the keyword 'from'.\n"},
        ErrorCase{"select cast('x' as int)",
                  "245 [FreeTDS][SQL Server]Conversion failed when converting the varchar value 'x' to data type "
                  "int.\n"},
        ErrorCase{"select cast('x' as datetime)",
                  "241 [FreeTDS][SQL Server]Conversion failed when converting date and/or time from character "
                  "string.\n"},
        ErrorCase{"select cast('' as decimal(5,2))",
                  "8114 [FreeTDS][SQL Server]Error converting data type varchar to numeric.\n"}));

}  // namespace
}  // namespace standin::test
