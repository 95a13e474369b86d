#include "OdbcSession.h"

#include <sql.h>
#include <sqlext.h>

namespace fixtures {

namespace {

std::string Diagnostics(SQLSMALLINT handleType, SQLHANDLE handle)
{
    std::string text;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLCHAR state[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR message[4096] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN rc =
            SQLGetDiagRec(handleType, handle, record, state, &native, message, sizeof message, &length);
        if (!SQL_SUCCEEDED(rc))
            break;
        if (!text.empty())
            text += "\n";
        text += "[" + std::string(reinterpret_cast<char*>(state)) + "] (" + std::to_string(native) + ") " +
                std::string(reinterpret_cast<char*>(message));
    }
    return text.empty() ? "no diagnostic record" : text;
}

struct StatementHandle {
    SQLHSTMT handle = SQL_NULL_HSTMT;
    ~StatementHandle()
    {
        if (handle != SQL_NULL_HSTMT)
            SQLFreeHandle(SQL_HANDLE_STMT, handle);
    }
};

void Check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const std::string& what)
{
    if (!SQL_SUCCEEDED(rc))
        throw OdbcError(what + " failed:\n" + Diagnostics(handleType, handle));
}

void AllocateStatement(SQLHDBC connection, StatementHandle& statement)
{
    Check(SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement.handle), SQL_HANDLE_DBC, connection,
          "allocating a statement");
}

std::string FirstLine(const std::string& text)
{
    const auto end = text.find('\n');
    return end == std::string::npos ? text : text.substr(0, end) + " ...";
}

}  // namespace

OdbcSession::OdbcSession(const std::string& connectionString)
{
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        throw OdbcError("cannot allocate an ODBC environment");
    environment_ = env;
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) {
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        throw OdbcError("cannot allocate an ODBC connection");
    }
    connection_ = dbc;
    SQLCHAR out[1024];
    SQLSMALLINT outLength = 0;
    const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(connectionString.c_str())),
                                          SQL_NTS, out, sizeof out, &outLength, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        const std::string message = Diagnostics(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
        throw OdbcError("connecting failed:\n" + message);
    }
}

OdbcSession::~OdbcSession()
{
    SQLDisconnect(static_cast<SQLHDBC>(connection_));
    SQLFreeHandle(SQL_HANDLE_DBC, static_cast<SQLHDBC>(connection_));
    SQLFreeHandle(SQL_HANDLE_ENV, static_cast<SQLHENV>(environment_));
}

void OdbcSession::Execute(const std::string& batch, const std::function<void(const std::string&)>& onMessage)
{
    const auto dbc = static_cast<SQLHDBC>(connection_);
    StatementHandle statement;
    AllocateStatement(dbc, statement);
    const auto report = [&](SQLRETURN rc, const std::string& what) {
        if (rc == SQL_ERROR)
            throw OdbcError("the server refused " + what + ":\n" + Diagnostics(SQL_HANDLE_STMT, statement.handle) +
                            "\nbatch: " + FirstLine(batch));
        if (rc == SQL_SUCCESS_WITH_INFO && onMessage)
            onMessage(Diagnostics(SQL_HANDLE_STMT, statement.handle));
    };
    SQLRETURN rc = SQLExecDirect(statement.handle, reinterpret_cast<SQLCHAR*>(const_cast<char*>(batch.c_str())),
                                 static_cast<SQLINTEGER>(batch.size()));
    if (rc == SQL_NO_DATA)
        rc = SQL_SUCCESS;
    report(rc, "a batch");
    for (;;) {
        SQLSMALLINT columns = 0;
        SQLNumResultCols(statement.handle, &columns);
        if (columns > 0) {
            while ((rc = SQLFetch(statement.handle)) != SQL_NO_DATA)
                report(rc, "a fetch");
        }
        rc = SQLMoreResults(statement.handle);
        if (rc == SQL_NO_DATA)
            break;
        report(rc, "a statement of the batch");
    }
}

std::vector<std::vector<std::string>> OdbcSession::Query(const std::string& query)
{
    const auto dbc = static_cast<SQLHDBC>(connection_);
    StatementHandle statement;
    AllocateStatement(dbc, statement);
    Check(SQLExecDirect(statement.handle, reinterpret_cast<SQLCHAR*>(const_cast<char*>(query.c_str())),
                        static_cast<SQLINTEGER>(query.size())),
          SQL_HANDLE_STMT, statement.handle, "query " + FirstLine(query));
    SQLSMALLINT columns = 0;
    SQLNumResultCols(statement.handle, &columns);
    std::vector<std::vector<std::string>> rows;
    SQLRETURN rc;
    while ((rc = SQLFetch(statement.handle)) != SQL_NO_DATA) {
        Check(rc, SQL_HANDLE_STMT, statement.handle, "fetching " + FirstLine(query));
        std::vector<std::string> row;
        for (SQLSMALLINT c = 1; c <= columns; ++c) {
            std::string value;
            char buffer[4096];
            SQLLEN indicator = 0;
            while (true) {
                rc = SQLGetData(statement.handle, static_cast<SQLUSMALLINT>(c), SQL_C_CHAR, buffer, sizeof buffer, &indicator);
                if (rc == SQL_NO_DATA || indicator == SQL_NULL_DATA)
                    break;
                Check(rc, SQL_HANDLE_STMT, statement.handle, "reading " + FirstLine(query));
                const std::size_t got = (indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof buffer))
                                            ? sizeof buffer - 1
                                            : static_cast<std::size_t>(indicator);
                value.append(buffer, got);
                if (rc == SQL_SUCCESS)
                    break;
            }
            row.push_back(std::move(value));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace fixtures
