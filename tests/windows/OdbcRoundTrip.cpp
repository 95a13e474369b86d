// A Windows program that checks the road from a Windows build to a server:
// the wide-character ODBC calls, through the driver manager named by the
// connection string, with Persian text both ways.
// usage: odbc_roundtrip.exe "DRIVER={...};SERVER=...;..."
// Prints what came back as UTF-16 code units in hex; exit code 0 when the
// text came back unchanged.
#include <windows.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <string>

namespace {

// "وارده زرو ی" with ARABIC LETTER FARSI YEH (U+06CC) and a blank.
const wchar_t kPersian[] = L"\u0648\u0627\u0631\u062f\u0647 \u0632\u0631\u0648 \u06cc";

std::wstring Widened(const char* text)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring wide(length > 0 ? length - 1 : 0, L'\0');
    if (length > 1)
        MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), length);
    return wide;
}

void PrintDiagnostics(SQLSMALLINT type, SQLHANDLE handle)
{
    SQLWCHAR state[6] = {};
    SQLWCHAR message[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    for (SQLSMALLINT i = 1; SQLGetDiagRecW(type, handle, i, state, &native, message, 1024, &length) == SQL_SUCCESS; ++i)
        std::fwprintf(stderr, L"[%ls] %d %ls\n", reinterpret_cast<wchar_t*>(state), int(native),
                      reinterpret_cast<wchar_t*>(message));
}

void PrintHex(const char* label, const std::wstring& text)
{
    std::printf("%s", label);
    for (wchar_t c : text)
        std::printf(" %04X", unsigned(c));
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: odbc_roundtrip CONNECTION-STRING\n");
        return 2;
    }
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);

    std::wstring connection = Widened(argv[1]);
    SQLWCHAR out[1024];
    SQLSMALLINT outLength = 0;
    SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, reinterpret_cast<SQLWCHAR*>(connection.data()), SQL_NTS, out, 1024,
                                     &outLength, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        std::fprintf(stderr, "SQLDriverConnectW failed\n");
        PrintDiagnostics(SQL_HANDLE_DBC, dbc);
        return 1;
    }
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    std::wstring query = std::wstring(L"SELECT N'") + kPersian + L"' AS Name";
    rc = SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR*>(query.data()), SQL_NTS);
    if (!SQL_SUCCEEDED(rc)) {
        std::fprintf(stderr, "SQLExecDirectW failed\n");
        PrintDiagnostics(SQL_HANDLE_STMT, stmt);
        return 1;
    }
    SQLWCHAR value[256] = {};
    SQLLEN indicator = 0;
    rc = SQLFetch(stmt);
    if (SQL_SUCCEEDED(rc))
        rc = SQLGetData(stmt, 1, SQL_C_WCHAR, value, sizeof value, &indicator);
    if (!SQL_SUCCEEDED(rc)) {
        std::fprintf(stderr, "fetching the value failed\n");
        PrintDiagnostics(SQL_HANDLE_STMT, stmt);
        return 1;
    }
    const std::wstring received(reinterpret_cast<wchar_t*>(value), std::size_t(indicator) / sizeof(SQLWCHAR));
    PrintHex("sent:", kPersian);
    PrintHex("received:", received);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return received == kPersian ? 0 : 1;
}
