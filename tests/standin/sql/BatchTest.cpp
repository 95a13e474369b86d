// Batches as SQL Server runs them: which statements run, what each error
// ends (the statement, the batch, or the EXEC text), and the exact messages.
#include <gtest/gtest.h>

#include <ostream>

#include "EngineHarness.h"

namespace standin::test {
namespace {

const char* kSetup =
    "create database Shop;"
    "create table Shop.dbo.Customer (Id int identity(1,1) not null, Name nvarchar(10) not null,"
    " Age as Id + 1, Code char(2) null);"
    "create table Shop.dbo.Plain (A int not null, B varchar(3));"
    "insert into Shop.dbo.Customer (Name) values ('a'), ('b')";

struct BatchCase {
    const char* name;
    const char* batch;
    std::vector<std::string> events;
};

void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.name; }

class Batch : public ::testing::TestWithParam<BatchCase> {};

TEST_P(Batch, SendsWhatSqlServerSends) {
    const BatchCase& c = GetParam();
    EngineHarness h;
    ASSERT_EQ(h.run(kSetup).firstError(), "");
    Recorded r = h.run(c.batch);
    EXPECT_EQ(r.events, c.events);
}

const std::string kTerminated = "info 3621/0/10 The statement has been terminated.";

INSTANTIATE_TEST_SUITE_P(
    Errors, Batch,
    ::testing::Values(
        BatchCase{"MissingTableEndsTheBatch", "select 1 as a\nselect * from dbo.nosuch\nselect 2 as b",
                  {"columns a:int", "row 1", "done 1", "error 208/1/16 Invalid object name 'dbo.nosuch'.",
                   "done error"}},
        BatchCase{"MissingColumn", "select nosuch from Shop..Customer",
                  {"error 207/1/16 Invalid column name 'nosuch'.", "done error"}},
        BatchCase{"SyntaxErrorRunsNothing", "select 1 as a\nselect * from Shop..Customer where",
                  {"error 156/1/15 Incorrect syntax near the keyword 'where'.", "done error"}},
        BatchCase{"SyntaxNearToken", "select 1 as a\nselect (1",
                  {"error 102/1/15 Incorrect syntax near '1'.", "done error"}},
        BatchCase{"NullIntoNotNullEndsOnlyTheStatement",
                  "insert into Shop.dbo.Customer (Name) values (NULL)\nselect count(*) as n from Shop..Customer",
                  {"error 515/2/16 Cannot insert the value NULL into column 'Name', table 'Shop.dbo.Customer'; "
                   "column does not allow nulls. INSERT fails.",
                   kTerminated, "done error", "columns n:int", "row 2", "done 1"}},
        BatchCase{"OmittedNotNullColumn", "insert into Shop.dbo.Plain (B) values ('x')",
                  {"error 515/2/16 Cannot insert the value NULL into column 'A', table 'Shop.dbo.Plain'; column "
                   "does not allow nulls. INSERT fails.",
                   kTerminated, "done error"}},
        BatchCase{"UpdateToNull", "update Shop.dbo.Plain set A = NULL\nupdate Shop..Customer set Name = NULL",
                  {"done 0",
                   "error 515/2/16 Cannot insert the value NULL into column 'Name', table 'Shop.dbo.Customer'; "
                   "column does not allow nulls. UPDATE fails.",
                   kTerminated, "done error"}},
        BatchCase{"ComputedColumn", "insert into Shop.dbo.Customer (Name, Age) values ('x', 1)",
                  {"error 271/1/16 The column \"Age\" cannot be modified because it is either a computed column or "
                   "is the result of a UNION operator.",
                   "done error"}},
        BatchCase{"ColumnCountWithoutList", "insert into Shop.dbo.Plain values (1)",
                  {"error 213/1/16 Column name or number of supplied values does not match table definition.",
                   "done error"}},
        BatchCase{"ConversionEndsTheBatchWithoutInfo",
                  "insert into Shop.dbo.Plain (A) values ('abc')\nselect 1 as a",
                  {"error 245/1/16 Conversion failed when converting the varchar value 'abc' to data type int.",
                   "done error"}},
        BatchCase{"TruncationEndsTheStatement",
                  "insert into Shop.dbo.Plain (A, B) values (1, 'abcd')\nselect count(*) as n from Shop..Plain",
                  {"error 8152/14/16 String or binary data would be truncated.", kTerminated, "done error",
                   "columns n:int", "row 0", "done 1"}},
        BatchCase{"FailedInsertSelectLeavesNoRow",
                  "insert into Shop.dbo.Plain (A, B) select Id, case when Id = 2 then 'long!' else 'ok' end "
                  "from Shop..Customer\nselect count(*) as n from Shop..Plain",
                  {"error 8152/14/16 String or binary data would be truncated.", kTerminated, "done error",
                   "columns n:int", "row 0", "done 1"}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Language, Batch,
    ::testing::Values(
        BatchCase{"CommentsAndQuotedNames",
                  "/* a /* nested */ comment */ select [Name] as [x]]y], \"Id\" -- tail\n from Shop.dbo.[Customer] "
                  "where Id = 1",
                  {"columns x]y:nvarchar(10), Id:int", "row a|1", "done 1"}},
        BatchCase{"SemicolonsAndCase", "SELECT name FROM shop..CUSTOMER WHERE NAME = 'B';;",
                  {"columns Name:nvarchar(10)", "row b", "done 1"}},
        BatchCase{"VariablesKeepTheirLength",
                  "declare @s nvarchar(3), @n int = 5\nset @s = N'abcdef'\nselect @s as s, @n + 1 as n",
                  {"columns s:nvarchar(3), n:int", "row abc|6", "done 1"}},
        BatchCase{"ConcatenationWithNull", "declare @v varchar(10)\nselect 'a' + @v as x, 'a' + 'b' as y",
                  {"columns x:varchar(11), y:varchar(2)", "row NULL|ab", "done 1"}},
        BatchCase{"IfExistsElse",
                  "if exists (select * from Shop..Customer where Name = 'a') select 1 as yes else select 0 as no\n"
                  "if not exists (select 1 from Shop..Customer where Name like 'z%') begin select 'none' as r end",
                  {"columns yes:int", "row 1", "done 1", "columns r:varchar(4)", "row none", "done 1"}},
        BatchCase{"DynamicSqlSharesTheSession",
                  "declare @q nvarchar(100) = N'select count(*) as n from Shop.dbo.Customer'\nexec(@q)\n"
                  "exec (N'select 1 as one')",
                  {"columns n:int", "row 2", "doneinproc 1", "columns one:int", "row 1", "doneinproc 1"}},
        BatchCase{"ErrorInsideExecEndsOnlyTheExec", "exec('select * from nosuch')\nselect 1 as after",
                  {"error 208/1/16 Invalid object name 'nosuch'.", "doneinproc error", "columns after:int",
                   "row 1", "done 1"}},
        BatchCase{"ConversionInsideExecEndsTheBatch", "exec('select cast(''x'' as int)')\nselect 1 as after",
                  {"columns :int",
                   "error 245/1/16 Conversion failed when converting the varchar value 'x' to data type int.",
                   "doneinproc error"}},
        BatchCase{"QueryFeatures",
                  "select top 2 Id, Name from Shop..Customer where Id in (1, 2, 3) and Name is not null "
                  "and Code is null order by Id desc",
                  {"columns Id:int, Name:nvarchar(10)", "row 2|b", "row 1|a", "done 2"}},
        BatchCase{"Aggregates",
                  "select count(*) as c, count_big(*) as cb, min(Name) as mn, max(Id) as mx, sum(Id) as s "
                  "from Shop..Customer",
                  {"columns c:int, cb:bigint, mn:nvarchar(10), mx:int, s:int", "row 2|2|a|2|3", "done 1"}},
        BatchCase{"GroupByHaving",
                  "insert into Shop..Customer (Name) values ('a')\n"
                  "select Name, count(*) as n from Shop..Customer group by Name having count(*) > 1",
                  {"done 1", "columns Name:nvarchar(10), n:int", "row a|2", "done 1"}},
        BatchCase{"Union",
                  "select Name, 1 as k from Shop..Customer union all select N'zz', 2.5 union select 'a', 1 "
                  "order by k desc, Name",
                  {"columns Name:nvarchar(10), k:numeric(11,1)", "row zz|2.5", "row a|1.0", "row b|1.0", "done 3"}},
        BatchCase{"UnionNeedsEqualColumnCounts", "select 1 union select 1, 2",
                  {"error 205/1/16 All queries combined using a UNION, INTERSECT or EXCEPT operator must have an "
                   "equal number of expressions in their target lists.",
                   "done error"}},
        BatchCase{"InsertSelectUnion",
                  "insert into Shop.dbo.Plain (A, B) select 1, 'x' union all select 2, NULL\n"
                  "select A, B from Shop..Plain order by A",
                  {"done 2", "columns A:int, B:varchar(3)", "row 1|x", "row 2|NULL", "done 2"}},
        BatchCase{"InSubqueryAcrossDatabases",
                  "select Name from Shop.dbo.Customer where Id in (select Id from Shop..Customer where Name = 'B')",
                  {"columns Name:nvarchar(10)", "row b", "done 1"}},
        BatchCase{"RowcountAndSpid",
                  "update Shop..Customer set Code = 'x' where Id > 0\nselect @@rowcount as r, "
                  "case when @@spid >= 51 then 1 else 0 end as s",
                  {"done 2", "columns r:int, s:int", "row 2|1", "done 1"}},
        BatchCase{"DeleteAndUpdate",
                  "update Shop..Customer set Name = Name + '!' where Id = 1\ndelete from Shop..Customer where Id = 2\n"
                  "select Id, Name, Age from Shop..Customer",
                  {"done 1", "done 1", "columns Id:int, Name:nvarchar(10), Age:int", "row 1|a!|2", "done 1"}},
        BatchCase{"DbId", "select db_id('Shop') as a, db_id('nosuch') as b, db_id('master') as c",
                  {"columns a:smallint, b:smallint, c:smallint", "row 5|NULL|1", "done 1"}},
        BatchCase{"SessionOptionsAreAccepted",
                  "set ansi_nulls on\nset textsize 2147483647\nset transaction isolation level read committed\n"
                  "set dateformat mdy select 1 as a",
                  {"columns a:int", "row 1", "done 1"}},
        BatchCase{"ExecuteSqlInABatch",
                  "exec sp_executesql N'select @P1 as p1, @P2 + 1 as p2', N'@P1 varchar(3),@P2 int', 'abcd', 41",
                  {"columns p1:varchar(3), p2:int", "row abc|42", "doneinproc 1"}},
        BatchCase{"UnknownProcedure", "exec sp_nosuch 1",
                  {"error 2812/62/16 Could not find stored procedure 'sp_nosuch'.", "done error"}},
        BatchCase{"DefaultsFillOmittedColumns",
                  "create table Shop.dbo.D (a int, b varchar(5) default 'x', c datetime default '20200102', "
                  "d money not null default 1.5, e int default -1)\n"
                  "insert into Shop.dbo.D (a) values (1)\ninsert into Shop.dbo.D default values\n"
                  "select * from Shop.dbo.D",
                  {"done 1", "done 1", "columns a:int, b:varchar(5), c:datetime, d:money, e:int",
                   "row 1|x|2020-01-02 00:00:00.000|1.5000|-1", "row NULL|x|2020-01-02 00:00:00.000|1.5000|-1",
                   "done 2"}},
        BatchCase{"DefaultsEvaluatedForEachRow",
                  "create table Shop.dbo.E (a int, c datetime default getdate(), g uniqueidentifier default newid())\n"
                  "insert into Shop.dbo.E (a) values (1), (2)\n"
                  "select count(c) as dated, count(distinct g) as ids from Shop.dbo.E",
                  {"done 2", "columns dated:int, ids:int", "row 2|2", "done 1"}},
        BatchCase{"ScriptedTableAsSqlServerWritesIt",
                  "SET ANSI_NULLS ON\nSET QUOTED_IDENTIFIER ON\n"
                  "IF OBJECT_ID('Shop.dbo.Item') IS NOT NULL DROP TABLE Shop.dbo.Item\n"
                  "CREATE TABLE [Shop].[dbo].[Item](\n\t[Id] [int] IDENTITY(1,1) NOT NULL,\n"
                  "\t[Title] [nvarchar](50) NULL,\n\t[Price] [decimal](18, 2) NOT NULL,\n"
                  " CONSTRAINT [PK_Item] PRIMARY KEY CLUSTERED \n(\n\t[Id] ASC\n)WITH (PAD_INDEX = OFF, "
                  "STATISTICS_NORECOMPUTE = OFF, IGNORE_DUP_KEY = OFF) ON [PRIMARY]\n) ON [PRIMARY] "
                  "TEXTIMAGE_ON [PRIMARY]\n"
                  "SET IDENTITY_INSERT [Shop].[dbo].[Item] ON \n"
                  "INSERT [Shop].[dbo].[Item] ([Id], [Title], [Price]) VALUES (7, N'x', CAST(1.50 AS Decimal(18, 2)))\n"
                  "SET IDENTITY_INSERT [Shop].[dbo].[Item] OFF\n"
                  "select * from Shop.dbo.Item",
                  {"done 1", "columns Id:int, Title:nvarchar(50), Price:decimal(18,2)", "row 7|x|1.50", "done 1"}},
        BatchCase{"PrimaryKeyRefusesADuplicate",
                  "create table Shop.dbo.K (a int primary key, b int)\ninsert into Shop.dbo.K values (1, 1)\n"
                  "insert into Shop.dbo.K values (1, 2)\nselect count(*) as n from Shop.dbo.K",
                  {"done 1", "error 2627/1/14 Violation of PRIMARY KEY constraint 'PK_K'. Cannot insert duplicate key "
                   "in object 'dbo.K'.",
                   kTerminated, "done error", "columns n:int", "row 1", "done 1"}},
        BatchCase{"BatchBeginningWithANameCallsAProcedure", "selec 1",
                  {"error 2812/62/16 Could not find stored procedure 'selec'.", "done error"}},
        BatchCase{"RollbackUndoesTheTransaction",
                  "begin tran\ninsert into Shop.dbo.Plain (A) values (1)\nbegin transaction\n"
                  "insert into Shop.dbo.Plain (A) values (NULL)\nselect @@trancount as t, count(*) as n "
                  "from Shop..Plain\nrollback\nselect @@trancount as t, count(*) as n from Shop..Plain",
                  {"done 1",
                   "error 515/2/16 Cannot insert the value NULL into column 'A', table 'Shop.dbo.Plain'; column does "
                   "not allow nulls. INSERT fails.",
                   kTerminated, "done error", "columns t:int, n:int", "row 2|1", "done 1", "columns t:int, n:int",
                   "row 0|0", "done 1"}},
        BatchCase{"CommitKeepsIt",
                  "begin tran insert into Shop.dbo.Plain (A) values (1) commit tran\n"
                  "select count(*) as n from Shop..Plain\ncommit",
                  {"done 1", "columns n:int", "row 1", "done 1",
                   "error 3902/1/16 The COMMIT TRANSACTION request has no corresponding BEGIN TRANSACTION.",
                   "done error"}},
        BatchCase{"NoCount", "set nocount on\nselect 1 as a\nset nocount off\nselect 2 as b",
                  {"columns a:int", "row 1", "done", "columns b:int", "row 2", "done 1"}},
        BatchCase{"UseChangesTheDatabase", "use Shop\nselect count(*) as n from Customer",
                  {"database master -> Shop", "info 5701/1/10 Changed database context to 'Shop'.",
                   "columns n:int", "row 2", "done 1"}},
        BatchCase{"UseMissingDatabase", "use nosuch",
                  {"error 911/1/16 Database 'nosuch' does not exist. Make sure that the name is entered correctly.",
                   "done error"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Batch, VariablesBelongToTheirBatch) {
    EngineHarness h;
    h.run("declare @v int = 1");
    EXPECT_EQ(h.run("select @v").firstError(), "error 137/2/15 Must declare the scalar variable \"@v\".");
}

TEST(Batch, ParametersArriveAsVariables) {
    EngineHarness h;
    Recorded r = h.runParameterized("select @P1 + N'!' as x, len(@P2) as n", "@P1 nvarchar(4000),@P2 varchar(10)",
                                    {"hi", "abc  "});
    EXPECT_EQ(r.events, (std::vector<std::string>{"columns x:nvarchar(4000), n:int", "row hi!|3", "doneinproc 1"}));
}

TEST(Batch, DatabasesSurviveARestartOfTheEngine) {
    TempDirectory dir;
    {
        sql::SqliteEngine engine(dir.path());
        ServerMessage error;
        auto session = engine.openSession(LoginRequest{}, [] {}, error);
        Recorded r;
        RecordingSink sink(r);
        session->executeBatch("create database Kept; create table Kept..T (a int); insert into Kept..T values (7)",
                              sink);
        ASSERT_EQ(r.firstError(), "");
    }
    sql::SqliteEngine engine(dir.path());
    ServerMessage error;
    LoginRequest login;
    login.database = "Kept";
    auto session = engine.openSession(login, [] {}, error);
    ASSERT_TRUE(session);
    Recorded r;
    RecordingSink sink(r);
    session->executeBatch("select a from T", sink);
    EXPECT_EQ(r.rows(), std::vector<std::string>{"7"});
}

TEST(Batch, LoginToMissingDatabaseFails) {
    EngineHarness h;
    ServerMessage error;
    LoginRequest login;
    login.database = "nosuch";
    EXPECT_FALSE(h.engine().openSession(login, [] {}, error));
    EXPECT_EQ(error.number, 4060);
    EXPECT_EQ(error.text, "Cannot open database \"nosuch\" requested by the login. The login failed.");
}

}  // namespace
}  // namespace standin::test
