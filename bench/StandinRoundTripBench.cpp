// Round trips per second over one loopback connection: an empty SQL batch and
// sp_executesql with two varchar parameters against the stand-in, beside the
// same loop against a plain TCP echo server (the floor for one round trip on
// this machine). Everything runs in this process; the figures and ratios are
// printed as one table.
//
// usage: standin_roundtrip_bench [--seconds S]   (default 2 per measurement)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <filesystem>
#include <thread>
#include <vector>

#include "Log.h"
#include "Server.h"
#include "TdsClient.h"
#include "Trace.h"
#include "SqliteEngine.h"

namespace {

using standin::fixture::ByteString;
using standin::fixture::TdsClient;
using Clock = std::chrono::steady_clock;

// Echoes every byte back on one connection at a time.
class EchoServer {
public:
    EchoServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 4) != 0)
            throw std::runtime_error("echo server cannot listen");
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~EchoServer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    uint16_t port() const { return port_; }

private:
    void serve() {
        int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        char buffer[65536];
        for (;;) {
            ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) break;
            if (::send(fd, buffer, size_t(got), MSG_NOSIGNAL) != got) break;
        }
        ::close(fd);
    }
    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

class EchoClient {
public:
    explicit EchoClient(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot reach the echo server");
        int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    ~EchoClient() { ::close(fd_); }
    void roundTrip(const ByteString& message) {
        ::send(fd_, message.data(), message.size(), MSG_NOSIGNAL);
        size_t received = 0;
        char buffer[65536];
        while (received < message.size()) {
            ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0) throw std::runtime_error("echo server went away");
            received += size_t(got);
        }
    }

private:
    int fd_ = -1;
};

constexpr int kSlice = 100;

struct Measurement {
    long roundTrips = 0;
    double seconds = 0;
    std::vector<double> sliceSeconds;
    double perSecond() const { return roundTrips / seconds; }
    // The median slice is less swayed by other work on a shared machine.
    double medianPerSecond() const {
        std::vector<double> sorted = sliceSeconds;
        std::sort(sorted.begin(), sorted.end());
        return kSlice / sorted[sorted.size() / 2];
    }
};

struct Loop {
    const char* name;
    std::function<void()> roundTrip;
    Measurement measured;
};

// The loops take turns in slices of 100 round trips, so a change in the load
// of the (shared) machine touches all of them alike.
void measureInTurns(std::vector<Loop>& loops, double seconds) {
    for (auto& loop : loops)
        for (int i = 0; i < 200; ++i) loop.roundTrip();  // warm up
    auto end = Clock::now() + std::chrono::duration<double>(seconds * double(loops.size()));
    while (Clock::now() < end) {
        for (auto& loop : loops) {
            auto start = Clock::now();
            for (int i = 0; i < kSlice; ++i) loop.roundTrip();
            double slice = std::chrono::duration<double>(Clock::now() - start).count();
            loop.measured.seconds += slice;
            loop.measured.sliceSeconds.push_back(slice);
            loop.measured.roundTrips += kSlice;
        }
    }
}

ByteString tdsMessage(uint8_t type, const ByteString& payload) {
    size_t length = payload.size() + 8;
    ByteString out(length, 0);
    out[0] = type;
    out[1] = 0x01;
    out[2] = uint8_t(length >> 8);
    out[3] = uint8_t(length);
    std::copy(payload.begin(), payload.end(), out.begin() + 8);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 2;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);

    std::ostringstream serverLog;
    standin::tds::Log log(serverLog);
    standin::tds::Trace trace;  // no trace file: the benchmark measures the protocol
    // The stand-in's own engine on a scratch data directory.
    char scratch[] = "/tmp/standin-roundtrip-XXXXXX";
    if (mkdtemp(scratch) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path dataDirectory(scratch);
    standin::sql::SqliteEngine engine(dataDirectory);
    standin::tds::ServerOptions options;
    options.port = 0;
    options.saPassword = "bench";
    standin::tds::Server server(engine, options, trace, log);
    uint16_t port = server.listen();
    std::thread serverThread([&server] { server.run(); });

    const ByteString emptyBatch = standin::fixture::allHeaders();
    const ByteString executeSql = standin::fixture::executeSqlPayload(
        "SELECT @P1 AS a, @P2 AS b", "@P1 varchar(100),@P2 varchar(100)", {std::string("first value"), std::string("second")});

    EchoServer echo;
    EchoClient echoClient(echo.port());
    ByteString small = tdsMessage(0x01, emptyBatch);
    ByteString large = tdsMessage(0x03, executeSql);
    TdsClient client(port);
    if (!client.login("sa", "bench")) throw std::runtime_error("login to the stand-in failed");
    std::vector<Loop> loops = {
        {"TCP echo, empty-batch-sized message", [&] { echoClient.roundTrip(small); }, {}},
        {"stand-in, empty SQL batch",
         [&] {
             client.sendMessage(0x01, emptyBatch);
             if (!client.receive()) throw std::runtime_error("the stand-in went away");
         },
         {}},
        {"TCP echo, sp_executesql-sized message", [&] { echoClient.roundTrip(large); }, {}},
        {"stand-in, sp_executesql, 2 varchar params",
         [&] {
             client.sendMessage(0x03, executeSql);
             if (!client.receive()) throw std::runtime_error("the stand-in went away");
         },
         {}},
    };
    measureInTurns(loops, seconds);
    server.stop();
    serverThread.join();

    std::printf("%-44s %11s %11s %8s %14s %8s\n", "loop (one connection, loopback)", "round trips", "per second",
                "vs echo", "median slice/s", "vs echo");
    auto line = [&](const Loop& loop, const Loop& floor) {
        const Measurement& m = loop.measured;
        std::printf("%-44s %11ld %11.0f %7.2fx %14.0f %7.2fx\n", loop.name, m.roundTrips, m.perSecond(),
                    floor.measured.perSecond() / m.perSecond(), m.medianPerSecond(),
                    floor.measured.medianPerSecond() / m.medianPerSecond());
    };
    line(loops[0], loops[0]);
    line(loops[1], loops[0]);
    line(loops[2], loops[2]);
    line(loops[3], loops[2]);
    std::printf("(vs echo: how many times longer one round trip takes than the echo of a message of the same size)\n");
    std::error_code ignored;
    std::filesystem::remove_all(dataDirectory, ignored);
    return 0;
}
