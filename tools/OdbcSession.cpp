#include "OdbcSession.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdio>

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

namespace {

// Reads a whole character or binary value; false for NULL.
bool ReadLong(SQLHSTMT statement, SQLUSMALLINT column, SQLSMALLINT cType, std::string& value)
{
    value.clear();
    char buffer[8192];
    const std::size_t terminator = cType == SQL_C_CHAR ? 1 : 0;
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = SQLGetData(statement, column, cType, buffer, sizeof buffer, &indicator);
        if (rc == SQL_NO_DATA)
            return true;
        if (!SQL_SUCCEEDED(rc))
            throw OdbcError("reading column " + std::to_string(column) + " failed:\n" + Diagnostics(SQL_HANDLE_STMT, statement));
        if (indicator == SQL_NULL_DATA)
            return false;
        const bool more = rc == SQL_SUCCESS_WITH_INFO &&
                          (indicator == SQL_NO_TOTAL || indicator > static_cast<SQLLEN>(sizeof buffer - terminator));
        const std::size_t got = more ? sizeof buffer - terminator : static_cast<std::size_t>(indicator);
        value.append(buffer, got);
        if (!more)
            return true;
    }
}

}  // namespace

std::vector<std::vector<Cell>> OdbcSession::QueryCanonical(const std::string& query, const std::vector<int>& typeCodes)
{
    const auto dbc = static_cast<SQLHDBC>(connection_);
    StatementHandle statement;
    AllocateStatement(dbc, statement);
    const SQLHSTMT stmt = statement.handle;
    Check(SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(query.c_str())),
                        static_cast<SQLINTEGER>(query.size())),
          SQL_HANDLE_STMT, stmt, "query " + FirstLine(query));
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    if (static_cast<std::size_t>(columns) != typeCodes.size())
        throw OdbcError("query " + FirstLine(query) + " returned " + std::to_string(columns) + " columns, expected " +
                        std::to_string(typeCodes.size()));
    std::vector<int> scales(typeCodes.size());
    for (SQLSMALLINT c = 1; c <= columns; ++c) {
        SQLSMALLINT digits = 0;
        SQLDescribeCol(stmt, static_cast<SQLUSMALLINT>(c), nullptr, 0, nullptr, nullptr, nullptr, &digits, nullptr);
        scales[static_cast<std::size_t>(c - 1)] = digits;
    }

    std::vector<std::vector<Cell>> rows;
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt)) != SQL_NO_DATA) {
        Check(rc, SQL_HANDLE_STMT, stmt, "fetching " + FirstLine(query));
        std::vector<Cell> row;
        for (SQLSMALLINT c = 1; c <= columns; ++c) {
            const auto column = static_cast<SQLUSMALLINT>(c);
            const int code = typeCodes[static_cast<std::size_t>(c - 1)];
            SQLLEN indicator = 0;
            const auto get = [&](SQLSMALLINT cType, void* target, SQLLEN size) {
                Check(SQLGetData(stmt, column, cType, target, size, &indicator), SQL_HANDLE_STMT, stmt,
                      "reading column " + std::to_string(c));
                return indicator != SQL_NULL_DATA;
            };
            Cell cell;
            switch (code) {
            case 48: case 52: case 56: case 127: {
                SQLBIGINT v = 0;
                if (get(SQL_C_SBIGINT, &v, 0))
                    cell = IntegerText(v);
                break;
            }
            case 104: {
                SQLBIGINT v = 0;
                if (get(SQL_C_SBIGINT, &v, 0))
                    cell = v != 0 ? "1" : "0";
                break;
            }
            case 59: case 62: {
                double v = 0;
                if (get(SQL_C_DOUBLE, &v, 0))
                    cell = FloatText(code == 59 ? static_cast<double>(static_cast<float>(v)) : v);
                break;
            }
            case 60: case 122: case 106: case 108: {
                std::string text;
                if (ReadLong(stmt, column, SQL_C_CHAR, text))
                    cell = FixedPointText(text, (code == 60 || code == 122) ? 4 : scales[static_cast<std::size_t>(c - 1)]);
                break;
            }
            case 58: case 61: {
                SQL_TIMESTAMP_STRUCT v{};
                if (get(SQL_C_TYPE_TIMESTAMP, &v, sizeof v))
                    cell = DateTimeText({v.year, v.month, v.day, v.hour, v.minute, v.second,
                                         static_cast<int>((v.fraction + 500000) / 1000000)});
                break;
            }
            case 173: case 34: case 189: case 165: {
                std::string bytes;
                if (ReadLong(stmt, column, SQL_C_BINARY, bytes))
                    cell = HexText(std::vector<uint8_t>(bytes.begin(), bytes.end()));
                break;
            }
            case 36: {
                SQLGUID v{};
                if (get(SQL_C_GUID, &v, sizeof v)) {
                    char text[40];
                    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                                  static_cast<unsigned>(v.Data1), v.Data2, v.Data3, v.Data4[0], v.Data4[1], v.Data4[2],
                                  v.Data4[3], v.Data4[4], v.Data4[5], v.Data4[6], v.Data4[7]);
                    cell = std::string(text);
                }
                break;
            }
            default: {
                std::string text;
                if (ReadLong(stmt, column, SQL_C_CHAR, text))
                    cell = std::move(text);
                break;
            }
            }
            row.push_back(std::move(cell));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace fixtures
