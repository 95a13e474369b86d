/*
 * Turns a provider-style keyword=value connection string into an ODBC connection string for one
 * driver. ParseProviderForm splits the text into pairs under its quoting rules.
 * TranslateConnectionString maps each known keyword to server, credentials, database, encryption
 * or login time-out, passes unknown keywords on, and assembles Driver=...;Server=... with values
 * braced by OdbcValue. Server spellings go through FreeTdsServer or MicrosoftServer, depending on
 * the family OdbcDriverKindOf reports. A string already naming Driver, DSN or FILEDSN skips all of
 * this, and malformed input raises EOleException through Malformed, with a 1-based position where
 * one is known.
 */
#include "db/ConnectionString.h"

#include <charconv>
#include <vector>

#include "db/Errors.h"
#include "db/Text.h"

namespace db {

namespace {

// One parsed pair: the keyword is trimmed with each "==" collapsed to '=', and the value is
// trimmed or unquoted.
struct KeywordValue {
    std::string Keyword;
    std::string Value;
};

// Every rejection in this file ends here, so each message carries the same prefix.
[[noreturn]] void Malformed(const std::string& what)
{
    throw EOleException("Invalid connection string: " + what, 0);
}

// Only ASCII space, tab, CR and LF count, so other whitespace stays part of a keyword or value.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Returns a view into the caller's storage, so the text it came from must outlive the result.
std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The provider form: keyword=value pairs separated by semicolons; "==" in a keyword stands
// for an equals sign; a value may be enclosed in ' or " with the quote doubled inside.
std::vector<KeywordValue> ParseProviderForm(std::string_view text)
{
    std::vector<KeywordValue> pairs;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Keyword up to a single '='.
        std::string keyword;
        // Tells "a=" (empty value) apart from a piece with no equals sign at all.
        bool sawEquals = false;
        const std::size_t keywordStart = pos;
        while (pos < text.size()) {
            const char c = text[pos];
            if (c == '=') {
                // Example: "a==b=c" yields keyword "a=b" and value "c".
                if (pos + 1 < text.size() && text[pos + 1] == '=') {
                    keyword += '=';
                    pos += 2;
                    continue;
                }
                sawEquals = true;
                ++pos;
                break;
            }
            // A semicolon before any single '=' ends the piece with sawEquals still false.
            if (c == ';')
                break;
            keyword += c;
            ++pos;
        }
        const std::string trimmedKeyword(TrimBlanks(keyword));
        if (!sawEquals) {
            // Only an empty or all-blank piece may lack '=': "x;;y=1" skips the middle piece,
            // while "x;y=1" raises for "x"; at the end of the text the increment just ends the
            // loop.
            if (!trimmedKeyword.empty())
                Malformed("'" + trimmedKeyword + "' at position " + std::to_string(keywordStart + 1) +
                          " has no value (an equals sign is missing)");
            ++pos;  // an empty piece between two semicolons
            continue;
        }
        // Example: " =x" raises, since the keyword trims to nothing.
        if (trimmedKeyword.empty())
            Malformed("a value without a keyword at position " + std::to_string(keywordStart + 1));

        // Blanks after '=' are skipped first, so "Password= 'a b'" is still read as quoted.
        while (pos < text.size() && IsBlank(text[pos]))
            ++pos;
        std::string value;
        // Only a quote as the first non-blank character opens quoting; a quote later in the value
        // is kept as written.
        if (pos < text.size() && (text[pos] == '\'' || text[pos] == '"')) {
            const char quote = text[pos];
            const std::size_t quoteStart = pos;
            ++pos;
            bool closed = false;
            while (pos < text.size()) {
                if (text[pos] == quote) {
                    // Example: 'it''s' yields it's; inside quotes ';' and '=' are ordinary
                    // characters.
                    if (pos + 1 < text.size() && text[pos + 1] == quote) {
                        value += quote;
                        pos += 2;
                        continue;
                    }
                    closed = true;
                    ++pos;
                    break;
                }
                value += text[pos++];
            }
            if (!closed)
                Malformed("the quoted value of '" + trimmedKeyword + "' starting at position " +
                          std::to_string(quoteStart + 1) + " is not closed");
            while (pos < text.size() && IsBlank(text[pos]))
                ++pos;
            // Example: "Password='x' y;" raises, because y follows the closing quote.
            if (pos < text.size() && text[pos] != ';')
                Malformed("unexpected text after the quoted value of '" + trimmedKeyword + "' at position " +
                          std::to_string(pos + 1));
        } else {
            // An unquoted value runs to the next semicolon and loses outer blanks only; inner
            // blanks stay.
            const std::size_t end = text.find(';', pos);
            const std::size_t stop = end == std::string_view::npos ? text.size() : end;
            value = std::string(TrimBlanks(text.substr(pos, stop - pos)));
            pos = stop;
        }
        if (pos < text.size())
            ++pos;  // the semicolon
        // Duplicate keywords are all kept in order, so for a keyword the caller stores, the later
        // pair wins.
        pairs.push_back({trimmedKeyword, std::move(value)});
    }
    return pairs;
}

// ODBC keyword=value pairs, with braces honoured, only to see which keywords are there.
bool NamesOdbcDriverOrDsn(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Without a further '=' the rest cannot hold another keyword.
        const std::size_t equals = text.find('=', pos);
        if (equals == std::string_view::npos)
            return false;
        const std::string_view keyword = TrimBlanks(text.substr(pos, equals - pos));
        // Returns on the first matching keyword, compared ignoring ASCII case; values are never
        // inspected.
        if (SameTextIgnoringAsciiCase(keyword, "Driver") || SameTextIgnoringAsciiCase(keyword, "DSN") ||
            SameTextIgnoringAsciiCase(keyword, "FILEDSN"))
            return true;
        pos = equals + 1;
        while (pos < text.size() && IsBlank(text[pos]))
            ++pos;
        // Braced values are skipped so that a ';' inside them is not taken as a separator, e.g.
        // "PWD={a;Driver=x};UID=u" finds no Driver.
        if (pos < text.size() && text[pos] == '{') {
            // Skip the braced value; "}}" stands for one brace.
            ++pos;
            while (pos < text.size()) {
                if (text[pos] == '}') {
                    if (pos + 1 < text.size() && text[pos + 1] == '}') {
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    break;
                }
                ++pos;
            }
        }
        const std::size_t semicolon = text.find(';', pos);
        // No semicolon after a value means that pair was the last one.
        if (semicolon == std::string_view::npos)
            return false;
        pos = semicolon + 1;
    }
    return false;
}

// Used for values as well as keywords; an empty name matches only an empty string.
bool IsKeyword(std::string_view keyword, std::initializer_list<std::string_view> names)
{
    for (const auto name : names)
        if (SameTextIgnoringAsciiCase(keyword, name))
            return true;
    return false;
}

std::string OdbcValue(std::string_view value)
{
    // Braces are added for ';', '{', '}' or an outer blank; only '}' is doubled inside, so "a}b"
    // becomes "{a}}b}".
    const bool needsBraces = value.find_first_of(";{}") != std::string_view::npos ||
                             (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back())));
    if (!needsBraces)
        return std::string(value);
    std::string quoted = "{";
    for (const char c : value) {
        quoted += c;
        if (c == '}')
            quoted += '}';
    }
    quoted += '}';
    return quoted;
}

bool ParsePort(std::string_view text, int& port)
{
    const auto result = std::from_chars(text.data(), text.data() + text.size(), port);
    // The whole text must be consumed and lie in 1..65535, so "80x", an empty port, "0" and "-1"
    // all fail.
    return result.ec == std::errc() && result.ptr == text.data() + text.size() && port >= 1 && port <= 65535;
}

constexpr std::string_view LocalHost = "127.0.0.1";
// Used when a FreeTDS server gives neither port nor instance, and in the FreeTDS default server.
constexpr int DefaultPort = 1433;
// What Microsoft's drivers call this machine's default instance (shared memory first).
constexpr std::string_view MicrosoftLocalServer = "(local)";

bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && SameTextIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

// The network-library prefix ("tcp:", "np:", "lpc:", "admin:") in lower case, or empty.
std::string ProtocolPrefix(std::string_view server)
{
    // Matching ignores case, but the lower-case spelling is returned; its size equals the matched
    // text's, so callers can cut it off with substr.
    for (const std::string_view prefix : {"tcp:", "np:", "lpc:", "admin:"})
        if (StartsWithIgnoringAsciiCase(server, prefix))
            return std::string(prefix);
    return {};
}

// host, host,port or host\instance after any prefix: the port must be a number and an
// instance must have a name.
void CheckHostPortInstance(std::string_view text, std::string_view dataSource)
{
    std::string_view host = text;
    // Only the first comma splits, so "h,1,2" gives the port "1,2" and raises.
    if (const std::size_t comma = text.find(','); comma != std::string_view::npos) {
        host = TrimBlanks(text.substr(0, comma));
        const std::string_view port = TrimBlanks(text.substr(comma + 1));
        int portNumber = 0;
        if (!ParsePort(port, portNumber))
            Malformed("the port '" + std::string(port) + "' in Data Source '" + std::string(dataSource) +
                      "' is not a number from 1 to 65535");
    }
    // Only a backslash at the very end is rejected: "h\" raises, while "h\a" passes.
    if (const std::size_t slash = host.find('\\'); slash != std::string_view::npos && slash + 1 == host.size())
        Malformed("the instance name after '\\' in Data Source '" + std::string(dataSource) + "' is empty");
}

// FreeTDS reaches the server over TCP only: host, host,port or host\instance, with "(local)",
// "." and shared memory's "lpc:" meaning this machine's address.
std::string FreeTdsServer(std::string_view dataSource)
{
    std::string_view text = TrimBlanks(dataSource);
    const std::string prefix = ProtocolPrefix(text);
    // tcp:, lpc: and admin: are stripped below; only np: is refused.
    if (prefix == "np:")
        Malformed("Data Source '" + std::string(dataSource) +
                  "' names a pipe; the FreeTDS driver reaches the server over TCP only (host, host,port or "
                  "host\\instance)");
    if (StartsWithIgnoringAsciiCase(text, "(localdb)"))
        Malformed("Data Source '" + std::string(dataSource) +
                  "' names a LocalDB instance, which only Microsoft's ODBC drivers reach");
    text = TrimBlanks(text.substr(prefix.size()));
    CheckHostPortInstance(text, dataSource);
    std::string_view host = text;
    std::string_view port;
    std::string_view instance;
    const bool hasComma = text.find(',') != std::string_view::npos;
    if (const std::size_t comma = text.find(','); comma != std::string_view::npos) {
        host = TrimBlanks(text.substr(0, comma));
        port = TrimBlanks(text.substr(comma + 1));
    }
    if (const std::size_t slash = host.find('\\'); slash != std::string_view::npos) {
        instance = host.substr(slash + 1);
        host = host.substr(0, slash);
    }
    if (host.empty() || host == "." || SameTextIgnoringAsciiCase(host, "(local)"))
        host = LocalHost;

    int portNumber = DefaultPort;
    // CheckHostPortInstance has already accepted this port, so portNumber ends up holding it.
    if (hasComma)
        ParsePort(port, portNumber);
    // Example: "srv\SQLEXPRESS" stays "srv\SQLEXPRESS", while "srv\inst,1500" becomes "srv,1500",
    // the port taking the instance's place.
    if (!instance.empty() && !hasComma)
        return std::string(host) + "\\" + std::string(instance);
    return std::string(host) + "," + std::to_string(portNumber);
}

// Microsoft's drivers take the provider's spellings as they stand: ".", "(local)",
// "(localdb)\NAME", ".\INSTANCE", "HOST\INSTANCE", "host,port" and the tcp:, np:, lpc:
// prefixes, so shared memory and named pipes stay available.
std::string MicrosoftServer(std::string_view dataSource)
{
    const std::string_view text = TrimBlanks(dataSource);
    // An empty Data Source means the default local instance.
    if (text.empty())
        return std::string(MicrosoftLocalServer);
    const std::string prefix = ProtocolPrefix(text);
    // A pipe path after np: is passed on unchecked.
    if (prefix != "np:")
        CheckHostPortInstance(TrimBlanks(text.substr(prefix.size())), dataSource);
    // Trimmed, but with any prefix and spelling kept.
    return std::string(text);
}

// SQLOLEDB.1, SQLNCLI11, MSOLEDBSQL19 and the like: the providers that reach SQL Server.
bool IsSqlServerProvider(std::string_view provider)
{
    // A prefix match, so "SQLOLEDB.1", "SQLNCLI11" and "MSOLEDBSQL19" all pass.
    for (const std::string_view family : {"SQLOLEDB", "SQLNCLI", "MSOLEDBSQL"})
        if (provider.size() >= family.size() && SameTextIgnoringAsciiCase(provider.substr(0, family.size()), family))
            return true;
    return false;
}

// True, Yes or False, No, as the provider's boolean keywords take them.
std::optional<bool> BooleanValue(std::string_view value)
{
    // Compared ignoring case; "1" and "0" are neither and give nothing.
    if (IsKeyword(value, {"True", "Yes"}))
        return true;
    if (IsKeyword(value, {"False", "No"}))
        return false;
    return std::nullopt;
}

// "yes", "no" or "strict": Mandatory and Optional are the newer drivers' words for yes and no;
// Strict (TDS 8.0) has no older equivalent and goes on as it is.
std::string EncryptValue(const std::string& keyword, const std::string& value)
{
    // Example: "Yes" gives "yes", "Mandatory" gives "yes", "Strict" gives "strict"; anything else
    // raises.
    if (const std::optional<bool> parsed = BooleanValue(value))
        return *parsed ? "yes" : "no";
    if (IsKeyword(value, {"Mandatory"}))
        return "yes";
    if (IsKeyword(value, {"Optional"}))
        return "no";
    if (IsKeyword(value, {"Strict"}))
        return "strict";
    Malformed("'" + keyword + "' has the value '" + value + "'; expected True, False, Optional, Mandatory or Strict");
}

// For keywords whose value must be boolean: a missing parse raises rather than defaulting.
bool BooleanOrMalformed(const std::string& keyword, const std::string& value)
{
    const std::optional<bool> parsed = BooleanValue(value);
    if (!parsed)
        Malformed("'" + keyword + "' has the value '" + value + "'; expected True or False");
    return *parsed;
}

}  // namespace

TOdbcDriverKind OdbcDriverKindOf(std::string_view driver)
{
    // Lower-cases ASCII letters only, so the markers below match in any case.
    std::string lower(driver);
    for (auto& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    // FreeTDS always reports version 0.
    if (lower.find("freetds") != std::string::npos || lower.find("libtdsodbc") != std::string::npos)
        return {TOdbcDriverFamily::FreeTds, 0};
    // "ODBC Driver 18 for SQL Server", or the library itself ("libmsodbcsql-18.3.so", "msodbcsql18.dll").
    int version = 0;
    // The first marker found wins; digits end at the first non-digit.
    for (const std::string_view marker : {std::string_view("odbc driver "), std::string_view("msodbcsql")}) {
        std::size_t pos = lower.find(marker);
        if (pos == std::string::npos)
            continue;
        pos += marker.size();
        while (pos < lower.size() && (lower[pos] == '-' || lower[pos] == '_'))
            ++pos;
        // Example: "libmsodbcsql-18.3.so" skips '-' and reads 18, stopping at '.'; "ODBC Driver 17
        // for SQL Server" reads 17; if no digits follow, version stays 0.
        std::from_chars(lower.data() + pos, lower.data() + lower.size(), version);
        break;
    }
    // Any name that is not FreeTDS lands here, even one with neither marker, e.g. "SQL Server"
    // gives Microsoft, version 0.
    return {TOdbcDriverFamily::Microsoft, version};
}

TOdbcConnectParameters TranslateConnectionString(std::string_view text, std::string_view driver)
{
    TOdbcConnectParameters result;
    // An ODBC string comes back unchanged, with LoginTimeoutSeconds left unset.
    if (NamesOdbcDriverOrDsn(text)) {
        result.ConnectionString = std::string(text);
        return result;
    }

    const TOdbcDriverKind kind = OdbcDriverKindOf(driver);
    const bool freeTds = kind.Family == TOdbcDriverFamily::FreeTds;
    std::optional<std::string> server;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> database;
    bool trusted = false;
    // Encrypt as the driver takes it ("yes", "no" or "strict"), and
    // whether the server's certificate is accepted without a check.
    std::optional<std::string> encrypt;
    std::optional<bool> trustServerCertificate;
    // Keeps its pairs in order, so they appear in the output as the operator wrote them.
    std::vector<KeywordValue> passedOn;

    for (auto& [keyword, value] : ParseProviderForm(text)) {
        // Provider is checked only when present; a string without it is accepted.
        if (IsKeyword(keyword, {"Provider"}) && !IsSqlServerProvider(value))
            Malformed("the provider '" + value + "' is not one of SQL Server's (SQLOLEDB, SQLNCLI, MSOLEDBSQL)");
        if (IsKeyword(keyword, {"Provider", "Persist Security Info", "Auto Translate", "Use Procedure for Prepare",
                                "Tag with column collation when possible", "Locale Identifier",
                                "OLE DB Services"})) {
            continue;  // meaningful to the OLE DB provider only
        }
        if (IsKeyword(keyword, {"Data Source", "Server", "Address", "Addr", "Network Address"})) {
            // Each Data Source is translated as it is met, so a malformed one raises even if a
            // later one would replace it.
            server = freeTds ? FreeTdsServer(value) : MicrosoftServer(value);
        } else if (IsKeyword(keyword, {"User ID", "UID", "User"})) {
            user = value;
        } else if (IsKeyword(keyword, {"Password", "PWD"})) {
            password = value;
        } else if (IsKeyword(keyword, {"Initial Catalog", "Database"})) {
            database = value;
        } else if (IsKeyword(keyword, {"Integrated Security", "Trusted_Connection"})) {
            // An empty value reads as false.
            if (IsKeyword(value, {"SSPI", "True", "Yes"}))
                trusted = true;
            else if (IsKeyword(value, {"False", "No", ""}))
                trusted = false;
            else
                Malformed("'" + keyword + "' has the value '" + value + "'; expected SSPI, True or False");
        } else if (IsKeyword(keyword, {"Use Encryption for Data", "Encrypt"})) {
            encrypt = EncryptValue(keyword, value);
        } else if (IsKeyword(keyword, {"Trust Server Certificate", "TrustServerCertificate"})) {
            trustServerCertificate = BooleanOrMalformed(keyword, value);
        } else if (IsKeyword(keyword, {"Connect Timeout", "Connection Timeout", "Timeout"})) {
            long seconds = 0;
            const auto parsed = std::from_chars(value.data(), value.data() + value.size(), seconds);
            // Trailing text, an empty value or a negative number raises, e.g. "30s".
            if (parsed.ec != std::errc() || parsed.ptr != value.data() + value.size() || seconds < 0)
                Malformed("'" + keyword + "' has the value '" + value + "'; expected a number of seconds");
            result.LoginTimeoutSeconds = seconds;
        } else if (IsKeyword(keyword, {"Application Name"})) {
            // Renamed to the ODBC keyword; the value is braced later by OdbcValue if needed.
            passedOn.push_back({"APP", value});
        } else if (IsKeyword(keyword, {"Workstation ID"})) {
            passedOn.push_back({"WSID", value});
        } else if (IsKeyword(keyword, {"Current Language"})) {
            passedOn.push_back({"Language", value});
        } else {
            // Anything else is taken to be meant for the driver itself (ClientCharset, Encrypt, ...).
            if (keyword.find_first_of("=;{}") != std::string::npos)
                Malformed("the keyword '" + keyword + "' cannot be passed to the ODBC driver");
            passedOn.push_back({keyword, value});
        }
    }

    std::string odbc = "Driver={";
    for (const char c : driver) {
        odbc += c;
        if (c == '}')
            odbc += '}';
    }
    odbc += "}";
    // Used only when no server keyword appeared.
    const std::string defaultServer =
        freeTds ? std::string(LocalHost) + "," + std::to_string(DefaultPort) : std::string(MicrosoftLocalServer);
    odbc += ";Server=" + OdbcValue(server.value_or(defaultServer));
    if (user)
        odbc += ";UID=" + OdbcValue(*user);
    if (password)
        odbc += ";PWD=" + OdbcValue(*password);
    if (database)
        odbc += ";Database=" + OdbcValue(*database);
    // Nothing is written for false, leaving the driver's own default.
    if (trusted)
        odbc += ";Trusted_Connection=Yes";
    if (freeTds) {
        // FreeTDS checks no certificate unless it is given a CA file, so only the wish for
        // encryption itself carries over.
        if (encrypt && *encrypt != "no")
            odbc += ";Encryption=require";
    } else {
        // Driver 18 encrypts and checks the certificate unless told otherwise; the provider
        // form asked for neither where it says nothing.
        const bool encryptsByDefault = kind.Version >= 18;
        // Example: Driver 18 with nothing said adds ";Encrypt=no;TrustServerCertificate=yes";
        // Encrypt=True alone gives ";Encrypt=yes;TrustServerCertificate=yes"; Driver 17 with
        // nothing said adds neither.
        if (!encrypt && encryptsByDefault)
            encrypt = "no";
        if (!trustServerCertificate && encryptsByDefault)
            trustServerCertificate = true;
        if (encrypt)
            odbc += ";Encrypt=" + OdbcValue(*encrypt);
        if (trustServerCertificate)
            odbc += std::string(";TrustServerCertificate=") + (*trustServerCertificate ? "yes" : "no");
    }
    // A passed-on charset or TDS version keyword suppresses the FreeTDS defaults added below.
    bool hasCharset = false;
    bool hasTdsVersion = false;
    for (const auto& [keyword, value] : passedOn) {
        hasCharset = hasCharset || IsKeyword(keyword, {"ClientCharset", "client_charset"});
        hasTdsVersion = hasTdsVersion || IsKeyword(keyword, {"TDS_Version"});
        // Passed-on pairs follow the translated ones in their original order.
        odbc += ";" + keyword + "=" + OdbcValue(value);
    }
    if (freeTds) {
        // Whatever still crosses a narrow call of the driver is UTF-8; TDS 7.4 is what the server speaks.
        if (!hasCharset)
            odbc += ";ClientCharset=UTF-8";
        if (!hasTdsVersion)
            odbc += ";TDS_Version=7.4";
    }
    result.ConnectionString = std::move(odbc);
    return result;
}

}  // namespace db
