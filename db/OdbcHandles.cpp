#include "db/OdbcHandles.h"

#include <algorithm>

namespace db::odbc {

std::vector<TDiagnosticRecord> ReadDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle)
{
    std::vector<TDiagnosticRecord> records;
    if (handle == SQL_NULL_HANDLE)
        return records;
    for (SQLSMALLINT number = 1;; ++number) {
        SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        std::vector<SQLCHAR> text(1024);
        SQLRETURN rc = SQLGetDiagRec(handleType, handle, number, state, &native, text.data(),
                                     static_cast<SQLSMALLINT>(text.size()), &length);
        if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(text.size())) {
            text.resize(static_cast<std::size_t>(length) + 1);
            rc = SQLGetDiagRec(handleType, handle, number, state, &native, text.data(),
                               static_cast<SQLSMALLINT>(text.size()), &length);
        }
        if (!Succeeded(rc))
            break;
        TDiagnosticRecord record;
        record.SqlState = reinterpret_cast<const char*>(state);
        record.NativeError = native;
        const auto textLength = std::min<std::size_t>(static_cast<std::size_t>(length), text.size() - 1);
        record.Text.assign(reinterpret_cast<const char*>(text.data()), textLength);
        records.push_back(std::move(record));
    }
    return records;
}

EOleException ClientError(SQLSMALLINT handleType, SQLHANDLE handle, SQLRETURN rc)
{
    auto records = ReadDiagnostics(handleType, handle);
    std::string message = ClientErrorMessage(records, static_cast<std::uint32_t>(rc));
    const std::int32_t code = !records.empty() ? records.front().NativeError : rc;
    return EOleException(std::move(message), code, std::move(records));
}

}  // namespace db::odbc
