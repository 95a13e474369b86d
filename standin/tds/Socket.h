// An owned TCP socket descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace standin::tds {

// The peer went away or the socket was shut down while writing.
class ConnectionLost : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket();

    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

    // Reads exactly n bytes. Returns the count read before end of stream,
    // which is n unless the peer closed.
    size_t readUpTo(void* buffer, size_t n);
    void writeAll(const void* data, size_t n);
    // Wakes a thread blocked in readUpTo; used to end a session.
    void shutdownBoth();
    void setReceiveTimeout(int seconds);
    std::string peerName() const;

private:
    int fd_ = -1;
};

}  // namespace standin::tds
