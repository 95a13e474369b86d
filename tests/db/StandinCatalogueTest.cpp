// The access layer against the stand-in's SQL engine: batches that declare and assign before
// their row set, the session's current database, and the window's catalogue queries with
// their declared fields bound to real catalogue columns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StandinProcess.h"
#include "db/ADOConnection.h"
#include "db/ADOQuery.h"
#include "db/Errors.h"
#include "migration/StatementTexts.h"

namespace db {
namespace {

using standin::fixture::StandinProcess;

class LayerOnEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        connection.SetConnectionString("Provider=SQLOLEDB.1;Persist Security Info=True;User ID=sa;Password=" +
                                       server.saPassword() + ";Initial Catalog=master;Data Source=127.0.0.1," +
                                       std::to_string(server.port()));
    }

    void Execute(const std::vector<std::string>& lines)
    {
        TADOQuery query("QInsert", connection);
        query.SQL.SetLines(lines);
        query.ExecuteBatch();
    }

    template <class Error, class Call>
    std::string MessageOf(Call&& call)
    {
        try {
            call();
        } catch (const Error& error) {
            return error.Message;
        }
        return "(no error raised)";
    }

    StandinProcess server;
    TADOConnection connection{"ADOConnection1", "FreeTDS"};
};

TEST_F(LayerOnEngine, DeclarationsAndAssignmentsThenAnEmptyRowSetOpenEmpty)
{
    TADOQuery query("QSelIdentity", connection);
    query.SQL.AddLine("Declare @StrSql nvarchar(2000)");
    query.SQL.AddLine("Set @StrSql = ' Select name From master.dbo.sysdatabases where 1 = 0 '");
    query.SQL.AddLine("Exec(@StrSql)");
    query.OpenRows();
    EXPECT_TRUE(query.Active());
    EXPECT_TRUE(query.IsRowSetEmpty());
    EXPECT_TRUE(query.AtEnd());
    EXPECT_EQ(query.FetchedRowCount(), 0);
}

TEST_F(LayerOnEngine, DeclarationsAloneGiveNoResultSet)
{
    TADOQuery query("QSelIdentity", connection);
    query.SQL.AddLine("Declare @x int");
    query.SQL.AddLine("Set @x = 1");
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { query.OpenRows(); }),
              "QSelIdentity: CommandText does not return a result set");
    EXPECT_FALSE(query.Active());
}

TEST_F(LayerOnEngine, AServerErrorLosesOnlyItsFinalPeriod)
{
    TADOQuery query("QTest", connection);
    query.SQL.AddLine("select * from NoSuchTable");
    EXPECT_EQ(MessageOf<EOleException>([&] { query.OpenRows(); }), "Invalid object name 'NoSuchTable'");
    EXPECT_EQ(MessageOf<EOleException>([&] { query.ExecuteBatch(); }), "Invalid object name 'NoSuchTable'");
}

TEST_F(LayerOnEngine, AUseByOneStatementObjectHoldsForTheNext)
{
    Execute({"create database Probe"});
    TADOQuery use("QueryRestore", connection);
    use.SQL.AddLine("use Probe");
    use.ExecuteBatch();
    TADOQuery current("QTest", connection);
    current.SQL.AddLine("select db_name() as n");
    current.OpenRows();
    EXPECT_EQ(current.FindField("n")->TextValue(), "Probe");

    TADOQuery back("QuerySelRelation", connection);
    back.SQL.AddLine("use master");
    back.SQL.AddLine("select 1 as x");
    back.ExecuteBatch();
    current.CloseRows();
    current.OpenRows();
    EXPECT_EQ(current.FindField("n")->TextValue(), "master");
}

TEST_F(LayerOnEngine, LocateRowFindsAnyLetterCaseAndKeepsTheRowWhenAbsent)
{
    Execute({"create table Names (name nvarchar(50), n int)", "insert into Names values ('Title', 1)",
             "insert into Names values ('Body', 2)", "insert into Names values ('TITLE', 3)"});
    TADOQuery query("QSelFieldDetailSource", connection);
    query.SQL.AddLine("select name, n from Names order by n");
    query.OpenRows();
    ASSERT_EQ(query.FetchedRowCount(), 3);
    EXPECT_TRUE(query.LocateRow("name", "body"));
    EXPECT_EQ(query.FindField("n")->IntValue(), 2);
    EXPECT_FALSE(query.LocateRow("name", "Titles"));
    EXPECT_EQ(query.FindField("n")->IntValue(), 2);
    EXPECT_TRUE(query.LocateRow("name", "title"));
    const int found = query.FindField("n")->IntValue();
    EXPECT_TRUE(found == 1 || found == 3) << found;
    EXPECT_FALSE(query.LocateRow("NoSuchField", "Body"));
    EXPECT_EQ(query.FindField("n")->IntValue(), found);
}

struct DeclaredCase {
    const char* label;
    std::string select;
    std::string message;
};

void PrintTo(const DeclaredCase& c, std::ostream* os)
{
    *os << c.label;
}

class DeclaredKinds : public LayerOnEngine, public ::testing::WithParamInterface<DeclaredCase> {};

TEST_P(DeclaredKinds, FailWithTheirExactText)
{
    TADOQuery query("ADOQuery2", connection);
    query.DeclareField<TWideStringField>("Filename", 260);
    query.DeclareField<TBytesField>("tdscollation", 5);
    query.DeclareField<TVarBytesField>("autoval", 8000);
    query.SQL.AddLine(GetParam().select);
    if (GetParam().message.empty()) {
        query.OpenRows();
        EXPECT_TRUE(query.Active());
        return;
    }
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { query.OpenRows(); }), GetParam().message);
    EXPECT_FALSE(query.Active());
}

INSTANTIATE_TEST_SUITE_P(
    Columns, DeclaredKinds,
    ::testing::Values(
        DeclaredCase{"AllFit",
                     "select cast(N'a' as nchar(260)) as Filename, cast(0x01 as binary(5)) as tdscollation, "
                     "cast(0x01 as varbinary(8000)) as autoval",
                     ""},
        DeclaredCase{"WideStringOnChar",
                     "select cast('a' as char(260)) as Filename, cast(0x01 as binary(5)) as tdscollation, "
                     "cast(0x01 as varbinary(8000)) as autoval",
                     "ADOQuery2: Type mismatch for field 'Filename', expecting: WideString actual: FixedChar"},
        DeclaredCase{"BytesSize",
                     "select N'a' as Filename, cast(0x01 as binary(8)) as tdscollation, "
                     "cast(0x01 as varbinary(8000)) as autoval",
                     "ADOQuery2: Size mismatch for field 'tdscollation', expecting: 5 actual: 8"},
        DeclaredCase{"VarBytesSize",
                     "select N'a' as Filename, cast(0x01 as binary(5)) as tdscollation, "
                     "cast(0x01 as varbinary(16)) as autoval",
                     "ADOQuery2: Size mismatch for field 'autoval', expecting: 8000 actual: 16"},
        DeclaredCase{"BytesOnVarBytes",
                     "select N'a' as Filename, cast(0x01 as varbinary(5)) as tdscollation, "
                     "cast(0x01 as varbinary(8000)) as autoval",
                     "ADOQuery2: Type mismatch for field 'tdscollation', expecting: Bytes actual: VarBytes"}),
    [](const auto& info) { return std::string(info.param.label); });

// The column description row as the window declares it.
struct ColumnDescriptionFields {
    explicit ColumnDescriptionFields(TADOQuery& q)
        : name(q.DeclareField<TWideStringField>("name", 128)),
          id(q.DeclareField<TIntegerField>("id")),
          xtype(q.DeclareField<TWordField>("xtype")),
          typestat(q.DeclareField<TWordField>("typestat")),
          xusertype(q.DeclareField<TSmallintField>("xusertype")),
          length(q.DeclareField<TSmallintField>("length")),
          xprec(q.DeclareField<TWordField>("xprec")),
          xscale(q.DeclareField<TWordField>("xscale")),
          colid(q.DeclareField<TSmallintField>("colid")),
          xoffset(q.DeclareField<TSmallintField>("xoffset")),
          bitpos(q.DeclareField<TWordField>("bitpos")),
          reserved(q.DeclareField<TWordField>("reserved")),
          colstat(q.DeclareField<TSmallintField>("colstat")),
          cdefault(q.DeclareField<TIntegerField>("cdefault")),
          domain(q.DeclareField<TIntegerField>("domain")),
          number(q.DeclareField<TSmallintField>("number")),
          colorder(q.DeclareField<TSmallintField>("colorder")),
          autoval(q.DeclareField<TVarBytesField>("autoval", 8000)),
          offset(q.DeclareField<TSmallintField>("offset")),
          collationid(q.DeclareField<TIntegerField>("collationid")),
          language(q.DeclareField<TIntegerField>("language")),
          status(q.DeclareField<TWordField>("status")),
          type(q.DeclareField<TWordField>("type")),
          usertype(q.DeclareField<TSmallintField>("usertype")),
          printfmt(q.DeclareField<TStringField>("printfmt", 255)),
          prec(q.DeclareField<TSmallintField>("prec")),
          scale(q.DeclareField<TIntegerField>("scale")),
          iscomputed(q.DeclareField<TIntegerField>("iscomputed")),
          isoutparam(q.DeclareField<TIntegerField>("isoutparam")),
          isnullable(q.DeclareField<TIntegerField>("isnullable")),
          collation(q.DeclareField<TWideStringField>("collation", 128)),
          tdscollation(q.DeclareField<TBytesField>("tdscollation", 5))
    {
    }
    TWideStringField& name;
    TIntegerField& id;
    TWordField& xtype;
    TWordField& typestat;
    TSmallintField& xusertype;
    TSmallintField& length;
    TWordField& xprec;
    TWordField& xscale;
    TSmallintField& colid;
    TSmallintField& xoffset;
    TWordField& bitpos;
    TWordField& reserved;
    TSmallintField& colstat;
    TIntegerField& cdefault;
    TIntegerField& domain;
    TSmallintField& number;
    TSmallintField& colorder;
    TVarBytesField& autoval;
    TSmallintField& offset;
    TIntegerField& collationid;
    TIntegerField& language;
    TWordField& status;
    TWordField& type;
    TSmallintField& usertype;
    TStringField& printfmt;
    TSmallintField& prec;
    TIntegerField& scale;
    TIntegerField& iscomputed;
    TIntegerField& isoutparam;
    TIntegerField& isnullable;
    TWideStringField& collation;
    TBytesField& tdscollation;
};

std::vector<TParameter> TextParameters()
{
    return {TParameter("DBName", TFieldType::String, 2, std::string()),
            TParameter("TableName", TFieldType::String, 2, std::string())};
}

std::vector<TParameter> UntypedParameters()
{
    return {TParameter("DBName", TFieldType::Unknown, -1, std::nullopt),
            TParameter("TableName", TFieldType::Unknown, -1, std::nullopt)};
}

class CatalogueQueries : public LayerOnEngine {
protected:
    void SetUp() override
    {
        LayerOnEngine::SetUp();
        Execute({"create database BeforVaviDB"});
        Execute({"use BeforVaviDB",
                 "create table Customers (Code int identity(1,1), Title nvarchar(50), Total as Code * 2)",
                 "create table Notes (Body varchar(20))", "use master"});
    }
};

TEST_F(CatalogueQueries, ColumnDescriptionsBindEveryDeclaredField)
{
    TADOQuery query("QSelFieldDetailSource", connection);
    query.LoadFormData(migration::ColumnDescriptionSourceText(), TextParameters());
    ColumnDescriptionFields fields(query);
    query.Parameters.ParameterByName("DBName").SetValue("BeforVaviDB");
    query.Parameters.ParameterByName("TableName").SetValue("Customers");
    query.OpenRows();
    ASSERT_EQ(query.FetchedRowCount(), 3);
    EXPECT_EQ(query.FieldCount(), 32u);
    ASSERT_TRUE(query.LocateRow("name", "TITLE"));
    EXPECT_EQ(fields.name.TextValue(), "Title");
    EXPECT_EQ(fields.xtype.IntValue(), 231);
    EXPECT_EQ(fields.iscomputed.IntValue(), 0);
    ASSERT_TRUE(query.LocateRow("name", "Total"));
    EXPECT_EQ(fields.iscomputed.IntValue(), 1);
    ASSERT_TRUE(query.LocateRow("name", "code"));
    EXPECT_EQ(fields.xtype.IntValue(), 56);
}

TEST_F(CatalogueQueries, AnAbsentTableGivesAnEmptyRowSet)
{
    TADOQuery query("QSelFieldDetailDestination", connection);
    query.LoadFormData(migration::ColumnDescriptionDestinationText(), TextParameters());
    ColumnDescriptionFields fields(query);
    query.Parameters.ParameterByName("DBName").SetValue("BeforVaviDB");
    query.Parameters.ParameterByName("TableName").SetValue("NoSuchTable");
    query.OpenRows();
    EXPECT_TRUE(query.IsRowSetEmpty());
    EXPECT_TRUE(query.AtEnd());
}

TEST_F(CatalogueQueries, IdentityAndExistenceQueries)
{
    TADOQuery identity("QSelIdentity", connection);
    identity.LoadFormData(migration::IdentityColumnText(), UntypedParameters());
    identity.Parameters.ParameterByName("DBName").SetValue("BeforVaviDB");
    identity.Parameters.ParameterByName("TableName").SetValue("Customers");
    identity.OpenRows();
    EXPECT_EQ(identity.FetchedRowCount(), 1);
    identity.CloseRows();
    identity.Parameters.ParameterByName("TableName").SetValue("Notes");
    identity.OpenRows();
    EXPECT_TRUE(identity.IsRowSetEmpty());

    TADOQuery table("QSelTableInSourceDataBase", connection);
    table.LoadFormData(migration::TableExistenceText(), UntypedParameters());
    table.Parameters.ParameterByName("DBName").SetValue("BeforVaviDB");
    table.Parameters.ParameterByName("TableName").SetValue("Notes");
    table.OpenRows();
    EXPECT_FALSE(table.IsRowSetEmpty());

    TADOQuery database("QCheckDataBaseExiata", connection);
    database.LoadFormData(migration::DatabaseExistenceText(),
                          {TParameter("DatabaseName", TFieldType::Unknown, -1, std::nullopt)});
    auto& result = database.DeclareField<TBooleanField>("Result");
    for (const auto& [name, exists] : {std::pair{"BeforVaviDB", true}, std::pair{"NoSuchDatabase", false}}) {
        database.CloseRows();
        database.Parameters.ParameterByName("DatabaseName").SetValue(name);
        database.OpenRows();
        EXPECT_EQ(result.BoolValue(), exists) << name;
    }
}

TEST_F(CatalogueQueries, AnUnknownDatabaseRaisesTheServersText)
{
    TADOQuery query("QSelFieldDetailSource", connection);
    query.LoadFormData(migration::ColumnDescriptionSourceText(), TextParameters());
    query.Parameters.ParameterByName("DBName").SetValue("Nope");
    query.Parameters.ParameterByName("TableName").SetValue("Customers");
    EXPECT_EQ(MessageOf<EOleException>([&] { query.OpenRows(); }), "Invalid object name 'Nope.dbo.syscolumns'");
    EXPECT_FALSE(query.Active());
}

}  // namespace
}  // namespace db
