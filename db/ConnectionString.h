#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace db {

// Which connection-string forms a driver understands: FreeTDS's (TCP only: host,port or
// host\instance) or Microsoft's (the provider's own server spellings and encryption keywords).
// Any driver that is not FreeTDS is taken to be of Microsoft's family.
enum class TOdbcDriverFamily { FreeTds, Microsoft };

struct TOdbcDriverKind {
    TOdbcDriverFamily Family = TOdbcDriverFamily::FreeTds;
    // N of "ODBC Driver N for SQL Server"; 0 for the older drivers and FreeTDS.
    int Version = 0;
};

TOdbcDriverKind OdbcDriverKindOf(std::string_view driver);

// What ODBC needs to open a connection.
struct TOdbcConnectParameters {
    std::string ConnectionString;
    // From Connect Timeout; set as the login time-out attribute, which every driver knows.
    std::optional<long> LoginTimeoutSeconds;
};

// Turns the operator's provider keyword form ("Provider=SQLOLEDB.1;User ID=sa;...") into an
// ODBC connection string for `driver` in the forms of its family. "Use Encryption for Data"
// and "Trust Server Certificate" become Encrypt and TrustServerCertificate; Driver 18 and
// later get Encrypt=no;TrustServerCertificate=yes where the operator said nothing, as the
// provider meant. A string that already names an ODBC Driver or DSN is
// passed on as it stands. A malformed string raises EOleException with a message saying what
// is wrong and where.
TOdbcConnectParameters TranslateConnectionString(std::string_view text, std::string_view driver);

}  // namespace db
