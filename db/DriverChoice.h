// Which ODBC driver the operator's provider form is translated for.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace db {

// The environment variable that names the ODBC driver to use, on every platform.
inline constexpr const char* OdbcDriverVariable = "VODAREZUREV_ODBC_DRIVER";
inline constexpr const char* FreeTdsDriver = "FreeTDS";

enum class TPlatform { Windows, Other };

#ifdef _WIN32
inline constexpr TPlatform ThisPlatform = TPlatform::Windows;
#else
inline constexpr TPlatform ThisPlatform = TPlatform::Other;
#endif

// The driver for `installed` (the names the driver manager lists): the one named by
// `fromVariable` when it is given and not empty; otherwise, on Windows, the newest of
// "ODBC Driver N for SQL Server" (18, 17, ...), "SQL Server Native Client 11.0" and "SQL Server";
// elsewhere the newest "ODBC Driver N for SQL Server" when one is installed, and FreeTDS.
std::string ChooseOdbcDriver(const std::vector<std::string>& installed, const std::optional<std::string>& fromVariable,
                             TPlatform platform);

// The names of the drivers the driver manager knows (SQLDriversW); empty when it lists none.
std::vector<std::string> InstalledOdbcDrivers();

// ChooseOdbcDriver for this machine: VODAREZUREV_ODBC_DRIVER, else the drivers installed.
std::string ChosenOdbcDriver();

}  // namespace db
