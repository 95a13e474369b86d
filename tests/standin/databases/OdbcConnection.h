// A unixODBC connection through FreeTDS's driver for the database tests:
// batches with or without one text parameter, their rows as text, and every
// diagnostic record (errors and the INFO messages of BACKUP and RESTORE).
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

namespace standin::fixture {

struct Diagnostic {
    std::string state;
    SQLINTEGER native = 0;
    std::string text;
};

using Rows = std::vector<std::vector<std::string>>;

struct Result {
    SQLRETURN rc = SQL_ERROR;
    Rows rows;                            // of the first result set
    std::vector<Diagnostic> diagnostics;  // of every result

    // SQL_NO_DATA: a statement without rows or count, such as KILL.
    bool ok() const { return SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA; }
    std::vector<SQLINTEGER> numbers() const
    {
        std::vector<SQLINTEGER> out;
        for (const auto& d : diagnostics)
            out.push_back(d.native);
        return out;
    }
    std::string describe() const
    {
        std::string out;
        for (const auto& d : diagnostics)
            out += d.state + " " + std::to_string(d.native) + " " + d.text + "\n";
        return out;
    }
};

class OdbcConnection {
public:
    explicit OdbcConnection(const std::string& connectionString)
    {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
        SQLCHAR out[1024];
        SQLSMALLINT outLength = 0;
        connected_ = SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)connectionString.c_str(), SQL_NTS, out,
                                                    sizeof out, &outLength, SQL_DRIVER_NOPROMPT));
    }
    ~OdbcConnection()
    {
        if (connected_)
            SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;

    bool connected() const { return connected_; }

    // Sends `sql`; a '?' in it takes `parameter` as a Unicode text value.
    Result run(const std::string& sql, const std::string* parameter = nullptr)
    {
        Result result;
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt);
        std::string value = parameter ? *parameter : std::string();
        SQLLEN length = SQL_NTS;
        if (parameter)
            SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_WVARCHAR, 4000, 0, value.data(),
                             SQLLEN(value.size() + 1), &length);
        result.rc = SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
        bool first = true;
        SQLRETURN more = result.rc;
        while (more != SQL_NO_DATA) {
            collect(stmt, result.diagnostics);
            if (!SQL_SUCCEEDED(more))
                break;
            SQLSMALLINT columns = 0;
            SQLNumResultCols(stmt, &columns);
            if (columns > 0) {
                Rows rows = fetch(stmt, columns);
                if (first)
                    result.rows = rows;
                first = false;
            }
            more = SQLMoreResults(stmt);
            if (more == SQL_ERROR)
                result.rc = SQL_ERROR;
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return result;
    }

private:
    static void collect(SQLHSTMT stmt, std::vector<Diagnostic>& out)
    {
        for (SQLSMALLINT i = 1;; ++i) {
            SQLCHAR state[6] = {};
            SQLCHAR text[2048] = {};
            SQLSMALLINT length = 0;
            Diagnostic d;
            if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, i, state, &d.native, text, sizeof text, &length)))
                break;
            d.state = reinterpret_cast<char*>(state);
            d.text = reinterpret_cast<char*>(text);
            out.push_back(d);
        }
    }
    static Rows fetch(SQLHSTMT stmt, SQLSMALLINT columns)
    {
        Rows rows;
        while (SQL_SUCCEEDED(SQLFetch(stmt))) {
            std::vector<std::string> row;
            for (SQLSMALLINT c = 1; c <= columns; ++c) {
                std::string value;
                char chunk[1024];
                SQLLEN indicator = 0;
                SQLRETURN rc;
                while (SQL_SUCCEEDED(rc = SQLGetData(stmt, c, SQL_C_CHAR, chunk, sizeof chunk, &indicator))) {
                    if (indicator == SQL_NULL_DATA) {
                        value = "NULL";
                        break;
                    }
                    value += chunk;
                    if (rc == SQL_SUCCESS)
                        break;
                }
                row.push_back(value);
            }
            rows.push_back(row);
        }
        return rows;
    }

    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    bool connected_ = false;
};

}  // namespace standin::fixture
