/*
 * Picks the ODBC driver name to connect with. ChosenOdbcDriver takes the environment variable
 * named by OdbcDriverVariable when it is set and non-empty, and skips listing drivers in that
 * case. Otherwise InstalledOdbcDrivers asks the driver manager for its list and ChooseOdbcDriver
 * prefers the highest "ODBC Driver N for SQL Server", then on Windows Native Client 11.0 or "SQL
 * Server", and elsewhere FreeTdsDriver. If the driver manager cannot be reached, the list is empty
 * and the choice falls back to its defaults.
 */
#include "db/DriverChoice.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iterator>

#include "db/OdbcHandles.h"
#include "db/Text.h"

namespace db {

namespace {

// N of "ODBC Driver N for SQL Server" (letter case aside), or nothing for any other name.
std::optional<int> MicrosoftOdbcDriverVersion(std::string_view name)
{
    constexpr std::string_view Head = "ODBC Driver ";
    constexpr std::string_view Tail = " for SQL Server";
    // "<=" demands at least one character between the head and the tail.
    if (name.size() <= Head.size() + Tail.size() || !SameTextIgnoringAsciiCase(name.substr(0, Head.size()), Head) ||
        !SameTextIgnoringAsciiCase(name.substr(name.size() - Tail.size()), Tail))
        return std::nullopt;
    const std::string_view digits = name.substr(Head.size(), name.size() - Head.size() - Tail.size());
    int version = 0;
    const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), version);
    // Example: "ODBC Driver 18 for SQL Server" gives 18; "ODBC Driver 18.1 for SQL Server" gives
    // nothing, since ".1" is left over.
    if (parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size())
        return std::nullopt;
    return version;
}

// Returns the installed spelling rather than the searched one.
const std::string* Find(const std::vector<std::string>& installed, std::string_view name)
{
    for (const auto& driver : installed)
        if (SameTextIgnoringAsciiCase(driver, name))
            return &driver;
    return nullptr;
}

}  // namespace

std::string ChooseOdbcDriver(const std::vector<std::string>& installed, const std::optional<std::string>& fromVariable,
                             TPlatform platform)
{
    // An empty value counts as unset.
    if (fromVariable && !fromVariable->empty())
        return *fromVariable;

    const std::string* newest = nullptr;
    // Starting at 0 means a version of 0 or below is never chosen; on a tie the first listed
    // driver is kept.
    int newestVersion = 0;
    for (const auto& driver : installed) {
        const std::optional<int> version = MicrosoftOdbcDriverVersion(driver);
        if (version && *version > newestVersion) {
            newest = &driver;
            newestVersion = *version;
        }
    }
    if (newest)
        return *newest;
    if (platform == TPlatform::Windows) {
        if (const std::string* nativeClient = Find(installed, "SQL Server Native Client 11.0"))
            return *nativeClient;
        // Every Windows has this one.
        return "SQL Server";
    }
    return FreeTdsDriver;
}

std::vector<std::string> InstalledOdbcDrivers()
{
    std::vector<std::string> drivers;
    try {
        auto environment = odbc::EnvironmentHandle::Allocate(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
        // The ODBC version attribute must be set on a new environment before it is used; if that
        // fails, the list stays empty.
        if (!odbc::Succeeded(SQLSetEnvAttr(environment.Get(), SQL_ATTR_ODBC_VERSION,
                                           reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)))
            return drivers;
        SQLWCHAR description[512];
        SQLWCHAR attributes[2048];
        SQLUSMALLINT direction = SQL_FETCH_FIRST;
        for (;;) {
            SQLSMALLINT descriptionLength = 0;
            SQLSMALLINT attributesLength = 0;
            const SQLRETURN rc =
                SQLDriversW(environment.Get(), direction, description, static_cast<SQLSMALLINT>(std::size(description)),
                            &descriptionLength, attributes, static_cast<SQLSMALLINT>(std::size(attributes)),
                            &attributesLength);
            // SQL_NO_DATA ends the listing, and so does any error, keeping the names gathered so
            // far.
            if (!odbc::Succeeded(rc))
                break;
            // descriptionLength is the full name's length and can exceed the buffer when a name
            // was cut short, so it is clamped to what the buffer holds.
            const auto length =
                std::min<std::size_t>(static_cast<std::size_t>(descriptionLength), std::size(description) - 1);
            drivers.push_back(odbc::FromWide(description, length));
            direction = SQL_FETCH_NEXT;
        }
    } catch (const std::exception&) {
        // No driver manager to ask: the choice falls back to its defaults.
    }
    return drivers;
}

std::string ChosenOdbcDriver()
{
    std::optional<std::string> fromVariable;
    if (const char* value = std::getenv(OdbcDriverVariable))
        fromVariable = value;
    if (fromVariable && !fromVariable->empty())
        return *fromVariable;
    // The variable was handled above, so nullopt here makes ChooseOdbcDriver rely on the installed
    // list alone.
    return ChooseOdbcDriver(InstalledOdbcDrivers(), std::nullopt, ThisPlatform);
}

}  // namespace db
