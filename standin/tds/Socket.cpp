#include "Socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

namespace standin::tds {

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

Socket::~Socket() {
    if (fd_ >= 0) ::close(fd_);
}

size_t Socket::readUpTo(void* buffer, size_t n) {
    auto* p = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < n) {
        if (deadline_) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - std::chrono::steady_clock::now());
            if (left.count() <= 0) throw ReadTimedOut("the client sent nothing in time");
            pollfd ready{fd_, POLLIN, 0};
            int polled = ::poll(&ready, 1, int(std::min<long long>(left.count(), 60'000)));
            if (polled < 0 && errno != EINTR) break;
            if (polled <= 0) continue;
        }
        ssize_t got = ::recv(fd_, p + done, n - done, 0);
        if (got > 0) {
            done += size_t(got);
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        break;  // end of stream, reset, or shut down
    }
    return done;
}

void Socket::writeAll(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        ssize_t sent = ::send(fd_, p, n, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            throw ConnectionLost(std::string("write failed: ") + std::strerror(errno));
        }
        p += sent;
        n -= size_t(sent);
    }
}

void Socket::shutdownBoth() {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

bool Socket::pause(std::chrono::milliseconds duration) {
    auto until = std::chrono::steady_clock::now() + duration;
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return true;
        // No events asked for: poll reports only a hang-up or an error.
        pollfd watch{fd_, 0, 0};
        int polled = ::poll(&watch, 1, int(left.count()));
        if (polled < 0 && errno != EINTR) return false;
        if (polled > 0) return false;
    }
}

std::string Socket::peerAddress() const {
    std::string name = peerName();
    return name.substr(0, name.rfind(':'));
}

std::string Socket::peerName() const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "?";
    char host[INET6_ADDRSTRLEN] = "?";
    uint16_t port = 0;
    if (address.ss_family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&address);
        inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
        port = ntohs(in->sin_port);
    } else if (address.ss_family == AF_INET6) {
        auto* in = reinterpret_cast<sockaddr_in6*>(&address);
        inet_ntop(AF_INET6, &in->sin6_addr, host, sizeof host);
        port = ntohs(in->sin6_port);
    }
    return std::string(host) + ":" + std::to_string(port);
}

}  // namespace standin::tds
