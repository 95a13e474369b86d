// A small ODBC client (unixODBC with FreeTDS's driver) for the engine's tests
// against sqlserver-standin: runs a batch and collects its first result set
// and every diagnostic on the way.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

namespace standin::test {

using Rows = std::vector<std::vector<std::string>>;

inline std::string diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    std::string out;
    for (SQLSMALLINT i = 1;; ++i) {
        SQLCHAR state[6] = {};
        SQLCHAR text[1024] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, i, state, &native, text, sizeof text, &length))) break;
        out += std::to_string(native) + " " + reinterpret_cast<char*>(text) + "\n";
    }
    return out;
}

// The first result set that has columns, and every diagnostic on the way.
struct Result {
    std::vector<std::string> names;
    std::vector<SQLSMALLINT> types;
    Rows rows;
    std::string messages;
    bool failed = false;
};

class Client {
public:
    explicit Client(const std::string& connection) {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
        SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
        SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)connection.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                        SQL_DRIVER_NOPROMPT);
        connected_ = SQL_SUCCEEDED(rc);
        if (!connected_) error_ = diagnostics(SQL_HANDLE_DBC, dbc_);
    }
    ~Client() {
        if (connected_) SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
    }
    bool connected() const { return connected_; }
    const std::string& error() const { return error_; }

    // Runs a batch with its ? markers bound to 8-bit text, as the utility binds them.
    Result run(const std::string& sql, const std::vector<std::string>& parameters = {}) {
        Result result;
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &stmt);
        std::vector<SQLLEN> lengths(parameters.size());
        for (size_t k = 0; k < parameters.size(); ++k) {
            lengths[k] = static_cast<SQLLEN>(parameters[k].size());
            SQLBindParameter(stmt, static_cast<SQLUSMALLINT>(k + 1), SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                             parameters[k].size() + 1, 0, (SQLPOINTER)parameters[k].c_str(), 0, &lengths[k]);
        }
        SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
        while (true) {
            if (rc == SQL_ERROR) result.failed = true;
            if (rc != SQL_SUCCESS && rc != SQL_NO_DATA) result.messages += diagnostics(SQL_HANDLE_STMT, stmt);
            if (rc == SQL_NO_DATA || rc == SQL_INVALID_HANDLE) break;
            SQLSMALLINT count = 0;
            SQLNumResultCols(stmt, &count);
            if (count > 0 && result.names.empty()) {
                for (SQLSMALLINT i = 1; i <= count; ++i) {
                    SQLCHAR name[256] = {};
                    SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
                    SQLULEN size = 0;
                    SQLDescribeCol(stmt, i, name, sizeof name, &length, &type, &size, &digits, &nullable);
                    result.names.emplace_back(reinterpret_cast<char*>(name));
                    result.types.push_back(type);
                }
                SQLRETURN fetch;
                while (SQL_SUCCEEDED(fetch = SQLFetch(stmt))) {
                    std::vector<std::string> row;
                    for (SQLSMALLINT i = 1; i <= count; ++i) {
                        char buffer[4096] = {};
                        SQLLEN indicator = 0;
                        SQLGetData(stmt, i, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
                        row.emplace_back(indicator == SQL_NULL_DATA ? "NULL" : buffer);
                    }
                    result.rows.push_back(row);
                }
                if (fetch == SQL_ERROR) {
                    result.failed = true;
                    result.messages += diagnostics(SQL_HANDLE_STMT, stmt);
                }
            }
            rc = SQLMoreResults(stmt);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        return result;
    }

private:
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
    bool connected_ = false;
    std::string error_;
};

}  // namespace standin::test
