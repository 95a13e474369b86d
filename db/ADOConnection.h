#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "db/OdbcHandles.h"

namespace db {

// The one server connection, opened through ODBC from the operator's connection string.
class TADOConnection {
public:
    // `odbcDriver` is the driver the provider keyword form is translated for.
    explicit TADOConnection(std::string name = "ADOConnection1", std::string odbcDriver = OdbcDriverName());
    ~TADOConnection();
    TADOConnection(const TADOConnection&) = delete;
    TADOConnection& operator=(const TADOConnection&) = delete;

    const std::string& Name() const { return name_; }

    const std::string& ConnectionString() const { return connectionString_; }
    // Takes effect at the next connect.
    void SetConnectionString(std::string text);

    bool Connected() const { return static_cast<bool>(connection_) && linked_; }
    // true: opens a connection unless one is open; raises EOleException when none could be
    // opened and stays disconnected. false: closes an open connection.
    void SetConnected(bool connected);

    // No dialog exists in this layer: the connection string alone decides the credentials.
    bool LoginPrompt = true;
    std::string Provider;
    // Applies to statements run on the connection itself; statement objects have their own.
    int CommandTimeout = 30;

    // Whether the driver can wait the statement objects' 999999999 seconds (see .cpp).
    bool DriverHoldsLongTimeouts() const { return driverHoldsLongTimeouts_; }
    // Called after every OpenRows and ExecuteBatch of a statement object on
    // this connection, failed ones included, with the time the call took: the
    // hook a caller uses to see where a run spends its time.
    std::function<void(const class TADOQuery& query, std::chrono::steady_clock::duration elapsed)>
        OnExecuteComplete;

    // A new statement handle on the open connection (connecting first when needed).
    odbc::StatementHandle NewStatement();

    // Closes the connection and opens it again with the same string, for a driver that
    // refuses further statements on the old one; raises what Connect raises.
    void Reopen();

private:
    static std::string OdbcDriverName();
    void Connect();
    void Disconnect();

    std::string name_;
    std::string odbcDriver_;
    std::string connectionString_;
    odbc::EnvironmentHandle environment_;
    odbc::ConnectionHandle connection_;
    bool linked_ = false;
    bool driverHoldsLongTimeouts_ = true;
};

}  // namespace db
