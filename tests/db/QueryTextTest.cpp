#include <gtest/gtest.h>

#include "db/ADOConnection.h"
#include "db/ADOQuery.h"
#include "db/Errors.h"

namespace db {
namespace {

// Forming the statement text and the parameter list needs no server.
class QueryText : public ::testing::Test {
protected:
    TADOConnection connection{"ADOConnection1", "FreeTDS"};
    TADOQuery query{"QTest", connection};
};

TEST_F(QueryText, EveryLineEndsWithCarriageReturnAndLineFeed)
{
    query.SQL.AddLine("a");
    query.SQL.AddLine("b");
    EXPECT_EQ(query.StatementText(), "a\r\nb\r\n");
    query.SQL.ClearLines();
    EXPECT_EQ(query.StatementText(), "");
}

TEST_F(QueryText, ALineWithControlCharactersStaysOneLine)
{
    query.SQL.AddLine("x\r\ny");
    EXPECT_EQ(query.SQL.Count(), 1u);
    EXPECT_EQ(query.StatementText(), "x\r\ny\r\n");
}

TEST_F(QueryText, ClearLinesEmptiesTheParametersAndAMarkerlessLineKeepsThemEmpty)
{
    query.SQL.AddLine("Set @DBName = :DBName");
    ASSERT_EQ(query.Parameters.Count(), 1u);
    query.SQL.ClearLines();
    EXPECT_EQ(query.Parameters.Count(), 0u);
    query.SQL.AddLine("select 1");
    EXPECT_EQ(query.Parameters.Count(), 0u);
    EXPECT_EQ(query.TextToSend(), "select 1\r\n");
}

TEST_F(QueryText, TheSameTextAgainKeepsTheParameterList)
{
    query.SQL.SetLines({"Set @DBName = :DBName", "Set @TableName = :TableName"});
    query.Parameters.ParameterByName("DBName").SetValue("BeforVaviDB");
    const TParameter* first = &query.Parameters[0];
    query.SQL.SetLines({"Set @DBName = :DBName", "Set @TableName = :TableName"});
    EXPECT_EQ(&query.Parameters[0], first);
    EXPECT_EQ(query.Parameters[0].Value(), std::optional<std::string>("BeforVaviDB"));
    EXPECT_EQ(query.Parameters[0].Size, 11);
}

TEST_F(QueryText, AnEmptyTextInBetweenDropsTheValues)
{
    query.SQL.AddLine("Set @DBName = :DBName");
    query.Parameters.ParameterByName("DBName").SetValue("BeforVaviDB");
    query.SQL.ClearLines();
    query.SQL.AddLine("Set @DBName = :DBName");
    ASSERT_EQ(query.Parameters.Count(), 1u);
    EXPECT_TRUE(query.Parameters[0].IsNull());
    EXPECT_EQ(query.Parameters[0].Size, 0);
}

TEST_F(QueryText, ParametersCarryOverByNameWhenTheTextChanges)
{
    query.SQL.AddLine("Set @DBName = :DBName");
    TParameter& db = query.Parameters.ParameterByName("DBName");
    db.SetValue("DerevEvivEdoriv");
    query.SQL.AddLine("Set @TableName = :tablename + :dbname");
    ASSERT_EQ(query.Parameters.Count(), 3u);
    EXPECT_EQ(query.Parameters[0].Name, "DBName");
    EXPECT_EQ(query.Parameters[0].Value(), std::optional<std::string>("DerevEvivEdoriv"));
    EXPECT_EQ(query.Parameters[0].DataType, TFieldType::String);
    EXPECT_EQ(query.Parameters[0].Size, 15);
    EXPECT_EQ(query.Parameters[1].Name, "tablename");
    EXPECT_TRUE(query.Parameters[1].IsNull());
    EXPECT_EQ(query.Parameters[2].Name, "dbname");
    EXPECT_TRUE(query.Parameters[2].IsNull()) << "only the first fresh parameter of the name takes the old one";
    EXPECT_EQ(query.TextToSend(), "Set @DBName = ?\r\nSet @TableName = ? + ?\r\n");
}

TEST_F(QueryText, FormDataKeepsItsOwnParameterList)
{
    query.LoadFormData({"Set @DBName = :DBName", "Set @TableName = :TableName"},
                       {TParameter("DBName", TFieldType::String, 2, std::string()),
                        TParameter("TableName", TFieldType::String, 2, std::string())});
    EXPECT_EQ(query.TextToSend(), "Set @DBName = ?\r\nSet @TableName = ?\r\n");
    ASSERT_EQ(query.Parameters.Count(), 2u);
    EXPECT_EQ(query.Parameters[0].Size, 2);
    EXPECT_EQ(query.Parameters[0].DataType, TFieldType::String);
    EXPECT_EQ(query.Parameters[0].Value(), std::optional<std::string>(""));
}

TEST_F(QueryText, EmptyTextIsAMissingSqlProperty)
{
    try {
        query.OpenRows();
        FAIL() << "no error raised";
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.Message, "QTest: Missing SQL property");
    }
    try {
        query.ExecuteBatch();
        FAIL() << "no error raised";
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.Message, "QTest: Missing SQL property");
    }
    EXPECT_FALSE(connection.Connected());
}

TEST_F(QueryText, NavigationOnAClosedStatementObjectFails)
{
    auto expectClosed = [&](auto&& call) {
        try {
            call();
            FAIL() << "no error raised";
        } catch (const EDatabaseError& error) {
            EXPECT_EQ(error.Message, "QTest: Cannot perform this operation on a closed dataset");
        }
    };
    expectClosed([&] { query.MoveToFirst(); });
    expectClosed([&] { query.MoveToNext(); });
    expectClosed([&] { (void)query.FetchedRowCount(); });
    expectClosed([&] { (void)query.LocateRow("name", "x"); });
    query.CloseRows();  // closing a closed object does nothing
    EXPECT_FALSE(query.Active());
}

TEST_F(QueryText, ParameterByNameNamesTheStatementObject)
{
    query.SQL.AddLine("Set @DBName = :DBName");
    try {
        query.Parameters.ParameterByName("Db");
        FAIL() << "no error raised";
    } catch (const EDatabaseError& error) {
        EXPECT_EQ(error.Message, "QTest: Parameter 'Db' not found");
    }
}

}  // namespace
}  // namespace db
