#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "db/DriverChoice.h"

namespace db {
namespace {

struct ChoiceCase {
    const char* label;
    std::vector<std::string> installed;
    std::optional<std::string> fromVariable;
    TPlatform platform;
    std::string chosen;
};

void PrintTo(const ChoiceCase& c, std::ostream* os)
{
    *os << c.label;
}

class ChoiceTable : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChoiceTable, PicksTheDriver)
{
    const auto& c = GetParam();
    EXPECT_EQ(ChooseOdbcDriver(c.installed, c.fromVariable, c.platform), c.chosen);
}

const std::vector<std::string> WindowsDrivers = {"SQL Server", "SQL Server Native Client 11.0",
                                                 "ODBC Driver 17 for SQL Server", "ODBC Driver 18 for SQL Server",
                                                 "Microsoft Access Driver (*.mdb, *.accdb)"};

INSTANTIATE_TEST_SUITE_P(
    Machines, ChoiceTable,
    ::testing::Values(
        ChoiceCase{"WindowsNewestOfAll", WindowsDrivers, std::nullopt, TPlatform::Windows,
                   "ODBC Driver 18 for SQL Server"},
        ChoiceCase{"WindowsDriver17", {"SQL Server", "ODBC Driver 17 for SQL Server"}, std::nullopt, TPlatform::Windows,
                   "ODBC Driver 17 for SQL Server"},
        ChoiceCase{"WindowsNewerThanWeKnow", {"ODBC Driver 18 for SQL Server", "ODBC Driver 19 for SQL Server"},
                   std::nullopt, TPlatform::Windows, "ODBC Driver 19 for SQL Server"},
        ChoiceCase{"WindowsNativeClient", {"SQL Server", "SQL Server Native Client 11.0"}, std::nullopt,
                   TPlatform::Windows, "SQL Server Native Client 11.0"},
        ChoiceCase{"WindowsOnlyTheOldDriver", {"SQL Server"}, std::nullopt, TPlatform::Windows, "SQL Server"},
        ChoiceCase{"WindowsNothingListed", {}, std::nullopt, TPlatform::Windows, "SQL Server"},
        ChoiceCase{"WindowsVariableWins", WindowsDrivers, std::string("SQL Server"), TPlatform::Windows, "SQL Server"},
        ChoiceCase{"WindowsEmptyVariableIsUnset", WindowsDrivers, std::string(""), TPlatform::Windows,
                   "ODBC Driver 18 for SQL Server"},
        ChoiceCase{"LinuxFreeTds", {"FreeTDS", "PostgreSQL Unicode"}, std::nullopt, TPlatform::Other, "FreeTDS"},
        ChoiceCase{"LinuxNothingListed", {}, std::nullopt, TPlatform::Other, "FreeTDS"},
        ChoiceCase{"LinuxMicrosoftInstalled", {"FreeTDS", "ODBC Driver 18 for SQL Server"}, std::nullopt,
                   TPlatform::Other, "ODBC Driver 18 for SQL Server"},
        // Names that only look like Microsoft's are not taken for them.
        ChoiceCase{"LinuxLookalikes", {"FreeTDS", "ODBC Driver X for SQL Server", "SQL Server"}, std::nullopt,
                   TPlatform::Other, "FreeTDS"},
        ChoiceCase{"LinuxVariableWins", {"FreeTDS", "ODBC Driver 18 for SQL Server"}, std::string("FreeTDS"),
                   TPlatform::Other, "FreeTDS"}),
    [](const auto& info) { return std::string(info.param.label); });

// unixODBC's driver manager here lists FreeTDS's driver, registered by scripts/setup.
TEST(InstalledOdbcDrivers, ListsTheDriversTheDriverManagerKnows)
{
    const std::vector<std::string> drivers = InstalledOdbcDrivers();
    EXPECT_NE(std::find(drivers.begin(), drivers.end(), "FreeTDS"), drivers.end());
}

}  // namespace
}  // namespace db
