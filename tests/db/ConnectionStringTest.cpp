/*
 * Checks TranslateConnectionString, which turns an OLE DB style connection string and an ODBC
 * driver name into an ODBC connection string plus an optional login timeout, and raises
 * EOleException for input it cannot read. Two parameterised tables drive it: TranslationTable
 * compares both outputs for well-formed strings, and MalformedTable expects the exception and
 * compares its Message. FreeTDS is given host,port server spellings, a default port and a fixed
 * charset and protocol tail. The SQL Server drivers get the server as written and encryption
 * settings that depend on the driver. Each case's label names the test and is what a failure
 * prints.
 */
#include <gtest/gtest.h>

#include <ostream>


#include "db/ConnectionString.h"
#include "db/Errors.h"

namespace db {
namespace {

// One well-formed input with the exact ODBC string and timeout it must produce.
struct TranslationCase {
    const char* label;
    // Keywords match in any case, with blanks around them, and empty segments such as ;; are
    // skipped. Values may be single- or double-quoted, with a doubled quote inside standing for
    // one. A value holding ; or } comes out braced with each } doubled, so 'a;b}c' becomes
    // {a;b}}c}.
    std::string text;
    // FreeTDS is recognised by name or by a library path such as one to libtdsodbc.so. A path to
    // the libmsodbcsql-18 library gets the same output as the Driver 18 name, and either form is
    // written in braces after Driver=.
    std::string driver;
    std::string odbc;
    // Only Connect Timeout sets this, and it is taken out of the ODBC string, so ConnectTimeout
    // alone expects 15.
    std::optional<long> loginTimeout;
};

// Through argument-dependent lookup, gtest prints a failing parameter with this overload, showing
// its label instead of the struct's raw bytes.
void PrintTo(const TranslationCase& c, std::ostream* os)
{
    *os << c.label;
}

class TranslationTable : public ::testing::TestWithParam<TranslationCase> {};

TEST_P(TranslationTable, GivesTheOdbcForm)
{
    const auto& c = GetParam();
    const TOdbcConnectParameters parameters = TranslateConnectionString(c.text, c.driver);
    // The order is Driver, then Server, then the other keywords in input order under their ODBC
    // names. User ID becomes UID, Password PWD, Initial Catalog Database, Application Name APP and
    // Workstation ID WSID. Trusted_Connection and the encryption keys follow at the end, while
    // Provider and Persist Security Info are dropped.
    EXPECT_EQ(parameters.ConnectionString, c.odbc);
    EXPECT_EQ(parameters.LoginTimeoutSeconds, c.loginTimeout);
}

// This is added to every FreeTDS output. When the input gives both keys, as in
// DriverKeywordsPassThrough, they pass through in input order and no tail is added. Strings
// already in ODBC form (DRIVER= or DSN=) pass through unchanged, with no tail.
const std::string FreeTdsTail = ";ClientCharset=UTF-8;TDS_Version=7.4";

// For the SQL Server drivers the server is kept as written, including ., (local), (localdb) and
// the tcp:, np: and lpc: prefixes. Driver 18, by name or path, defaults to
// Encrypt=no;TrustServerCertificate=yes. True or Mandatory give yes, Optional gives no and Strict
// gives strict, and Trust Server Certificate=False turns trust to no. Driver 17 and Native Client
// get only the settings the input states. Any provider from the accepted families, such as
// MSOLEDBSQL19, is accepted.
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
        TranslationCase{"FreeTdsSharedMemoryBecomesTcp", "Data Source=lpc:SHOP-PC", "FreeTDS",
                        "Driver={FreeTDS};Server=SHOP-PC,1433" + FreeTdsTail, {}},
        TranslationCase{"FreeTdsLocalInstance", "Data Source=.\\SQLEXPRESS", "FreeTDS",
                        "Driver={FreeTDS};Server=127.0.0.1\\SQLEXPRESS" + FreeTdsTail, {}},
        TranslationCase{"FreeTdsInstanceWithPort", "Data Source=host\\SQLEXPRESS,1500", "FreeTDS",
                        "Driver={FreeTDS};Server=host,1500" + FreeTdsTail, {}},
        // FreeTDS checks no certificate unless given a CA file: only the wish for encryption carries over.
        TranslationCase{"FreeTdsEncryptionAsked", "Use Encryption for Data=True;Trust Server Certificate=True", "FreeTDS",
                        "Driver={FreeTDS};Server=127.0.0.1,1433;Encryption=require" + FreeTdsTail, {}},
        TranslationCase{"FreeTdsEncryptionNotAsked", "Use Encryption for Data=False", "FreeTDS",
                        "Driver={FreeTDS};Server=127.0.0.1,1433" + FreeTdsTail, {}},
        TranslationCase{"FreeTdsLibraryPathIsFreeTds", "Data Source=.", "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so",
                        "Driver={/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so};Server=127.0.0.1,1433" + FreeTdsTail, {}},

        // Microsoft's drivers take the provider's server spellings as they stand; Driver 18 and
        // later get what the provider meant where the operator says nothing about encryption.
        TranslationCase{"Driver18Default", "Provider=SQLOLEDB.1;Persist Security Info=True;User ID=sa;Initial Catalog=master",
                        "ODBC Driver 18 for SQL Server",
                        "Driver={ODBC Driver 18 for SQL Server};Server=(local);UID=sa;Database=master;Encrypt=no;"
                        "TrustServerCertificate=yes",
                        {}},
        TranslationCase{"Driver18Dot", "Data Source=.;User ID=sa", "ODBC Driver 18 for SQL Server",
                        "Driver={ODBC Driver 18 for SQL Server};Server=.;UID=sa;Encrypt=no;TrustServerCertificate=yes", {}},
        TranslationCase{"Driver17Local", "Data Source=(local);Integrated Security=SSPI", "ODBC Driver 17 for SQL Server",
                        "Driver={ODBC Driver 17 for SQL Server};Server=(local);Trusted_Connection=Yes", {}},
        TranslationCase{"Driver17LocalDb", "Data Source=(localdb)\\MSSQLLocalDB", "ODBC Driver 17 for SQL Server",
                        "Driver={ODBC Driver 17 for SQL Server};Server=(localdb)\\MSSQLLocalDB", {}},
        TranslationCase{"NativeClientLocalInstance", "Data Source=.\\SQLEXPRESS;User ID=sa;Password=pw",
                        "SQL Server Native Client 11.0",
                        "Driver={SQL Server Native Client 11.0};Server=.\\SQLEXPRESS;UID=sa;PWD=pw", {}},
        TranslationCase{"SqlServerHostInstance", "Data Source=SHOP-PC\\SQLEXPRESS", "SQL Server",
                        "Driver={SQL Server};Server=SHOP-PC\\SQLEXPRESS", {}},
        TranslationCase{"MicrosoftTcpHostPort", "Data Source=tcp:10.0.0.5,1433", "ODBC Driver 17 for SQL Server",
                        "Driver={ODBC Driver 17 for SQL Server};Server=tcp:10.0.0.5,1433", {}},
        TranslationCase{"MicrosoftHostPort", "Data Source=db.local,14330", "ODBC Driver 17 for SQL Server",
                        "Driver={ODBC Driver 17 for SQL Server};Server=db.local,14330", {}},
        TranslationCase{"MicrosoftNamedPipe", "Data Source=np:\\\\SHOP-PC\\pipe\\MSSQL$SQLEXPRESS\\sql\\query",
                        "ODBC Driver 17 for SQL Server",
                        "Driver={ODBC Driver 17 for SQL Server};Server=np:\\\\SHOP-PC\\pipe\\MSSQL$SQLEXPRESS\\sql\\query", {}},
        TranslationCase{"MicrosoftSharedMemory", "Data Source=lpc:SHOP-PC\\SQLEXPRESS", "ODBC Driver 18 for SQL Server",
                        "Driver={ODBC Driver 18 for SQL Server};Server=lpc:SHOP-PC\\SQLEXPRESS;Encrypt=no;"
                        "TrustServerCertificate=yes",
                        {}},
        TranslationCase{"Driver18EncryptionAsked", "Data Source=.;Use Encryption for Data=True", "ODBC Driver 18 for SQL Server",
                        "Driver={ODBC Driver 18 for SQL Server};Server=.;Encrypt=yes;TrustServerCertificate=yes", {}},
        TranslationCase{"Driver18CertificateChecked", "Data Source=.;Use Encryption for Data=True;Trust Server Certificate=False",
                        "ODBC Driver 18 for SQL Server",
                        "Driver={ODBC Driver 18 for SQL Server};Server=.;Encrypt=yes;TrustServerCertificate=no", {}},
        TranslationCase{"Driver18StrictPassesOn", "Data Source=.;Encrypt=Strict", "ODBC Driver 18 for SQL Server",
                        "Driver={ODBC Driver 18 for SQL Server};Server=.;Encrypt=strict;TrustServerCertificate=yes", {}},
        TranslationCase{"Driver17GetsOnlyWhatWasSaid", "Data Source=.;Use Encryption for Data=yes;Trust Server Certificate=true",
                        "ODBC Driver 17 for SQL Server",
                        "Driver={ODBC Driver 17 for SQL Server};Server=.;Encrypt=yes;TrustServerCertificate=yes", {}},
        TranslationCase{"NewerProvidersWords", "Data Source=.;Use Encryption for Data=Optional", "ODBC Driver 18 for SQL Server",
                        "Driver={ODBC Driver 18 for SQL Server};Server=.;Encrypt=no;TrustServerCertificate=yes", {}},
        TranslationCase{"MandatoryIsYes", "Data Source=.;Use Encryption for Data=Mandatory", "ODBC Driver 17 for SQL Server",
                        "Driver={ODBC Driver 17 for SQL Server};Server=.;Encrypt=yes", {}},
        TranslationCase{"NativeClientEncryptionOff", "Data Source=.;Use Encryption for Data=False",
                        "SQL Server Native Client 11.0", "Driver={SQL Server Native Client 11.0};Server=.;Encrypt=no", {}},
        TranslationCase{"Driver18LibraryPath", "Data Source=.", "/opt/microsoft/msodbcsql18/lib64/libmsodbcsql-18.3.so.2.1",
                        "Driver={/opt/microsoft/msodbcsql18/lib64/libmsodbcsql-18.3.so.2.1};Server=.;Encrypt=no;"
                        "TrustServerCertificate=yes",
                        {}},
        TranslationCase{"OdbcFormPassesUnchanged", "DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=1;UID=sa;PWD={x;y}",
                        "FreeTDS", "DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=1;UID=sa;PWD={x;y}", {}},
        TranslationCase{"DsnPassesUnchanged", "DSN=mine;UID=sa", "FreeTDS", "DSN=mine;UID=sa", {}},
        TranslationCase{"NewerProviders", "Provider=MSOLEDBSQL19;Data Source=h", "FreeTDS",
                        "Driver={FreeTDS};Server=h,1433" + FreeTdsTail, {}},
        TranslationCase{"EmptyIsTheLocalServer", "", "FreeTDS", "Driver={FreeTDS};Server=127.0.0.1,1433" + FreeTdsTail,
                        {}}),
    [](const auto& info) { return std::string(info.param.label); });

// The driver defaults to FreeTDS, so only the cases whose error depends on the driver name one.
struct MalformedCase {
    const char* label;
    std::string text;
    std::string message;
    std::string driver = "FreeTDS";
};

// Prints only the label, as the overload above does.
void PrintTo(const MalformedCase& c, std::ostream* os)
{
    *os << c.label;
}

class MalformedTable : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedTable, IsAnErrorThatSaysWhatIsWrong)
{
    // FAIL() ends the test when translation returns normally, and an exception of any type other
    // than EOleException escapes this catch, so gtest reports that case as failed too.
    try {
        TranslateConnectionString(GetParam().text, GetParam().driver);
        FAIL() << "no error raised";
    } catch (const EOleException& error) {
        // The message is compared whole, so wording, quoting and the position numbers must all
        // match exactly.
        EXPECT_EQ(error.Message, GetParam().message);
    }
}

// Positions count from 1: in "Provider=SQLOLEDB.1;User ID" the 20 characters up to the semicolon
// put 'User ID' at 21, and in "Password='a'b" the stray b sits at 13. Ports must be numbers from 1
// to 65535, also after a tcp: prefix, so 14x and 70000 both fail. The provider must belong to
// SQLOLEDB, SQLNCLI or MSOLEDBSQL. For FreeTDS, named pipes and LocalDB names are refused rather
// than passed on. An empty instance name after a backslash is rejected for any driver.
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
                      "False"},
        MalformedCase{"FreeTdsNamedPipe", "Data Source=np:\\\\SHOP-PC\\pipe\\sql\\query",
                      "Invalid connection string: Data Source 'np:\\\\SHOP-PC\\pipe\\sql\\query' names a pipe; the FreeTDS "
                      "driver reaches the server over TCP only (host, host,port or host\\instance)"},
        MalformedCase{"FreeTdsLocalDb", "Data Source=(localdb)\\MSSQLLocalDB",
                      "Invalid connection string: Data Source '(localdb)\\MSSQLLocalDB' names a LocalDB instance, which "
                      "only Microsoft's ODBC drivers reach"},
        MalformedCase{"BadEncryptionValue", "Use Encryption for Data=maybe",
                      "Invalid connection string: 'Use Encryption for Data' has the value 'maybe'; expected True, "
                      "False, Optional, Mandatory or Strict"},
        MalformedCase{"BadTrustValue", "Trust Server Certificate=sometimes",
                      "Invalid connection string: 'Trust Server Certificate' has the value 'sometimes'; expected True "
                      "or False",
                      "ODBC Driver 18 for SQL Server"},
        MalformedCase{"MicrosoftBadPort", "Data Source=tcp:host,14x",
                      "Invalid connection string: the port '14x' in Data Source 'tcp:host,14x' is not a number from 1 "
                      "to 65535",
                      "ODBC Driver 17 for SQL Server"},
        MalformedCase{"MicrosoftEmptyInstance", "Data Source=.\\",
                      "Invalid connection string: the instance name after '\\' in Data Source '.\\' is empty",
                      "ODBC Driver 17 for SQL Server"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace db
