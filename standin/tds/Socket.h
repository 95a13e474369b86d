// An owned TCP socket descriptor.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace standin::tds {

// The peer went away or the socket was shut down while writing.
class ConnectionLost : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The peer sent nothing more before the read's deadline.
class ReadTimedOut : public ConnectionLost {
public:
    using ConnectionLost::ConnectionLost;
};

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// Where the packet layer reads its bytes from: a socket, or a buffer for the
// decoders' fuzzing harnesses.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Reads exactly n bytes. Returns the count read before end of stream,
    // which is n unless the peer closed. Throws ReadTimedOut past the deadline.
    virtual size_t readUpTo(void* buffer, size_t n) = 0;
    virtual void setDeadline(Deadline deadline) { deadline_ = deadline; }
    Deadline deadline() const { return deadline_; }

protected:
    Deadline deadline_;
};

class Socket : public ByteSource {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() override;

    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

    size_t readUpTo(void* buffer, size_t n) override;
    void writeAll(const void* data, size_t n);
    // Wakes a thread blocked in readUpTo; used to end a session.
    void shutdownBoth();
    // Waits up to `duration`; returns early, false, when the socket is shut
    // down or the peer hung up.
    bool pause(std::chrono::milliseconds duration);
    std::string peerName() const;
    // The peer's address without the port.
    std::string peerAddress() const;

private:
    int fd_ = -1;
};

}  // namespace standin::tds
