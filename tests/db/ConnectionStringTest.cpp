#include <gtest/gtest.h>

#include <ostream>

#include <cstdlib>

#include "db/ConnectionString.h"
#include "db/Errors.h"

namespace db {
namespace {

struct TranslationCase {
    const char* label;
    std::string text;
    std::string driver;
    std::string odbc;
    std::optional<long> loginTimeout;
};

void PrintTo(const TranslationCase& c, std::ostream* os)
{
    *os << c.label;
}

class TranslationTable : public ::testing::TestWithParam<TranslationCase> {};

TEST_P(TranslationTable, GivesTheOdbcForm)
{
    const auto& c = GetParam();
    const TOdbcConnectParameters parameters = TranslateConnectionString(c.text, c.driver);
    EXPECT_EQ(parameters.ConnectionString, c.odbc);
    EXPECT_EQ(parameters.LoginTimeoutSeconds, c.loginTimeout);
}

const std::string FreeTdsTail = ";ClientCharset=UTF-8;TDS_Version=7.4";

INSTANTIATE_TEST_SUITE_P(
    ProviderForms, TranslationTable,
    ::testing::Values(
        TranslationCase{"WindowDefault", "Provider=SQLOLEDB.1;Persist Security Info=True;User ID=sa;Initial Catalog=master",
                        "FreeTDS", "Driver={FreeTDS};Server=127.0.0.1,1433;UID=sa;Database=master" + FreeTdsTail, {}},
        TranslationCase{"HostAndPort", "Data Source=127.0.0.1,14330;User ID=sa;Password=pw", "FreeTDS",
                        "Driver={FreeTDS};Server=127.0.0.1,14330;UID=sa;PWD=pw" + FreeTdsTail, {}},
        TranslationCase{"HostOnlyGetsDefaultPort", "Server=db.local;UID=sa;PWD=x", "FreeTDS",
                        "Driver={FreeTDS};Server=db.local,1433;UID=sa;PWD=x" + FreeTdsTail, {}},
        TranslationCase{"NamedInstance", "Address=host\\SQLEXPRESS;User ID=sa", "FreeTDS",
                        "Driver={FreeTDS};Server=host\\SQLEXPRESS;UID=sa" + FreeTdsTail, {}},
        TranslationCase{"LocalSpellings", "Data Source=(local);Database=Vavi", "FreeTDS",
                        "Driver={FreeTDS};Server=127.0.0.1,1433;Database=Vavi" + FreeTdsTail, {}},
        TranslationCase{"DotIsLocal", "Data Source=.,1500", "FreeTDS",
                        "Driver={FreeTDS};Server=127.0.0.1,1500" + FreeTdsTail, {}},
        TranslationCase{"TcpPrefix", "Data Source=tcp:10.0.0.5,1433", "FreeTDS",
                        "Driver={FreeTDS};Server=10.0.0.5,1433" + FreeTdsTail, {}},
        TranslationCase{"QuotedValuesAndBraces", "User ID=sa;Password='a;b}c'", "FreeTDS",
                        "Driver={FreeTDS};Server=127.0.0.1,1433;UID=sa;PWD={a;b}}c}" + FreeTdsTail, {}},
        TranslationCase{"DoubledQuoteInsideQuotes", "Password=\"say \"\"hi\"\"\"", "FreeTDS",
                        "Driver={FreeTDS};Server=127.0.0.1,1433;PWD=say \"hi\"" + FreeTdsTail, {}},
        TranslationCase{"IntegratedSecurity", "Integrated Security=SSPI;Initial Catalog=master", "FreeTDS",
                        "Driver={FreeTDS};Server=127.0.0.1,1433;Database=master;Trusted_Connection=Yes" + FreeTdsTail,
                        {}},
        TranslationCase{"IntegratedSecurityOff", "Integrated Security=False;User ID=sa", "FreeTDS",
                        "Driver={FreeTDS};Server=127.0.0.1,1433;UID=sa" + FreeTdsTail, {}},
        TranslationCase{"ConnectTimeout", "Connect Timeout=15;User ID=sa", "FreeTDS",
                        "Driver={FreeTDS};Server=127.0.0.1,1433;UID=sa" + FreeTdsTail, 15L},
        TranslationCase{"KeywordsIgnoreCaseAndBlanks", "  provider = SQLOLEDB ; user id = sa ;; initial catalog = m ",
                        "FreeTDS", "Driver={FreeTDS};Server=127.0.0.1,1433;UID=sa;Database=m" + FreeTdsTail, {}},
        TranslationCase{"DriverKeywordsPassThrough", "User ID=sa;ClientCharset=ISO-8859-1;TDS_Version=7.3", "FreeTDS",
                        "Driver={FreeTDS};Server=127.0.0.1,1433;UID=sa;ClientCharset=ISO-8859-1;TDS_Version=7.3", {}},
        TranslationCase{"ApplicationName", "Application Name=VodareZurev;Workstation ID=pc1", "FreeTDS",
                        "Driver={FreeTDS};Server=127.0.0.1,1433;APP=VodareZurev;WSID=pc1" + FreeTdsTail, {}},
        TranslationCase{"OtherDriverGetsNoFreeTdsKeywords", "Provider=SQLOLEDB.1;User ID=sa;Initial Catalog=master",
                        "ODBC Driver 18 for SQL Server",
                        "Driver={ODBC Driver 18 for SQL Server};Server=127.0.0.1,1433;UID=sa;Database=master", {}},
        TranslationCase{"OdbcFormPassesUnchanged", "DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=1;UID=sa;PWD={x;y}",
                        "FreeTDS", "DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=1;UID=sa;PWD={x;y}", {}},
        TranslationCase{"DsnPassesUnchanged", "DSN=mine;UID=sa", "FreeTDS", "DSN=mine;UID=sa", {}},
        TranslationCase{"NewerProviders", "Provider=MSOLEDBSQL19;Data Source=h", "FreeTDS",
                        "Driver={FreeTDS};Server=h,1433" + FreeTdsTail, {}},
        TranslationCase{"EmptyIsTheLocalServer", "", "FreeTDS", "Driver={FreeTDS};Server=127.0.0.1,1433" + FreeTdsTail,
                        {}}),
    [](const auto& info) { return std::string(info.param.label); });

struct MalformedCase {
    const char* label;
    std::string text;
    std::string message;
};

void PrintTo(const MalformedCase& c, std::ostream* os)
{
    *os << c.label;
}

class MalformedTable : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedTable, IsAnErrorThatSaysWhatIsWrong)
{
    try {
        TranslateConnectionString(GetParam().text, "FreeTDS");
        FAIL() << "no error raised";
    } catch (const EOleException& error) {
        EXPECT_EQ(error.Message, GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    BadStrings, MalformedTable,
    ::testing::Values(
        MalformedCase{"NoEquals", "Provider=SQLOLEDB.1;User ID",
                      "Invalid connection string: 'User ID' at position 21 has no value (an equals sign is missing)"},
        MalformedCase{"NoKeyword", "=sa", "Invalid connection string: a value without a keyword at position 1"},
        MalformedCase{"UnclosedQuote", "Password='abc",
                      "Invalid connection string: the quoted value of 'Password' starting at position 10 is not closed"},
        MalformedCase{"TextAfterQuote", "Password='a'b;User ID=sa",
                      "Invalid connection string: unexpected text after the quoted value of 'Password' at position 13"},
        MalformedCase{"BadPort", "Data Source=host,14x",
                      "Invalid connection string: the port '14x' in Data Source 'host,14x' is not a number from 1 to "
                      "65535"},
        MalformedCase{"PortOutOfRange", "Data Source=host,70000",
                      "Invalid connection string: the port '70000' in Data Source 'host,70000' is not a number from 1 "
                      "to 65535"},
        MalformedCase{"EmptyInstance", "Data Source=host\\",
                      "Invalid connection string: the instance name after '\\' in Data Source 'host\\' is empty"},
        MalformedCase{"BadTimeout", "Connect Timeout=soon",
                      "Invalid connection string: 'Connect Timeout' has the value 'soon'; expected a number of seconds"},
        MalformedCase{"NotASqlServerProvider", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=c:\\a.mdb",
                      "Invalid connection string: the provider 'Microsoft.Jet.OLEDB.4.0' is not one of SQL Server's "
                      "(SQLOLEDB, SQLNCLI, MSOLEDBSQL)"},
        MalformedCase{"BadIntegratedSecurity", "Integrated Security=maybe",
                      "Invalid connection string: 'Integrated Security' has the value 'maybe'; expected SSPI, True or "
                      "False"}),
    [](const auto& info) { return std::string(info.param.label); });

// setenv and unsetenv are POSIX; Windows removes a variable set to nothing.
void SetVariable(const char* name, const char* value)
{
#ifdef _WIN32
    _putenv_s(name, value ? value : "");
#else
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
#endif
}

TEST(OdbcDriverFromEnvironment, DefaultsToFreeTdsAndFollowsTheVariable)
{
    SetVariable(OdbcDriverVariable, nullptr);
    EXPECT_EQ(OdbcDriverFromEnvironment(), "FreeTDS");
    SetVariable(OdbcDriverVariable, "ODBC Driver 18 for SQL Server");
    EXPECT_EQ(OdbcDriverFromEnvironment(), "ODBC Driver 18 for SQL Server");
    SetVariable(OdbcDriverVariable, "");
    EXPECT_EQ(OdbcDriverFromEnvironment(), "FreeTDS");
    SetVariable(OdbcDriverVariable, nullptr);
}

}  // namespace
}  // namespace db
