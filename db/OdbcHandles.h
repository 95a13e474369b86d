#pragma once

#include "db/OdbcHeaders.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/Errors.h"

namespace db::odbc {

inline bool Succeeded(SQLRETURN rc)
{
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the wide-character ODBC calls take UTF-16");

// Text at the wide-character ODBC boundary: UTF-16 in the driver manager's own unit type.
using WideText = std::basic_string<SQLWCHAR>;

// UTF-8 text of the program as the wide calls take it.
WideText ToWide(std::string_view utf8);
// `length` code units of UTF-16 back to UTF-8.
std::string FromWide(const SQLWCHAR* text, std::size_t length);

// Every diagnostic record the handle holds, in the driver's order.
std::vector<TDiagnosticRecord> ReadDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

// The EOleException for a failed call on `handle`.
EOleException ClientError(SQLSMALLINT handleType, SQLHANDLE handle, SQLRETURN rc);

// Owns one ODBC handle; move-only, freed on destruction.
template <SQLSMALLINT HandleType>
class Handle {
public:
    Handle() = default;
    ~Handle() { Free(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept
    {
        if (this != &other) {
            Free();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }

    // Allocates a handle under `parent` (SQL_NULL_HANDLE for an environment).
    static Handle Allocate(SQLSMALLINT parentType, SQLHANDLE parent)
    {
        Handle result;
        const SQLRETURN rc = SQLAllocHandle(HandleType, parent, &result.handle_);
        if (!Succeeded(rc)) {
            result.handle_ = nullptr;
            if (parent == SQL_NULL_HANDLE)
                throw EOleException(OleErrorText(static_cast<std::uint32_t>(rc)), rc);
            throw ClientError(parentType, parent, rc);
        }
        return result;
    }

    SQLHANDLE Get() const { return handle_; }
    explicit operator bool() const { return handle_ != SQL_NULL_HANDLE; }

    void Free()
    {
        if (handle_ != SQL_NULL_HANDLE)
            SQLFreeHandle(HandleType, std::exchange(handle_, nullptr));
    }

private:
    SQLHANDLE handle_ = nullptr;
};

using EnvironmentHandle = Handle<SQL_HANDLE_ENV>;
using ConnectionHandle = Handle<SQL_HANDLE_DBC>;
using StatementHandle = Handle<SQL_HANDLE_STMT>;

// Brings a statement back to a usable state after a failed call: cancels whatever the driver
// still has under way for it, closes its cursor and drops its parameter bindings. Raises
// nothing; the first error is what counts.
void RecoverStatement(SQLHSTMT statement);

// Raises the client's error when `rc` reports a failure of a call on `handle`.
inline void Check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle)
{
    if (!Succeeded(rc))
        throw ClientError(handleType, handle, rc);
}

}  // namespace db::odbc
