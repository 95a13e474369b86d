// vodarezurev-fixtures: builds the new-schema database and a customer
// database on a server through ODBC and leaves their backups in a folder.
#include "Fixture.h"
#include "FixtureBuild.h"
#include "FixtureCheck.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

namespace {

constexpr const char* kUsage =
    "usage: vodarezurev-fixtures [options]\n"
    "  --server HOST,PORT   server address (default 127.0.0.1,1433)\n"
    "  --port PORT          port on 127.0.0.1\n"
    "  --user NAME          login (default sa)\n"
    "  --password TEXT      password (default empty)\n"
    "  --driver NAME        ODBC driver (default FreeTDS)\n"
    "  --out DIR            folder for data, log and backup files (default .)\n"
    "  --size tiny|bench|N  a few rows per table, about 1,000,000 rows, or about N rows (default tiny)\n"
    "  --seed N             seed of the generated data (default 1)\n"
    "  --schema-db NAME     new-schema database (default VaviNewSchema)\n"
    "  --customer-db NAME   customer database, backed up as NAME.bqz (default Vavi)\n"
    "  --timestamp          give a few new-schema tables a timestamp column\n"
    "  --keep               leave both databases on the server\n"
    "  --verbose            print the server's informational messages\n"
    "  --verify             read the customer database back and compare it with the generated rows\n"
    "  --print-sql          print the batches instead of sending them (no server needed)\n";

struct Options {
    std::string host = "127.0.0.1";
    std::string port = "1433";
    std::string user = "sa";
    std::string password;
    std::string driver = "FreeTDS";
    std::string out = ".";
    fixtures::FixtureOptions fixture;
    fixtures::BuildSettings build;
    bool verbose = false;
    bool printSql = false;
    bool verify = false;
};

bool ParseCount(const std::string& text, uint64_t& value)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 18)
        return false;
    value = std::stoull(text);
    return true;
}

bool IsDatabaseName(const std::string& name)
{
    if (name.empty() || name.size() > 100 || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_'))
        return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '_')
            return false;
    return true;
}

// Returns an error text, or nothing when the arguments are good.
std::optional<std::string> Parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc)
                return std::nullopt;
            return std::string(argv[++i]);
        };
        if (arg == "--timestamp") {
            options.fixture.withTimestamp = true;
            continue;
        }
        if (arg == "--keep") {
            options.build.keepDatabases = true;
            continue;
        }
        if (arg == "--verbose") {
            options.verbose = true;
            continue;
        }
        if (arg == "--verify") {
            options.verify = true;
            continue;
        }
        if (arg == "--print-sql") {
            options.printSql = true;
            continue;
        }
        if (arg == "--help" || arg == "-h")
            return std::string();
        const auto v = value();
        if (!v)
            return arg + " needs a value";
        if (arg == "--server") {
            const auto comma = v->find(',');
            if (comma == std::string::npos || comma == 0 || comma + 1 == v->size())
                return "--server wants HOST,PORT, got '" + *v + "'";
            options.host = v->substr(0, comma);
            options.port = v->substr(comma + 1);
        } else if (arg == "--port") {
            options.port = *v;
        } else if (arg == "--user") {
            options.user = *v;
        } else if (arg == "--password") {
            options.password = *v;
        } else if (arg == "--driver") {
            options.driver = *v;
        } else if (arg == "--out") {
            options.out = *v;
        } else if (arg == "--size") {
            uint64_t rows = 0;
            if (*v == "tiny")
                options.fixture.size = fixtures::FixtureSize::Tiny();
            else if (*v == "bench")
                options.fixture.size = fixtures::FixtureSize::Bench();
            else if (ParseCount(*v, rows) && rows > 0)
                options.fixture.size.totalRows = rows;
            else
                return "--size wants tiny, bench or a positive number of rows, got '" + *v + "'";
        } else if (arg == "--seed") {
            if (!ParseCount(*v, options.fixture.seed))
                return "--seed wants a non-negative number, got '" + *v + "'";
        } else if (arg == "--schema-db") {
            options.build.schemaDatabase = *v;
        } else if (arg == "--customer-db") {
            options.build.customerDatabase = *v;
        } else {
            return "unknown option " + arg;
        }
    }
    uint64_t port = 0;
    if (!ParseCount(options.port, port) || port == 0 || port > 65535)
        return "the port must be a number from 1 to 65535, got '" + options.port + "'";
    for (const auto* name : {&options.build.schemaDatabase, &options.build.customerDatabase})
        if (!IsDatabaseName(*name))
            return "'" + *name + "' is not a plain database name (letters, digits and _)";
    if (options.build.schemaDatabase == options.build.customerDatabase)
        return "the two databases need different names";
    return std::nullopt;
}

// Braces keep ';' and '}' inside a value from ending it.
std::string OdbcValue(const std::string& value)
{
    std::string quoted = "{";
    for (char c : value) {
        quoted += c;
        if (c == '}')
            quoted += '}';
    }
    return quoted + "}";
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (const auto error = Parse(argc, argv, options)) {
        if (error->empty()) {
            std::cout << kUsage;
            return 0;
        }
        std::cerr << "vodarezurev-fixtures: " << *error << "\n" << kUsage;
        return 2;
    }

    std::error_code ec;
    std::filesystem::path out = std::filesystem::absolute(options.out, ec);
    if (!ec && !options.printSql)
        std::filesystem::create_directories(out, ec);
    if (ec) {
        std::cerr << "vodarezurev-fixtures: cannot use the folder '" << options.out << "': " << ec.message() << "\n";
        return 1;
    }
    options.build.directory = (out.lexically_normal() / "").string();
    if (options.build.directory.find('\'') != std::string::npos) {
        std::cerr << "vodarezurev-fixtures: the folder '" << options.build.directory
                  << "' holds an apostrophe, which the database statements cannot carry\n";
        return 1;
    }

    const auto started = std::chrono::steady_clock::now();
    try {
        const fixtures::Fixture fixture = fixtures::MakeFixture(options.fixture);
        if (options.printSql) {
            fixtures::BuildSteps steps;
            steps.execute = [](const std::string& batch) { std::cout << batch << "\nGO\n"; };
            steps.progress = [](const std::string& line) { std::cout << "-- " << line << "\n"; };
            fixtures::BuildFixtureDatabases(fixture, options.build, steps);
            return 0;
        }
        const std::string connection = "DRIVER=" + OdbcValue(options.driver) + ";SERVER=" + options.host +
                                       ";PORT=" + options.port + ";UID=" + OdbcValue(options.user) +
                                       ";PWD=" + OdbcValue(options.password) +
                                       ";DATABASE=master;TDS_Version=7.4;ClientCharset=UTF-8";
        std::cout << "connecting to " << options.host << "," << options.port << " as " << options.user << "\n";
        fixtures::OdbcSession session(connection);

        uint64_t batches = 0;
        fixtures::BuildSteps steps;
        steps.execute = [&](const std::string& batch) {
            ++batches;
            session.Execute(batch, [&](const std::string& message) {
                if (options.verbose)
                    std::cout << "  server: " << message << "\n";
            });
        };
        steps.progress = [](const std::string& line) { std::cout << line << std::endl; };
        fixtures::BuildSettings build = options.build;
        build.keepDatabases = options.build.keepDatabases || options.verify;
        fixtures::BuildFixtureDatabases(fixture, build, steps);

        if (options.verify) {
            std::cout << "verifying " << options.build.customerDatabase << " against the generated rows" << std::endl;
            const auto differences = fixtures::DifferencesFromDatabase(session, options.build.customerDatabase,
                                                                       fixtures::CustomerTablesAsInserted(fixture));
            for (const auto& line : differences)
                std::cerr << "  differs: " << line << "\n";
            if (!differences.empty()) {
                std::cerr << "vodarezurev-fixtures: " << differences.size()
                          << " customer tables differ from the generated rows (databases left on the server)\n";
                return 1;
            }
            if (!options.build.keepDatabases) {
                steps.execute("USE master");
                steps.execute("DROP DATABASE " + options.build.schemaDatabase);
                steps.execute("DROP DATABASE " + options.build.customerDatabase);
            }
        }

        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::cout << "done: " << fixture.newSchema.size() << " new-schema tables, " << fixture.customer.size()
                  << " customer tables, " << fixtures::TotalCustomerRows(fixture) << " rows, " << batches
                  << " batches in " << seconds << " s\n";
        for (const auto& file : {fixtures::SchemaBackupPath(options.build), fixtures::CustomerBackupPath(options.build)}) {
            const auto size = std::filesystem::file_size(file, ec);
            if (ec) {
                std::cerr << "vodarezurev-fixtures: the server reported success but " << file << " is not readable here: "
                          << ec.message() << "\n";
                return 1;
            }
            std::cout << "  " << file << " (" << size << " bytes)\n";
        }
        return 0;
    } catch (const std::exception& error) {
        std::cerr << "vodarezurev-fixtures: " << error.what() << "\n";
        return 1;
    }
}
