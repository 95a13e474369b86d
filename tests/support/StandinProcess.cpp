#include "StandinProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace standin::fixture {
namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::filesystem::path makeTempDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "standin-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    return pattern;
}

std::vector<char*> cArguments(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

int decodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

std::string unescape(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        char c = field[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

}  // namespace

std::vector<TraceRecord> parseTrace(const std::string& text) {
    std::vector<TraceRecord> records;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> parts;
        size_t start = 0;
        for (;;) {
            size_t tab = line.find('\t', start);
            parts.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        if (parts.size() < 2) continue;
        TraceRecord record;
        record.spid = std::atoi(parts[0].c_str());
        record.kind = parts[1];
        for (size_t i = 2; i < parts.size(); ++i) {
            if (parts[i] == "\\N") record.fields.push_back(std::nullopt);
            else record.fields.push_back(unescape(parts[i]));
        }
        records.push_back(std::move(record));
    }
    return records;
}

StandinProcess::StandinProcess(StandinOptions options) : options_(std::move(options)) {
    if (options_.executable.empty()) options_.executable = STANDIN_EXECUTABLE;
    workDirectory_ = makeTempDirectory();
    dataDirectory_ = workDirectory_ / "data";
    tracePath_ = workDirectory_ / "trace.log";
    logPath_ = workDirectory_ / "server.log";

    std::vector<std::string> argv = {options_.executable, "--port",  "0",
                                     "--bind",            "127.0.0.1", "--data",
                                     dataDirectory_.string(), "--trace", tracePath_.string(),
                                     "--sa-password",     options_.saPassword};
    argv.insert(argv.end(), options_.extraArguments.begin(), options_.extraArguments.end());

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    int log = ::open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], 1);
        ::dup2(log, 2);
        auto args = cArguments(argv);
        ::execv(args[0], args.data());
        _exit(127);
    }
    ::close(out[1]);
    ::close(log);
    stdoutFd_ = out[0];

    // The first line says where it listens: "... listening on 127.0.0.1:PORT".
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{stdoutFd_, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) continue;
        char buffer[256];
        ssize_t got = ::read(stdoutFd_, buffer, sizeof buffer);
        if (got <= 0) break;
        line.append(buffer, size_t(got));
    }
    size_t colon = line.rfind(':');
    if (line.find("listening on") == std::string::npos || colon == std::string::npos) {
        stop();
        throw std::runtime_error("sqlserver-standin did not start: " + line + serverLog());
    }
    port_ = uint16_t(std::atoi(line.c_str() + colon + 1));
}

StandinProcess::~StandinProcess() {
    stop();
    if (stdoutFd_ >= 0) ::close(stdoutFd_);
    std::error_code ignored;
    std::filesystem::remove_all(workDirectory_, ignored);
}

std::string StandinProcess::odbcConnectionString(const std::string& database) const {
    return "DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=" + std::to_string(port_) + ";UID=sa;PWD=" + options_.saPassword +
           ";DATABASE=" + database + ";TDS_Version=7.4;ClientCharset=UTF-8";
}

std::vector<TraceRecord> StandinProcess::readTrace() const { return parseTrace(readFile(tracePath_)); }

std::string StandinProcess::serverLog() const { return readFile(logPath_); }

bool StandinProcess::running() {
    if (exitStatus_ || pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exitStatus_ = decodeStatus(status);
        return false;
    }
    return true;
}

int StandinProcess::stop() {
    if (exitStatus_) return *exitStatus_;
    if (pid_ <= 0) return -1;
    if (running()) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        // A server that ignores SIGTERM is a fault; it must not hang the tests.
        for (int i = 0; i < 200; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exitStatus_ = decodeStatus(status);
                return *exitStatus_;
            }
            ::usleep(50 * 1000);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        exitStatus_ = 128 + SIGKILL;
    }
    return exitStatus_.value_or(-1);
}

ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input, std::chrono::seconds limit,
                         const std::vector<std::string>& extraEnvironment) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        auto args = cArguments(argv);
        auto env = cArguments(environment);
        ::execvpe(args[0], args.data(), env.data());
        _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    ProcessResult result;
    size_t written = 0;
    int inFd = in[1];
    if (input.empty()) {
        ::close(inFd);
        inFd = -1;
    } else {
        ::fcntl(inFd, F_SETFL, O_NONBLOCK);
    }
    auto deadline = std::chrono::steady_clock::now() + limit;
    int openOutputs = 2;
    bool timedOut = false;
    while (openOutputs > 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
        ::poll(fds, inFd >= 0 ? 3 : 2, 200);
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP)) || fds[i].fd < 0) continue;
            char buffer[4096];
            ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                (i == 0 ? result.out : result.err).append(buffer, size_t(got));
            } else {
                ::close(fds[i].fd);
                (i == 0 ? out[0] : err[0]) = -1;
                --openOutputs;
            }
        }
        if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t sent = ::write(inFd, input.data() + written, input.size() - written);
            if (sent > 0) written += size_t(sent);
            if (sent < 0 || written == input.size()) {
                ::close(inFd);
                inFd = -1;
            }
        }
    }
    if (inFd >= 0) ::close(inFd);
    if (out[0] >= 0) ::close(out[0]);
    if (err[0] >= 0) ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = timedOut ? -1 : decodeStatus(status);
    return result;
}

}  // namespace standin::fixture
