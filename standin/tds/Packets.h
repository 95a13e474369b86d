// The packet layer: requests are reassembled from packets into whole
// messages, responses are cut into packets of the negotiated size.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "ByteIO.h"
#include "Socket.h"

namespace standin::tds {

enum class PacketType : uint8_t {
    SqlBatch = 0x01,
    Rpc = 0x03,
    TabularResult = 0x04,
    Attention = 0x06,
    TransactionManager = 0x0E,
    Login7 = 0x10,
    PreLogin = 0x12,
};

constexpr size_t kHeaderSize = 8;
constexpr size_t kDefaultPacketSize = 4096;
// Largest request accepted after login; anything bigger is refused.
constexpr size_t kMaxMessageSize = 64u * 1024 * 1024;
// Before login nobody is known yet, so a PRELOGIN or LOGIN7 stays small.
constexpr size_t kMaxLoginMessageSize = 128u * 1024;

struct Message {
    PacketType type = PacketType::SqlBatch;
    // The client abandoned the request (IGNORE bit on its last packet).
    bool ignored = false;
    std::vector<uint8_t> payload;
};

// How long a client may stay silent inside a packet, or between the packets
// of one message, before the connection is dropped.
constexpr std::chrono::milliseconds kDefaultStallTimeout{30'000};

class MessageReader {
public:
    explicit MessageReader(ByteSource& source) : source_(source) {}
    void setLimit(size_t maxMessageSize) { limit_ = maxMessageSize; }
    void setStallTimeout(std::chrono::milliseconds timeout) { stallTimeout_ = timeout; }
    // The next whole message; nothing when the client closed between
    // messages. Throws ProtocolError for anything malformed, and
    // ReadTimedOut when the client stops inside a message.
    std::optional<Message> next();
    // The largest message (or part of one) read since the last call.
    size_t takePeakSize() {
        size_t peak = peak_;
        peak_ = 0;
        return peak;
    }

private:
    std::optional<Message> readMessage();

    ByteSource& source_;
    size_t limit_ = kMaxLoginMessageSize;
    std::chrono::milliseconds stallTimeout_ = kDefaultStallTimeout;
    size_t peak_ = 0;
};

// Collects the tokens of one response and sends every full packet at once,
// so long results stream while they are produced.
class ResponseWriter {
public:
    explicit ResponseWriter(Socket& socket) : socket_(socket) {}
    void setPacketSize(size_t size) { packetSize_ = size; }
    void setSpid(uint16_t spid) { spid_ = spid; }

    ByteWriter& tokens() { return pending_; }
    // Sends the full packets collected so far and keeps the rest.
    void flushFullPackets();
    // Sends everything left as the end of the message.
    void finishMessage();
    // Drops tokens not yet sent.
    void discardPending() { pending_.clear(); }

private:
    void sendPacket(const uint8_t* data, size_t size, bool last);

    Socket& socket_;
    size_t packetSize_ = kDefaultPacketSize;
    uint16_t spid_ = 0;
    uint8_t packetId_ = 1;
    ByteWriter pending_;
};

}  // namespace standin::tds
