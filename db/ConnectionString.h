#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace db {

// The environment variable that names another ODBC driver for the provider keyword form.
inline constexpr const char* OdbcDriverVariable = "VODAREZUREV_ODBC_DRIVER";
inline constexpr const char* DefaultOdbcDriver = "FreeTDS";

// The driver named by VODAREZUREV_ODBC_DRIVER, or FreeTDS's when it is unset or empty.
std::string OdbcDriverFromEnvironment();

// What ODBC needs to open a connection.
struct TOdbcConnectParameters {
    std::string ConnectionString;
    // From Connect Timeout; set as the login time-out attribute, which every driver knows.
    std::optional<long> LoginTimeoutSeconds;
};

// Turns the operator's provider keyword form ("Provider=SQLOLEDB.1;User ID=sa;...") into an
// ODBC connection string for `driver`. A string that already names an ODBC Driver or DSN is
// passed on as it stands. A malformed string raises EOleException with a message saying what
// is wrong and where.
TOdbcConnectParameters TranslateConnectionString(std::string_view text, std::string_view driver);

}  // namespace db
