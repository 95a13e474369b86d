// sqlserver-standin: a stand-in SQL Server on loopback for tests and the demo.
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Log.h"
#include "Server.h"
#include "Trace.h"
#include "SqliteEngine.h"

namespace {

struct Options {
    standin::tds::ServerOptions server;
    std::filesystem::path dataDirectory;
    std::optional<std::string> tracePath;
    std::vector<std::filesystem::path> fileRoots;
    standin::files::DriveMap drives;
};

const char* const kUsage =
    "usage: sqlserver-standin [--port N] [--bind ADDR] [--data DIR] [--sa-password PW] [--trace FILE]\n"
    "                         [--file-root DIR]... [--drive-map L:=/FOLDER]...\n"
    "  --port N          TCP port to listen on (default 1433; 0 picks a free one)\n"
    "  --bind ADDR       IPv4 address to listen on (default 127.0.0.1); beyond loopback\n"
    "                    (127.0.0.0/8) only with --sa-password\n"
    "  --data DIR        the server's state (default $XDG_DATA_HOME/sqlserver-standin)\n"
    "  --sa-password PW  password of the login sa (default empty)\n"
    "  --trace FILE      append every request received to FILE (created readable by its owner only)\n"
    "  --file-root DIR   create, open and delete database and backup files only under DIR\n"
    "                    (repeatable; the data directory always counts; default: anywhere)\n"
    "  --drive-map L:=/FOLDER  read file paths L:\\... as FOLDER/... (as Wine does; e.g. Z:=/)\n";

std::filesystem::path defaultDataDirectory() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "sqlserver-standin";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local/share/sqlserver-standin";
    return std::filesystem::current_path() / "sqlserver-standin-data";
}

// Returns an error message, or nothing when the options are good.
std::optional<std::string> parseOptions(int argc, char** argv, Options& options) {
    options.dataDirectory = defaultDataDirectory();
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--help" || option == "-h") return std::string();
        if (i + 1 >= argc) return "option " + option + " needs a value";
        std::string value = argv[++i];
        if (option == "--port") {
            char* end = nullptr;
            long port = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || port < 0 || port > 65535)
                return "--port needs a number from 0 to 65535, not '" + value + "'";
            options.server.port = uint16_t(port);
        } else if (option == "--bind") {
            options.server.bindAddress = value;
        } else if (option == "--data") {
            options.dataDirectory = value;
        } else if (option == "--sa-password") {
            options.server.saPassword = value;
        } else if (option == "--trace") {
            options.tracePath = value;
        } else if (option == "--file-root") {
            std::error_code error;
            if (!std::filesystem::is_directory(value, error)) return "--file-root needs an existing folder, not '" + value + "'";
            options.fileRoots.push_back(std::filesystem::absolute(value));
        } else if (option == "--drive-map") {
            if (auto problem = options.drives.add(value)) return problem;
        } else {
            return "unknown option " + option;
        }
    }
    return std::nullopt;
}

std::string hostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "STANDIN";
    std::string text = name;
    return text.substr(0, text.find('.'));
}

// Each connection holds a descriptor: take every one the system allows, so
// idle sockets run into the server's own limits first.
void raiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// Large request buffers get their own mappings, so freeing one returns it to
// the system at once instead of leaving it in a thread's arena.
void returnLargeBuffersToTheSystem() {
#if defined(__GLIBC__)
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 8 << 20);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (auto problem = parseOptions(argc, argv, options)) {
        if (problem->empty()) {
            std::cout << kUsage;
            return 0;
        }
        std::cerr << "sqlserver-standin: " << *problem << "\n" << kUsage;
        return 2;
    }
    options.server.serverName = hostName();
    auto bind = standin::tds::checkBindAddress(options.server.bindAddress, options.server.saPassword);
    if (bind.verdict == standin::tds::BindCheck::Refuse) {
        std::cerr << "sqlserver-standin: " << bind.message << "\n";
        return 2;
    }
    if (bind.verdict == standin::tds::BindCheck::Warn) std::cerr << "sqlserver-standin: " << bind.message << "\n";
    raiseOpenFileLimit();
    returnLargeBuffersToTheSystem();

    std::error_code error;
    std::filesystem::create_directories(options.dataDirectory, error);
    if (error) {
        std::cerr << "sqlserver-standin: cannot create the data directory " << options.dataDirectory << ": "
                  << error.message() << "\n";
        return 1;
    }
    standin::tds::Trace trace;
    if (options.tracePath && !trace.open(*options.tracePath)) {
        std::cerr << "sqlserver-standin: cannot open the trace file " << *options.tracePath << "\n";
        return 1;
    }

    // Signals go to the thread that waits for them, never to a connection.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    standin::sql::SqliteEngine engine(
        options.dataDirectory, [] { return std::chrono::system_clock::now(); }, options.fileRoots, options.drives);
    standin::tds::Log log(std::cerr);
    standin::tds::Server server(engine, options.server, trace, log);
    uint16_t port = 0;
    try {
        port = server.listen();
    } catch (const std::exception& e) {
        std::cerr << "sqlserver-standin: " << e.what() << "\n";
        return 1;
    }
    std::cout << "sqlserver-standin listening on " << options.server.bindAddress << ":" << port << std::endl;

    std::thread acceptor([&server] { server.run(); });
    int signalNumber = 0;
    sigwait(&stopSignals, &signalNumber);
    server.stop();
    acceptor.join();
    log.line(std::string("stopped on ") + (signalNumber == SIGINT ? "SIGINT" : "SIGTERM"));
    return 0;
}
