// A bare TDS 7.4 client for protocol tests and benchmarks: it sends exactly
// the bytes asked for, so tests can also send what no real client would.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace standin::fixture {

using ByteString = std::vector<uint8_t>;

ByteString utf16le(const std::string& utf8);
ByteString allHeaders();
ByteString preLoginPayload();
ByteString login7Payload(const std::string& user, const std::string& password, const std::string& database,
                         uint32_t packetSize = 4096);
// An sp_executesql RPC (by ProcID) with varchar parameters bound by position.
ByteString executeSqlPayload(const std::string& statement, const std::string& declarations,
                             const std::vector<std::optional<std::string>>& varcharValues);

struct Response {
    uint16_t spid = 0;
    ByteString tokens;
};

class TdsClient {
public:
    explicit TdsClient(uint16_t port);
    ~TdsClient();
    TdsClient(const TdsClient&) = delete;
    TdsClient& operator=(const TdsClient&) = delete;

    void sendRaw(const ByteString& bytes);
    // Cuts the payload into packets of at most packetSize bytes.
    void sendMessage(uint8_t type, const ByteString& payload, size_t packetSize = 4096);
    // One whole response; nothing when the server closed the connection.
    std::optional<Response> receive();
    // One packet's body; `last` tells whether it ended the message.
    bool receivePacket(ByteString& body, bool& last);
    // True when the server closes the connection (reads until end of stream).
    bool waitForClose();
    // Half-closes: the server sees the end of the stream.
    void finishSending();
    // Packet lengths (headers included) of the last response received.
    const std::vector<size_t>& lastPacketLengths() const { return packetLengths_; }

    // PRELOGIN and LOGIN7; returns the login response.
    std::optional<Response> login(const std::string& user, const std::string& password,
                                  const std::string& database = "master", uint32_t packetSize = 4096);
    std::optional<Response> batch(const std::string& sql);

private:
    int fd_ = -1;
    std::vector<size_t> packetLengths_;
};

}  // namespace standin::fixture
