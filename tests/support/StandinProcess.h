// Starts sqlserver-standin on a free loopback port with a fresh data
// directory and a trace file, and stops it again. For tests that talk to the
// stand-in through real clients.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace standin::fixture {

struct StandinOptions {
    std::string saPassword = "Fixture#Pw1";
    std::vector<std::string> extraArguments;
    // Empty: the sqlserver-standin built beside the tests.
    std::string executable;
};

// One record of the --trace file, unescaped. A NULL parameter value is an
// empty optional.
struct TraceRecord {
    int spid = 0;
    std::string kind;  // login, batch, rpc, attention
    std::vector<std::optional<std::string>> fields;
};

std::vector<TraceRecord> parseTrace(const std::string& text);

class StandinProcess {
public:
    // Throws std::runtime_error with the server's output if it does not come up.
    explicit StandinProcess(StandinOptions options = {});
    ~StandinProcess();
    StandinProcess(const StandinProcess&) = delete;
    StandinProcess& operator=(const StandinProcess&) = delete;

    uint16_t port() const { return port_; }
    const std::filesystem::path& dataDirectory() const { return dataDirectory_; }
    const std::filesystem::path& tracePath() const { return tracePath_; }
    const std::string& saPassword() const { return options_.saPassword; }
    // DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=...;UID=sa;PWD=...;DATABASE=...;TDS_Version=7.4;ClientCharset=UTF-8
    std::string odbcConnectionString(const std::string& database = "master") const;

    std::vector<TraceRecord> readTrace() const;
    // What the server wrote to stderr so far.
    std::string serverLog() const;
    pid_t pid() const { return pid_; }
    bool running();
    // SIGTERM, then waits; returns the exit status (128 + signal if killed).
    int stop();

private:
    StandinOptions options_;
    std::filesystem::path workDirectory_;
    std::filesystem::path dataDirectory_;
    std::filesystem::path tracePath_;
    std::filesystem::path logPath_;
    pid_t pid_ = -1;
    int stdoutFd_ = -1;
    uint16_t port_ = 0;
    std::optional<int> exitStatus_;
};

struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a program with `input` on its stdin and collects its output. A program
// that runs past `limit` is killed (exit code -1), so a hung client fails the
// test instead of hanging it.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input,
                         std::chrono::seconds limit = std::chrono::seconds(60),
                         const std::vector<std::string>& extraEnvironment = {});

}  // namespace standin::fixture
