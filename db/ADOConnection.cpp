/*
 * Wraps an ODBC environment and connection handle. SetConnected and NewStatement open on demand
 * through Connect, which translates the connection string for the chosen driver, connects without
 * prompting, and records whether the driver can hold long time-outs. Connect builds everything in
 * locals and stores the handles only after every step succeeds, so a failed connect leaves the
 * object disconnected. Disconnect frees both handles and also runs from the destructor and from
 * Reopen.
 */
#include "db/ADOConnection.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "db/ConnectionString.h"
#include "db/DriverChoice.h"

namespace db {

TADOConnection::TADOConnection(std::string name, std::string odbcDriver)
    : name_(std::move(name)), odbcDriver_(std::move(odbcDriver))
{
}

TADOConnection::~TADOConnection()
{
    Disconnect();
}

std::string TADOConnection::OdbcDriverName()
{
    return ChosenOdbcDriver();
}

// Only stores the text; an open connection keeps its old string until the next connect.
void TADOConnection::SetConnectionString(std::string text)
{
    if (text == connectionString_)
        return;
    connectionString_ = std::move(text);
}

void TADOConnection::SetConnected(bool connected)
{
    if (connected == Connected())
        return;
    if (connected)
        Connect();
    else
        Disconnect();
}

void TADOConnection::Connect()
{
    const TOdbcConnectParameters parameters = TranslateConnectionString(connectionString_, odbcDriver_);

    auto environment = odbc::EnvironmentHandle::Allocate(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
    odbc::Check(SQLSetEnvAttr(environment.Get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                SQL_HANDLE_ENV, environment.Get());
    auto connection = odbc::ConnectionHandle::Allocate(SQL_HANDLE_ENV, environment.Get());
    // A login time-out is set only when the translated string produced one.
    if (parameters.LoginTimeoutSeconds)
        odbc::Check(SQLSetConnectAttr(connection.Get(), SQL_ATTR_LOGIN_TIMEOUT,
                                      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(*parameters.LoginTimeoutSeconds)),
                                      0),
                    SQL_HANDLE_DBC, connection.Get());

    odbc::WideText text = odbc::ToWide(parameters.ConnectionString);
    SQLWCHAR completed[1024];
    SQLSMALLINT completedLength = 0;
    const SQLRETURN rc = SQLDriverConnectW(connection.Get(), nullptr, text.data(), static_cast<SQLSMALLINT>(text.size()),
                                           completed, static_cast<SQLSMALLINT>(std::size(completed)), &completedLength,
                                           SQL_DRIVER_NOPROMPT);
    odbc::Check(rc, SQL_HANDLE_DBC, connection.Get());

    // FreeTDS turns a query time-out into milliseconds in 32-bit arithmetic, so 999999999 s
    // would overflow; such a driver gets "no time-out" (0) instead.
    SQLWCHAR driverName[256] = {};
    SQLSMALLINT driverNameBytes = 0;
    driverHoldsLongTimeouts_ = true;
    if (odbc::Succeeded(SQLGetInfoW(connection.Get(), SQL_DRIVER_NAME, driverName, sizeof driverName, &driverNameBytes))) {
        // SQLGetInfoW reports the length in bytes. With a 2-byte SQLWCHAR, 40 bytes give 20 units,
        // capped at one below the buffer size.
        const std::size_t units = std::min<std::size_t>(static_cast<std::size_t>(driverNameBytes) / sizeof(SQLWCHAR),
                                                        std::size(driverName) - 1);
        const std::string name = odbc::FromWide(driverName, units);
        // A driver name containing libtdsodbc marks the driver as unable to hold long time-outs.
        // If the name cannot be read, the flag stays true.
        driverHoldsLongTimeouts_ = name.find("libtdsodbc") == std::string::npos;
    }

    environment_ = std::move(environment);
    connection_ = std::move(connection);
    linked_ = true;
}

void TADOConnection::Disconnect()
{
    if (linked_ && connection_)
        SQLDisconnect(connection_.Get());
    linked_ = false;
    connection_.Free();
    environment_.Free();
}

void TADOConnection::Reopen()
{
    Disconnect();
    Connect();
}

odbc::StatementHandle TADOConnection::NewStatement()
{
    // Connects first if needed, so a statement can be asked for without an explicit SetConnected.
    SetConnected(true);
    return odbc::StatementHandle::Allocate(SQL_HANDLE_DBC, connection_.Get());
}

}  // namespace db
