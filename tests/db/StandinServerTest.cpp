// The access layer through unixODBC and FreeTDS's driver against the stand-in,
// checked by what the layer raises and by what the stand-in's trace received.
#include <gtest/gtest.h>

#include <chrono>

#include <optional>
#include <ostream>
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
using standin::fixture::TraceRecord;

// Fixture: gtest builds a fresh server process and connection for each test. SetUp only sets the
// connection string and never connects, so each test decides when the login happens and what the
// trace holds before it.
class LayerOnStandin : public ::testing::Test {
protected:
    void SetUp() override { connection.SetConnectionString(ProviderForm(server.saPassword())); }

    std::string ProviderForm(const std::string& password) const
    {
        return "Provider=SQLOLEDB.1;Persist Security Info=True;User ID=sa;Password=" + password +
               ";Initial Catalog=master;Data Source=127.0.0.1," + std::to_string(server.port());
    }

    // Filters the server's trace by record kind, such as "login" or "rpc". The trace is read
    // afresh on every call, so a count taken after a step includes what that step sent.
    std::vector<TraceRecord> Requests(const std::string& kind) const
    {
        std::vector<TraceRecord> found;
        for (auto& record : server.readTrace())
            if (record.kind == kind)
                found.push_back(record);
        return found;
    }

    // Requests that ran a statement text: batches and parameterised calls.
    std::vector<TraceRecord> Statements() const
    {
        std::vector<TraceRecord> found;
        for (auto& record : server.readTrace())
            if (record.kind == "batch" || record.kind == "rpc")
                found.push_back(record);
        return found;
    }

    // Returns the Message of an Error thrown by call. An exception of any other type propagates
    // and fails the test. A call that throws nothing yields a fixed text that matches none of the
    // expected messages here.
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

// Connecting an already connected connection must not log in again. After a disconnect, the next
// SetConnected(true) adds a second login record, so the count goes from 1 to 2.
TEST_F(LayerOnStandin, ConnectedSetTrueTwiceLogsInOnce)
{
    connection.SetConnected(true);
    connection.SetConnected(true);
    EXPECT_TRUE(connection.Connected());
    EXPECT_EQ(Requests("login").size(), 1u);
    connection.SetConnected(false);
    EXPECT_FALSE(connection.Connected());
    connection.SetConnected(true);
    EXPECT_EQ(Requests("login").size(), 2u);
}

TEST_F(LayerOnStandin, FreeTdsIsKnownNotToHoldTheLongStatementTimeOut)
{
    connection.SetConnected(true);
    EXPECT_FALSE(connection.DriverHoldsLongTimeouts());
}

// The server's login error text surfaces unchanged and Connected() stays false. Restoring the
// right password then connects, which shows the failed attempt left the connection reusable.
TEST_F(LayerOnStandin, AFailedLoginRaisesTheServersTextAndStaysDisconnected)
{
    connection.SetConnectionString(ProviderForm("wrong"));
    EXPECT_EQ(MessageOf<EOleException>([&] { connection.SetConnected(true); }), "Login failed for user 'sa'");
    EXPECT_FALSE(connection.Connected());
    connection.SetConnectionString(ProviderForm(server.saPassword()));
    connection.SetConnected(true);
    EXPECT_TRUE(connection.Connected());
}

// OpenRows on an open query runs nothing, so the trace holds one statement until CloseRows, and
// the next OpenRows runs the text again. The text arrives as the SQL lines, each ended by CRLF.
// Looking up "A" finds column a, so field names match regardless of case.
TEST_F(LayerOnStandin, OpenRowsTwiceRunsTheTextOnce)
{
    TADOQuery query("QTest", connection);
    query.SQL.AddLine("select 1 as a");
    query.OpenRows();
    query.OpenRows();
    ASSERT_EQ(Statements().size(), 1u);
    EXPECT_EQ(Statements()[0].fields[0], std::optional<std::string>("select 1 as a\r\n"));
    EXPECT_EQ(query.FetchedRowCount(), 1);
    ASSERT_NE(query.FindField("A"), nullptr);
    EXPECT_EQ(query.FindField("A")->IntValue(), 1);
    query.CloseRows();
    query.OpenRows();
    EXPECT_EQ(Statements().size(), 2u);
}

// The hook fires once for each statement that actually runs, including one the server rejects. The
// second OpenRows runs nothing, so the list holds exactly the two query names, in order.
TEST_F(LayerOnStandin, EveryExecutionIsReportedToTheConnectionsHookFailedOnesToo)
{
    std::vector<std::string> reported;
    connection.OnExecuteComplete = [&reported](const TADOQuery& query, std::chrono::steady_clock::duration elapsed) {
        EXPECT_GE(elapsed.count(), 0);
        reported.push_back(query.Name());
    };
    TADOQuery first("QFirst", connection);
    first.SQL.AddLine("select 1 as a");
    first.OpenRows();
    first.OpenRows();  // already open: nothing runs, nothing is reported
    TADOQuery second("QSecond", connection);
    second.SQL.AddLine("select * from NoSuchTable");
    EXPECT_THROW(second.ExecuteBatch(), std::exception);
    EXPECT_EQ(reported, (std::vector<std::string>{"QFirst", "QSecond"}));
}

// One SQL line and its expected form on the server. When values is empty the line must go as a
// plain batch, and received and declarations are not checked.
struct WorkedExample {
    const char* label;
    std::string line;
    std::string received;      // the statement as the server got it
    std::string declarations;  // the parameter declarations the driver made of the bound lengths
    std::vector<std::string> values;
};

// Gives gtest the label to print in failure output instead of a byte dump of the struct.
void PrintTo(const WorkedExample& example, std::ostream* os)
{
    *os << example.label;
}

class WorkedExamples : public LayerOnStandin, public ::testing::WithParamInterface<WorkedExample> {};

// Colon markers in the line become parameters, bound here by position. The statement goes through
// sp_executesql with each marker rewritten to @P1 and so on, declared as VARCHAR of the value's
// length. For example, "BeforVaviDB" has 11 characters, which gives "@P1 VARCHAR(11)" and the type
// field "varchar(11)". Lines without a marker, such as those holding '' or a quoted literal, go as
// a batch.
TEST_P(WorkedExamples, ReachTheServerWithPositionalValues)
{
    const WorkedExample& example = GetParam();
    TADOQuery query("QTest", connection);
    query.SQL.AddLine(example.line);
    ASSERT_EQ(query.Parameters.Count(), example.values.size());
    for (std::size_t i = 0; i < example.values.size(); ++i)
        query.Parameters[i].SetValue(example.values[i]);
    try {
        query.ExecuteBatch();
    } catch (const EOleException&) {
        // A lone line may not run by itself; what matters here is what the server received.
    }
    const auto statements = Statements();
    ASSERT_EQ(statements.size(), 1u);
    const TraceRecord& request = statements[0];
    if (example.values.empty()) {
        EXPECT_EQ(request.kind, "batch");
        EXPECT_EQ(request.fields[0], std::optional<std::string>(example.line + "\r\n"));
        return;
    }
    // sp_executesql: statement, declarations, then name, type and value of each positional parameter.
    ASSERT_EQ(request.kind, "rpc");
    // The record holds three leading fields (procedure name, statement, declarations), then three
    // per value (name, type, value). With one value that makes 6 fields, and the value sits at
    // index 5. The name field is empty because parameters are positional.
    ASSERT_EQ(request.fields.size(), 3 + 3 * example.values.size());
    EXPECT_EQ(request.fields[0], std::optional<std::string>("sp_executesql"));
    EXPECT_EQ(request.fields[1], std::optional<std::string>(example.received + "\r\n"));
    EXPECT_EQ(request.fields[2], std::optional<std::string>(example.declarations));
    for (std::size_t i = 0; i < example.values.size(); ++i) {
        EXPECT_EQ(request.fields[3 + 3 * i], std::optional<std::string>(""));
        EXPECT_EQ(request.fields[4 + 3 * i],
                  std::optional<std::string>("varchar(" + std::to_string(example.values[i].size()) + ")"));
        EXPECT_EQ(request.fields[5 + 3 * i], std::optional<std::string>(example.values[i]));
    }
}

INSTANTIATE_TEST_SUITE_P(
    FormDataLines, WorkedExamples,
    ::testing::Values(
        WorkedExample{"DBName", "Set @DBName = :DBName", "Set @DBName = @P1", "@P1 VARCHAR(11)", {"BeforVaviDB"}},
        WorkedExample{"TableName", "Set @TableName = :TableName", "Set @TableName = @P1", "@P1 VARCHAR(9)", {"Customers"}},
        WorkedExample{"DatabaseName", "  Set @DatabaseName = :DatabaseName", "  Set @DatabaseName = @P1",
                      "@P1 VARCHAR(15)", {"DerevEvivEdoriv"}},
        WorkedExample{"MyDataBaseName", "\t\t\t            Where   Name=:MyDataBaseName",
                      "\t\t\t            Where   Name=@P1", "@P1 VARCHAR(4)", {"Vavi"}},
        WorkedExample{"EmptyLiteral", "Set @StrSql = ''", "", "", {}},
        WorkedExample{"DbIdLiteral", "where dbid=db_id('Vavi')", "", "", {}}),
    [](const auto& info) { return std::string(info.param.label); });

// Pairs a catalogue query's object name with the function that returns its fixed lines and with
// the markers it uses. A marker's position in the list decides which @P number it is expected to
// become.
struct FixedText {
    const char* object;
    const migration::Lines& (*lines)();
    std::vector<std::string> markers;  // in text order
};

void PrintTo(const FixedText& text, std::ostream* os)
{
    *os << text.object;
}

class FixedTexts : public LayerOnStandin, public ::testing::WithParamInterface<FixedText> {};

// Loads the fixed lines with one untyped parameter per marker, then binds "value1", "value2" and
// so on by name. The expected statement replaces the first occurrence of marker i in each line
// with @P(i+1) and ends each line with CRLF. So a query with ":DBName" and ":TableName" expects
// @P1 and @P2 in that order.
TEST_P(FixedTexts, GoWithOnePositionalValuePerMarkerInTextOrder)
{
    const FixedText& fixed = GetParam();
    TADOQuery query(fixed.object, connection);
    std::vector<TParameter> formData;
    for (const auto& marker : fixed.markers)
        formData.emplace_back(marker.substr(1), TFieldType::Unknown, -1, std::nullopt);
    query.LoadFormData(fixed.lines(), formData);
    std::vector<std::string> values;
    for (std::size_t i = 0; i < fixed.markers.size(); ++i) {
        values.push_back("value" + std::to_string(i + 1));
        query.Parameters.ParameterByName(fixed.markers[i].substr(1)).SetValue(values.back());
    }
    try {
        query.OpenRows();
    } catch (const Exception&) {
        // Whether it runs depends on the server's catalogue; the request is what is checked.
    }
    std::string expected;
    for (std::string line : fixed.lines()) {
        for (std::size_t i = 0; i < fixed.markers.size(); ++i)
            if (const auto at = line.find(fixed.markers[i]); at != std::string::npos)
                line.replace(at, fixed.markers[i].size(), "@P" + std::to_string(i + 1));
        expected += line + "\r\n";
    }
    // Only rpc records are counted, so the check requires exactly one parameterised call from this
    // query.
    const auto calls = Requests("rpc");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].fields[1], std::optional<std::string>(expected));
    ASSERT_EQ(calls[0].fields.size(), 3 + 3 * values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(calls[0].fields[5 + 3 * i], std::optional<std::string>(values[i]));
}

INSTANTIATE_TEST_SUITE_P(
    CatalogueQueries, FixedTexts,
    ::testing::Values(FixedText{"QCheckDataBaseExiata", &migration::DatabaseExistenceText, {":DatabaseName"}},
                      FixedText{"ADOQuery2", &migration::DatabaseFilesText, {":MyDataBaseName"}},
                      FixedText{"QSelTableInSourceDataBase", &migration::TableExistenceText, {":DBName", ":TableName"}},
                      FixedText{"QSelFieldDetailSource", &migration::ColumnDescriptionSourceText,
                                {":DBName", ":TableName"}},
                      FixedText{"QSelFieldDetailDestination", &migration::ColumnDescriptionDestinationText,
                                {":DBName", ":TableName"}},
                      FixedText{"QSelIdentity", &migration::IdentityColumnText, {":DBName", ":TableName"}}),
    [](const auto& info) { return std::string(info.param.object); });

// A parameter's size tracks the longest value bound so far. An 11-character value gives
// varchar(11), then 15 characters give varchar(15), and going back to the 11-character value still
// sends varchar(15). Each round's column echoes the value bound in that round.
TEST_F(LayerOnStandin, SizeGrowsAcrossValuesAndNeverShrinks)
{
    TADOQuery query("QSelIdentity", connection);
    query.LoadFormData({"select :DBName as n"}, {TParameter("DBName", TFieldType::Unknown, -1, std::nullopt)});
    const std::vector<std::pair<std::string, std::string>> steps = {
        {"BeforVaviDB", "varchar(11)"}, {"DerevEvivEdoriv", "varchar(15)"}, {"BeforVaviDB", "varchar(15)"}};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // The query must be closed first, because OpenRows on an open query runs nothing and the
        // new value would never reach the server.
        query.CloseRows();
        query.Parameters.ParameterByName("DBName").SetValue(steps[i].first);
        query.OpenRows();
        ASSERT_EQ(query.FetchedRowCount(), 1);
        EXPECT_EQ(query.FindField("n")->TextValue(), steps[i].first);
        const auto calls = Requests("rpc");
        ASSERT_EQ(calls.size(), i + 1);
        EXPECT_EQ(calls[i].fields[4], std::optional<std::string>(steps[i].second)) << steps[i].first;
        EXPECT_EQ(calls[i].fields[5], std::optional<std::string>(steps[i].first));
    }
}

TEST_F(LayerOnStandin, PersianTextRoundTripsAsUtf8)
{
    // "name" in Persian letters of the server's code page 1256; Size counts its three characters.
    const std::string persian = "\xD9\x86\xD8\xA7\xD9\x85";
    TADOQuery query("QCheckDataBaseExiata", connection);
    query.SQL.AddLine("select :DatabaseName as n");
    query.Parameters.ParameterByName("DatabaseName").SetValue(persian);
    // Size counts UTF-16 characters, not bytes: six UTF-8 bytes give Size 3, and the declaration
    // becomes "@P1 VARCHAR(3)".
    EXPECT_EQ(query.Parameters[0].Size, 3);
    query.OpenRows();
    EXPECT_EQ(query.FindField("n")->TextValue(), persian);
    const auto calls = Requests("rpc");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].fields[2], std::optional<std::string>("@P1 VARCHAR(3)"));
    EXPECT_EQ(calls[0].fields[5], std::optional<std::string>(persian));
}

// A value the server's code page 1256 cannot hold (the Persian yeh U+06CC) fails in the
// client, before anything is sent; the next statement on the connection must still run.
struct ClientFailure {
    const char* label;
    bool openRows;  // the failing call: OpenRows, or ExecuteBatch
};

void PrintTo(const ClientFailure& c, std::ostream* os)
{
    *os << c.label;
}

class AfterAClientFailure : public LayerOnStandin, public ::testing::WithParamInterface<ClientFailure> {};

// Both failing calls raise the conversion text and leave the query inactive. Afterwards the same
// object with an ASCII value, a new batch and a Unicode literal all run. The sent list then holds
// exactly four statements, and none of them carries the refused value.
TEST_P(AfterAClientFailure, TheNextStatementsRun)
{
    const std::string withYeh = "\xD9\x85\xD8\xB4\xD8\xAA\xD8\xB1\xDB\x8C";
    TADOQuery failing("QCheckDataBaseExiata", connection);
    failing.SQL.AddLine("select :DatabaseName as n");
    failing.Parameters.ParameterByName("DatabaseName").SetValue(withYeh);
    const auto call = [&] {
        if (GetParam().openRows)
            failing.OpenRows();
        else
            failing.ExecuteBatch();
    };
    EXPECT_EQ(MessageOf<EOleException>(call),
              "Error converting characters into server's character set. Some character(s) could not be converted");
    EXPECT_FALSE(failing.Active());

    // The same statement object with a value the server can hold, and another one after it.
    failing.Parameters.ParameterByName("DatabaseName").SetValue("Vavi");
    failing.OpenRows();
    EXPECT_EQ(failing.FindField("n")->TextValue(), "Vavi");
    TADOQuery next("QTest", connection);
    next.SQL.AddLine("select 2 as a");
    // ExecuteBatch leaves the query closed, so the following OpenRows runs the text again. That is
    // why the expected list holds "batch:select 2 as a" twice.
    next.ExecuteBatch();
    next.OpenRows();
    EXPECT_EQ(next.FindField("a")->IntValue(), 2);
    // Unicode text the server does hold still round-trips.
    TADOQuery wide("QWide", connection);
    // An N'' literal travels inside the batch text rather than as a varchar parameter, so a
    // character the parameter path refused comes back intact.
    wide.SQL.AddLine("select N'" + withYeh + "' as n");
    wide.OpenRows();
    EXPECT_EQ(wide.FindField("n")->TextValue(), withYeh);

    // The refused value never reached the server, and nothing after it went twice.
    std::vector<std::string> sent;
    // Each record is rendered as its kind, its statement text (field 1 for rpc, field 0 for batch)
    // and, for rpc only, the value at index 5. A null field prints as "NULL". For example, one rpc
    // with "Vavi" reads "rpc:select @P1 as n\r\n|Vavi".
    for (const auto& record : Statements())
        sent.push_back(record.kind + ":" + record.fields.at(record.kind == "rpc" ? 1 : 0).value_or("NULL") + "|" +
                       (record.kind == "rpc" ? record.fields.at(5).value_or("NULL") : ""));
    EXPECT_EQ(sent, (std::vector<std::string>{"rpc:select @P1 as n\r\n|Vavi", "batch:select 2 as a\r\n|",
                                              "batch:select 2 as a\r\n|",
                                              "batch:select N'" + withYeh + "' as n\r\n|"}));
}

INSTANTIATE_TEST_SUITE_P(FailingCalls, AfterAClientFailure,
                         ::testing::Values(ClientFailure{"OpenRows", true}, ClientFailure{"ExecuteBatch", false}),
                         [](const auto& info) { return std::string(info.param.label); });

// A parameter never given a value is sent as a null field, not an empty string, and the column
// returned is null.
TEST_F(LayerOnStandin, ANullParameterIsSentAsNull)
{
    TADOQuery query("QTest", connection);
    query.LoadFormData({"select :a as n"}, {TParameter("a", TFieldType::Unknown, -1, std::nullopt)});
    query.OpenRows();
    EXPECT_TRUE(query.FindField("n")->IsNull());
    const auto calls = Requests("rpc");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].fields[5], std::nullopt);
}

// A batch that yields no row set makes OpenRows raise EDatabaseError, with the query's name as a
// prefix, and the query stays closed.
TEST_F(LayerOnStandin, ABatchWithoutARowSetFailsWithItsText)
{
    TADOQuery query("QuerySelRelation", connection);
    query.SQL.AddLine("set nocount on");
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { query.OpenRows(); }),
              "QuerySelRelation: CommandText does not return a result set");
    EXPECT_FALSE(query.Active());
}

// "set nocount on" produces no row set, and OpenRows moves past it to the rows of the select.
TEST_F(LayerOnStandin, OpenRowsSkipsResultsThatAreNotRowSets)
{
    TADOQuery query("QTest", connection);
    query.SQL.AddLine("set nocount on");
    query.SQL.AddLine("select 'x' as name");
    query.OpenRows();
    EXPECT_TRUE(query.Active());
    EXPECT_EQ(query.FindField("name")->TextValue(), "x");
}

// The server's syntax error text is raised unchanged by both OpenRows and ExecuteBatch. ClearLines
// then replaces the text, and the new statement runs on the same connection.
TEST_F(LayerOnStandin, AnErrorOnTheFirstResultRaisesTheServersText)
{
    TADOQuery query("QTest", connection);
    query.SQL.AddLine("select 1 as a b");
    EXPECT_EQ(MessageOf<EOleException>([&] { query.OpenRows(); }), "Incorrect syntax near 'b'");
    EXPECT_FALSE(query.Active());
    EXPECT_EQ(MessageOf<EOleException>([&] { query.ExecuteBatch(); }), "Incorrect syntax near 'b'");
    // The connection stays usable.
    query.SQL.ClearLines();
    query.SQL.AddLine("select 2 as a");
    query.OpenRows();
    EXPECT_EQ(query.FindField("a")->IntValue(), 2);
}

// ExecuteBatch runs the text and drops any rows it yields, leaving no fields and an inactive
// query.
TEST_F(LayerOnStandin, ExecuteBatchDiscardsRowsAndStaysClosed)
{
    TADOQuery query("QInsert", connection);
    query.SQL.AddLine("select 1 as a");
    query.ExecuteBatch();
    EXPECT_FALSE(query.Active());
    EXPECT_EQ(query.FieldCount(), 0u);
}

// DeclareField binds a typed field before the query opens. With a single row, MoveToNext past it
// sets AtEnd, but the field still reads 53, so the last row stays current.
TEST_F(LayerOnStandin, MoveToNextOnTheLastRowSetsAtEndAndKeepsTheRow)
{
    TADOQuery query("QuerySelRelation", connection);
    auto& spid = query.DeclareField<TSmallintField>("spid");
    query.SQL.AddLine("select 53 as spid");
    query.OpenRows();
    EXPECT_FALSE(query.IsRowSetEmpty());
    EXPECT_FALSE(query.AtEnd());
    query.MoveToFirst();
    EXPECT_FALSE(query.AtEnd());
    EXPECT_EQ(spid.IntValue(), 53);
    query.MoveToNext();
    EXPECT_TRUE(query.AtEnd());
    EXPECT_EQ(spid.IntValue(), 53);
}

// LocateRow ignores case, so "TITLE" finds "Title". A miss returns false without leaving the
// current row. An unknown field name also returns false instead of raising.
TEST_F(LayerOnStandin, LocateRowIgnoresLetterCaseAndKeepsTheRowWhenAbsent)
{
    TADOQuery query("QSelFieldDetailSource", connection);
    query.SQL.AddLine("select 'Title' as name");
    query.OpenRows();
    EXPECT_TRUE(query.LocateRow("name", "TITLE"));
    EXPECT_FALSE(query.LocateRow("name", "Titles"));
    EXPECT_FALSE(query.AtEnd());
    EXPECT_EQ(query.FindField("name")->TextValue(), "Title");
    EXPECT_FALSE(query.LocateRow("nosuchfield", "Title"));
}

// An empty message means the select must open and the declared field must read 7. Otherwise the
// message is the exact text OpenRows must raise.
struct DeclaredFieldCase {
    const char* label;
    std::string select;
    std::string message;  // empty: opens
};

void PrintTo(const DeclaredFieldCase& c, std::ostream* os)
{
    *os << c.label;
}

class DeclaredFields : public LayerOnStandin, public ::testing::WithParamInterface<DeclaredFieldCase> {};

// Declared fields bind to columns by name, ignoring case. A missing column or a text column raises
// EDatabaseError prefixed by the query name, the query stays closed, and the field reads 0.
TEST_P(DeclaredFields, BindByNameOrFailWithTheirText)
{
    TADOQuery query("QuerySelRelation", connection);
    auto& spid = query.DeclareField<TSmallintField>("spid");
    query.SQL.AddLine(GetParam().select);
    if (GetParam().message.empty()) {
        query.OpenRows();
        EXPECT_EQ(spid.IntValue(), 7);
        return;
    }
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { query.OpenRows(); }), GetParam().message);
    EXPECT_FALSE(query.Active());
    EXPECT_EQ(spid.IntValue(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Columns, DeclaredFields,
    ::testing::Values(DeclaredFieldCase{"IntColumn", "select 7 as spid", ""},
                      DeclaredFieldCase{"NameCaseIgnored", "select 7 as SPID", ""},
                      DeclaredFieldCase{"Missing", "select 7 as kpid", "QuerySelRelation: Field 'spid' not found"},
                      DeclaredFieldCase{"TextColumn", "select 'x' as spid",
                                        "QuerySelRelation: Type mismatch for field 'spid', expecting: SmallInt actual: "
                                        "String"}),
    [](const auto& info) { return std::string(info.param.label); });

// A wide string field declared with size 128 takes an NVARCHAR column and returns the literal's
// UTF-8 bytes unchanged.
TEST_F(LayerOnStandin, AWideStringFieldTakesAnNVarCharColumn)
{
    TADOQuery query("QTest", connection);
    auto& name = query.DeclareField<TWideStringField>("name", 128);
    query.SQL.AddLine("select N'\xD9\x88\xD8\xA7\xD9\x88\xDB\x8C' as name");
    query.OpenRows();
    EXPECT_EQ(name.TextValue(), "\xD9\x88\xD8\xA7\xD9\x88\xDB\x8C");
}

}  // namespace
}  // namespace db
