#include "db/OdbcHandles.h"

#include <algorithm>

#include "db/Text.h"

namespace db::odbc {

WideText ToWide(std::string_view utf8)
{
    const std::u16string utf16 = Utf16FromUtf8(utf8);
    return WideText(utf16.begin(), utf16.end());
}

std::string FromWide(const SQLWCHAR* text, std::size_t length)
{
    return Utf8FromUtf16(std::u16string(text, text + length));
}

std::vector<TDiagnosticRecord> ReadDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle)
{
    std::vector<TDiagnosticRecord> records;
    if (handle == SQL_NULL_HANDLE)
        return records;
    for (SQLSMALLINT number = 1;; ++number) {
        SQLWCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        std::vector<SQLWCHAR> text(1024);
        SQLRETURN rc = SQLGetDiagRecW(handleType, handle, number, state, &native, text.data(),
                                      static_cast<SQLSMALLINT>(text.size()), &length);
        if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(text.size())) {
            text.resize(static_cast<std::size_t>(length) + 1);
            rc = SQLGetDiagRecW(handleType, handle, number, state, &native, text.data(),
                                static_cast<SQLSMALLINT>(text.size()), &length);
        }
        if (!Succeeded(rc))
            break;
        TDiagnosticRecord record;
        std::size_t stateLength = 0;
        while (stateLength < SQL_SQLSTATE_SIZE && state[stateLength] != 0)
            ++stateLength;
        record.SqlState = FromWide(state, stateLength);
        record.NativeError = native;
        const auto textLength = std::min<std::size_t>(static_cast<std::size_t>(length), text.size() - 1);
        record.Text = FromWide(text.data(), textLength);
        records.push_back(std::move(record));
    }
    return records;
}

void RecoverStatement(SQLHSTMT statement)
{
    if (statement == SQL_NULL_HANDLE)
        return;
    SQLCancel(statement);
    SQLFreeStmt(statement, SQL_CLOSE);
    SQLFreeStmt(statement, SQL_RESET_PARAMS);
}

EOleException ClientError(SQLSMALLINT handleType, SQLHANDLE handle, SQLRETURN rc)
{
    auto records = ReadDiagnostics(handleType, handle);
    std::string message = ClientErrorMessage(records, static_cast<std::uint32_t>(rc));
    const std::int32_t code = !records.empty() ? records.front().NativeError : rc;
    return EOleException(std::move(message), code, std::move(records));
}

}  // namespace db::odbc
