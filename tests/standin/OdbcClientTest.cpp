// unixODBC with FreeTDS's driver against the stand-in, through the ODBC API
// as the utility uses it.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <string>
#include <vector>

#include "StandinProcess.h"

namespace standin::fixture {
namespace {

struct Diagnostic {
    std::string state;
    SQLINTEGER native = 0;
    std::string text;
};

std::vector<Diagnostic> diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    std::vector<Diagnostic> out;
    for (SQLSMALLINT i = 1;; ++i) {
        SQLCHAR state[6] = {};
        SQLCHAR text[1024] = {};
        SQLSMALLINT length = 0;
        Diagnostic d;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, i, state, &d.native, text, sizeof text, &length))) break;
        d.state = reinterpret_cast<char*>(state);
        d.text = reinterpret_cast<char*>(text);
        out.push_back(d);
    }
    return out;
}

std::string describe(const std::vector<Diagnostic>& list) {
    std::string out;
    for (const auto& d : list) out += d.state + " " + std::to_string(d.native) + " " + d.text + "\n";
    return out;
}

class Odbc {
public:
    Odbc() {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    }
    ~Odbc() {
        if (connected_) SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    SQLRETURN connect(const std::string& connectionString) {
        SQLCHAR out[1024];
        SQLSMALLINT outLength = 0;
        SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)connectionString.c_str(), SQL_NTS, out, sizeof out,
                                        &outLength, SQL_DRIVER_NOPROMPT);
        connected_ = SQL_SUCCEEDED(rc);
        return rc;
    }
    SQLHDBC dbc() const { return dbc_; }

private:
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    bool connected_ = false;
};

class Statement {
public:
    explicit Statement(SQLHDBC dbc) { SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt_); }
    ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, stmt_); }
    SQLHSTMT get() const { return stmt_; }
    std::string errors() const { return describe(diagnostics(SQL_HANDLE_STMT, stmt_)); }

    std::vector<std::string> columnNames() {
        SQLSMALLINT count = 0;
        SQLNumResultCols(stmt_, &count);
        std::vector<std::string> names;
        for (SQLSMALLINT i = 1; i <= count; ++i) {
            SQLCHAR name[256] = {};
            SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            SQLDescribeCol(stmt_, i, name, sizeof name, &length, &type, &size, &digits, &nullable);
            names.emplace_back(reinterpret_cast<char*>(name));
        }
        return names;
    }
    // All rows of the current result, NULL as "NULL".
    std::vector<std::vector<std::string>> rows() {
        SQLSMALLINT count = 0;
        SQLNumResultCols(stmt_, &count);
        std::vector<std::vector<std::string>> out;
        while (SQL_SUCCEEDED(SQLFetch(stmt_))) {
            std::vector<std::string> row;
            for (SQLSMALLINT i = 1; i <= count; ++i) {
                char buffer[1024] = {};
                SQLLEN indicator = 0;
                SQLGetData(stmt_, i, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
                row.emplace_back(indicator == SQL_NULL_DATA ? "NULL" : buffer);
            }
            out.push_back(row);
        }
        return out;
    }

private:
    SQLHSTMT stmt_ = SQL_NULL_HSTMT;
};

using Rows = std::vector<std::vector<std::string>>;
using Names = std::vector<std::string>;

class OdbcClient : public ::testing::Test {
protected:
    void SetUp() override {
        SQLRETURN rc = odbc.connect(server.odbcConnectionString());
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << describe(diagnostics(SQL_HANDLE_DBC, odbc.dbc())) << server.serverLog();
    }
    StandinProcess server;
    Odbc odbc;
};

TEST_F(OdbcClient, BatchGivesEachResultInTurn) {
    Statement stmt(odbc.dbc());
    const std::string sql =
        "SELECT 1 AS one, 'alef' AS name; SET NOCOUNT ON; SELECT N'بهار' AS arabic, 2.50 AS price, NULL AS nothing";
    ASSERT_EQ(SQLExecDirect(stmt.get(), (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_SUCCESS) << stmt.errors();
    EXPECT_EQ(stmt.columnNames(), (Names{"one", "name"}));
    EXPECT_EQ(stmt.rows(), (Rows{{"1", "alef"}}));
    ASSERT_EQ(SQLMoreResults(stmt.get()), SQL_SUCCESS) << stmt.errors();
    EXPECT_EQ(stmt.columnNames(), (Names{"arabic", "price", "nothing"}));
    EXPECT_EQ(stmt.rows(), (Rows{{"بهار", "2.50", "NULL"}}));
    EXPECT_EQ(SQLMoreResults(stmt.get()), SQL_NO_DATA);

    auto trace = server.readTrace();
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[1].kind, "batch");
    EXPECT_EQ(trace[1].fields, (std::vector<std::optional<std::string>>{sql}));
}

TEST_F(OdbcClient, ParametersTravelAsPreparedAndDirectCalls) {
    Statement prepared(odbc.dbc());
    char text[64] = "سلام";
    SQLLEN textLength = SQL_NTS;
    SQLINTEGER number = 7;
    SQLLEN numberLength = 0;
    ASSERT_EQ(SQLPrepare(prepared.get(), (SQLCHAR*)"SELECT ? AS a, ? AS b", SQL_NTS), SQL_SUCCESS);
    SQLBindParameter(prepared.get(), 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, text, sizeof text, &textLength);
    SQLBindParameter(prepared.get(), 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &number, 0, &numberLength);
    ASSERT_EQ(SQLExecute(prepared.get()), SQL_SUCCESS) << prepared.errors();
    EXPECT_EQ(prepared.columnNames(), (Names{"a", "b"}));
    EXPECT_EQ(prepared.rows(), (Rows{{"سلام", "7"}}));
    SQLFreeStmt(prepared.get(), SQL_CLOSE);
    std::string second = "second\tline";
    std::copy(second.c_str(), second.c_str() + second.size() + 1, text);
    number = -8;
    ASSERT_EQ(SQLExecute(prepared.get()), SQL_SUCCESS) << prepared.errors();
    EXPECT_EQ(prepared.rows(), (Rows{{"second\tline", "-8"}}));

    Statement direct(odbc.dbc());
    SQLLEN nullIndicator = SQL_NULL_DATA;
    SQLBindParameter(direct.get(), 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, text, sizeof text, &nullIndicator);
    ASSERT_EQ(SQLExecDirect(direct.get(), (SQLCHAR*)"SELECT ? AS missing", SQL_NTS), SQL_SUCCESS) << direct.errors();
    EXPECT_EQ(direct.rows(), (Rows{{"NULL"}}));

    using Fields = std::vector<std::optional<std::string>>;
    auto trace = server.readTrace();
    ASSERT_EQ(trace.size(), 4u);
    EXPECT_EQ(trace[1].kind, "rpc");
    EXPECT_EQ(trace[1].fields, (Fields{"sp_prepexec", "SELECT @P1 AS a, @P2 AS b", "@P1 VARCHAR(20),@P2 INT", "",
                                       "varchar(20)", "سلام", "", "int", "7"}));
    EXPECT_EQ(trace[2].fields, (Fields{"sp_execute", "SELECT @P1 AS a, @P2 AS b", "@P1 VARCHAR(20),@P2 INT", "",
                                       "varchar(20)", "second\tline", "", "int", "-8"}));
    EXPECT_EQ(trace[3].fields,
              (Fields{"sp_executesql", "SELECT @P1 AS missing", "@P1 VARCHAR(10)", "", "varchar(10)", std::nullopt}));
}

TEST_F(OdbcClient, LongValuesCrossPacketsBothWays) {
    Statement stmt(odbc.dbc());
    std::string value;
    for (int i = 0; value.size() < 9000; ++i) value += "\xD8\xA8" + std::to_string(i % 10);  // beh and a digit
    SQLLEN length = SQLLEN(value.size());
    SQLBindParameter(stmt.get(), 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, value.size(), 0, value.data(),
                     SQLLEN(value.size()), &length);
    ASSERT_EQ(SQLExecDirect(stmt.get(), (SQLCHAR*)"SELECT ? AS long_text", SQL_NTS), SQL_SUCCESS) << stmt.errors();
    ASSERT_EQ(SQLFetch(stmt.get()), SQL_SUCCESS);
    std::string back;
    char chunk[1000];
    SQLLEN indicator = 0;
    SQLRETURN rc;
    while ((rc = SQLGetData(stmt.get(), 1, SQL_C_CHAR, chunk, sizeof chunk, &indicator)) != SQL_NO_DATA) {
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << stmt.errors();
        back += chunk;
    }
    EXPECT_EQ(back, value);

    auto trace = server.readTrace();
    ASSERT_EQ(trace.size(), 2u);
    ASSERT_EQ(trace[1].fields.size(), 6u);
    EXPECT_EQ(trace[1].fields[2], "@P1 VARCHAR(MAX)");
    EXPECT_EQ(trace[1].fields[4], "varchar(max)");
    EXPECT_EQ(trace[1].fields[5], value);
}

TEST_F(OdbcClient, ServerErrorArrivesWithNumberAndText) {
    Statement stmt(odbc.dbc());
    ASSERT_EQ(SQLExecDirect(stmt.get(), (SQLCHAR*)"SELECT 1,", SQL_NTS), SQL_ERROR);
    auto errors = diagnostics(SQL_HANDLE_STMT, stmt.get());
    ASSERT_EQ(errors.size(), 1u) << describe(errors);
    EXPECT_EQ(errors[0].state, "42000");
    EXPECT_EQ(errors[0].native, 102);
    EXPECT_EQ(errors[0].text, "[FreeTDS][SQL Server]Incorrect syntax near ','.");

    // The session goes on after the error.
    Statement next(odbc.dbc());
    ASSERT_EQ(SQLExecDirect(next.get(), (SQLCHAR*)"SELECT 'after' AS a", SQL_NTS), SQL_SUCCESS) << next.errors();
    EXPECT_EQ(next.rows(), (Rows{{"after"}}));
}

TEST_F(OdbcClient, PreparedStatementDescribesItsColumnsBeforeRunning) {
    Statement stmt(odbc.dbc());
    SQLINTEGER number = 5;
    SQLLEN numberLength = 0;
    ASSERT_EQ(SQLPrepare(stmt.get(), (SQLCHAR*)"SELECT ? AS a, N'x' AS b", SQL_NTS), SQL_SUCCESS);
    SQLBindParameter(stmt.get(), 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &number, 0, &numberLength);
    EXPECT_EQ(stmt.columnNames(), (Names{"a", "b"})) << stmt.errors();
    SQLSMALLINT type = 0;
    SQLDescribeCol(stmt.get(), 1, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr);
    EXPECT_EQ(type, SQL_INTEGER);
    SQLDescribeCol(stmt.get(), 2, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr);
    EXPECT_EQ(type, SQL_WVARCHAR);
    ASSERT_EQ(SQLExecute(stmt.get()), SQL_SUCCESS) << stmt.errors();
    EXPECT_EQ(stmt.rows(), (Rows{{"5", "x"}}));

    auto trace = server.readTrace();
    ASSERT_EQ(trace.size(), 3u);
    EXPECT_EQ(trace[1].fields.at(0), "sp_prepare");
    EXPECT_EQ(trace[2].fields.at(0), "sp_execute");
}

TEST_F(OdbcClient, TransactionsFollowAutocommitAndEndTran) {
    ASSERT_EQ(SQLSetConnectAttr(odbc.dbc(), SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0), SQL_SUCCESS);
    {
        Statement stmt(odbc.dbc());
        ASSERT_EQ(SQLExecDirect(stmt.get(), (SQLCHAR*)"SELECT 1 AS a", SQL_NTS), SQL_SUCCESS) << stmt.errors();
        EXPECT_EQ(stmt.rows(), (Rows{{"1"}}));
    }
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, odbc.dbc(), SQL_COMMIT), SQL_SUCCESS);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, odbc.dbc(), SQL_ROLLBACK), SQL_SUCCESS);
    EXPECT_EQ(SQLSetConnectAttr(odbc.dbc(), SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0), SQL_SUCCESS);

    using Fields = std::vector<std::optional<std::string>>;
    std::vector<Fields> transactions;
    for (const auto& record : server.readTrace())
        if (record.kind == "transaction") transactions.push_back(record.fields);
    EXPECT_EQ(transactions, (std::vector<Fields>{{"begin"}, {"commit", "begin"}, {"rollback", "begin"}, {"rollback", ""}}));
}

TEST_F(OdbcClient, UseChangesToMasterAndRefusesOtherDatabases) {
    Statement use(odbc.dbc());
    ASSERT_EQ(SQLExecDirect(use.get(), (SQLCHAR*)"USE master", SQL_NTS), SQL_SUCCESS_WITH_INFO);
    auto infos = diagnostics(SQL_HANDLE_STMT, use.get());
    ASSERT_EQ(infos.size(), 1u) << describe(infos);
    EXPECT_EQ(infos[0].native, 5701);
    EXPECT_EQ(infos[0].text, "[FreeTDS][SQL Server]Changed database context to 'master'.");

    Statement other(odbc.dbc());
    ASSERT_EQ(SQLExecDirect(other.get(), (SQLCHAR*)"USE [nowhere]", SQL_NTS), SQL_ERROR);
    auto errors = diagnostics(SQL_HANDLE_STMT, other.get());
    ASSERT_EQ(errors.size(), 1u) << describe(errors);
    EXPECT_EQ(errors[0].native, 911);
    EXPECT_EQ(errors[0].text,
              "[FreeTDS][SQL Server]Database 'nowhere' does not exist. Make sure that the name is entered correctly.");
}

TEST(OdbcLogin, WrongPasswordIsRefusedWith18456) {
    StandinProcess server;
    Odbc odbc;
    std::string connection = server.odbcConnectionString();
    connection.replace(connection.find("PWD=") + 4, server.saPassword().size(), "wrong");
    ASSERT_EQ(odbc.connect(connection), SQL_ERROR);
    auto errors = diagnostics(SQL_HANDLE_DBC, odbc.dbc());
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0].native, 18456) << describe(errors);
    EXPECT_EQ(errors[0].text, "[FreeTDS][SQL Server]Login failed for user 'sa'.");
    EXPECT_TRUE(server.running());
}

}  // namespace
}  // namespace standin::fixture
