#include "TdsClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace standin::fixture {
namespace {

void put16le(ByteString& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put32le(ByteString& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

bool readExactly(int fd, uint8_t* buffer, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t got = ::recv(fd, buffer + done, n - done, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += size_t(got);
    }
    return true;
}

const uint8_t kCollation[5] = {0x01, 0x04, 0xD0, 0x00, 0x00};

}  // namespace

ByteString utf16le(const std::string& utf8) {
    ByteString out;
    for (size_t i = 0; i < utf8.size();) {
        uint8_t b = uint8_t(utf8[i]);
        char32_t c;
        int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k <= extra && i + k < utf8.size(); ++k) c = (c << 6) | (uint8_t(utf8[i + k]) & 0x3F);
        i += size_t(extra) + 1;
        if (c >= 0x10000) {
            c -= 0x10000;
            put16le(out, uint16_t(0xD800 + (c >> 10)));
            put16le(out, uint16_t(0xDC00 + (c & 0x3FF)));
        } else {
            put16le(out, uint16_t(c));
        }
    }
    return out;
}

ByteString allHeaders() {
    ByteString out;
    put32le(out, 22);
    put32le(out, 18);
    put16le(out, 2);
    out.insert(out.end(), 8, 0);
    put32le(out, 1);
    return out;
}

ByteString preLoginPayload() {
    // VERSION, ENCRYPTION (off), terminator.
    return {0x00, 0x00, 0x0B, 0x00, 0x06, 0x01, 0x00, 0x11, 0x00, 0x01, 0xFF,
            0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
}

ByteString login7Payload(const std::string& user, const std::string& password, const std::string& database,
                         uint32_t packetSize) {
    ByteString pw = utf16le(password);
    for (auto& b : pw) b = uint8_t(((b << 4) | (b >> 4)) ^ 0xA5);
    struct Field {
        ByteString bytes;
        size_t chars;
    };
    const std::vector<Field> fields = {
        {utf16le("host"), 4}, {utf16le(user), utf16le(user).size() / 2}, {pw, pw.size() / 2},
        {utf16le("tdsclient"), 9}, {utf16le("127.0.0.1"), 9}, {{}, 0},  // extension slot unused
        {utf16le("tdsclient"), 9}, {{}, 0}, {utf16le(database), utf16le(database).size() / 2},
    };
    ByteString out(94, 0);
    auto set32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
    };
    auto set16 = [&](size_t at, uint16_t v) {
        out[at] = uint8_t(v);
        out[at + 1] = uint8_t(v >> 8);
    };
    set32(4, 0x74000004);
    set32(8, packetSize);
    out[24] = 0xE0;
    out[25] = 0x03;
    size_t entry = 36;
    for (const auto& field : fields) {
        set16(entry, uint16_t(out.size()));
        set16(entry + 2, uint16_t(field.chars));
        out.insert(out.end(), field.bytes.begin(), field.bytes.end());
        entry += 4;
    }
    set16(78, uint16_t(out.size()));  // no SSPI data
    set32(0, uint32_t(out.size()));
    return out;
}

ByteString executeSqlPayload(const std::string& statement, const std::string& declarations,
                             const std::vector<std::optional<std::string>>& varcharValues) {
    ByteString out = allHeaders();
    put16le(out, 0xFFFF);
    put16le(out, 10);  // sp_executesql
    put16le(out, 0);
    auto ntext = [&](const std::string& text) {
        ByteString bytes = utf16le(text);
        out.push_back(0);  // no name
        out.push_back(0);  // status
        out.push_back(0x63);
        put32le(out, uint32_t(bytes.size()));
        out.insert(out.end(), kCollation, kCollation + 5);
        put32le(out, uint32_t(bytes.size()));
        out.insert(out.end(), bytes.begin(), bytes.end());
    };
    ntext(statement);
    ntext(declarations);
    for (const auto& value : varcharValues) {
        out.push_back(0);
        out.push_back(0);
        out.push_back(0xA7);
        put16le(out, 100);
        out.insert(out.end(), kCollation, kCollation + 5);
        if (!value) {
            put16le(out, 0xFFFF);
            continue;
        }
        put16le(out, uint16_t(value->size()));
        out.insert(out.end(), value->begin(), value->end());
    }
    return out;
}

TdsClient::TdsClient(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        throw std::runtime_error(std::string("connect: ") + std::strerror(errno));
    }
    int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A server that never answers fails the test rather than hanging it.
    timeval tv{30, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

TdsClient::~TdsClient() { ::close(fd_); }

void TdsClient::sendRaw(const ByteString& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t sent = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return;  // the server may already have closed; the test looks at what follows
        done += size_t(sent);
    }
}

void TdsClient::sendMessage(uint8_t type, const ByteString& payload, size_t packetSize) {
    size_t body = packetSize - 8;
    size_t offset = 0;
    ByteString packets;
    do {
        size_t n = std::min(body, payload.size() - offset);
        bool last = offset + n == payload.size();
        size_t length = n + 8;
        uint8_t header[8] = {type, uint8_t(last ? 1 : 0), uint8_t(length >> 8), uint8_t(length), 0, 0, 1, 0};
        packets.insert(packets.end(), header, header + 8);
        packets.insert(packets.end(), payload.begin() + std::ptrdiff_t(offset),
                       payload.begin() + std::ptrdiff_t(offset + n));
        offset += n;
    } while (offset < payload.size());
    sendRaw(packets);
}

std::optional<Response> TdsClient::receive() {
    Response response;
    packetLengths_.clear();
    for (;;) {
        uint8_t header[8];
        if (!readExactly(fd_, header, 8)) return std::nullopt;
        size_t length = size_t((header[2] << 8) | header[3]);
        if (length < 8) return std::nullopt;
        packetLengths_.push_back(length);
        response.spid = uint16_t((header[4] << 8) | header[5]);
        size_t old = response.tokens.size();
        response.tokens.resize(old + length - 8);
        if (!readExactly(fd_, response.tokens.data() + old, length - 8)) return std::nullopt;
        if (header[1] & 0x01) return response;
    }
}

bool TdsClient::receivePacket(ByteString& body, bool& last) {
    uint8_t header[8];
    if (!readExactly(fd_, header, 8)) return false;
    size_t length = size_t((header[2] << 8) | header[3]);
    if (length < 8) return false;
    body.resize(length - 8);
    last = (header[1] & 0x01) != 0;
    return readExactly(fd_, body.data(), body.size());
}

void TdsClient::finishSending() { ::shutdown(fd_, SHUT_WR); }

bool TdsClient::waitForClose() {
    uint8_t buffer[4096];
    for (;;) {
        ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got == 0) return true;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno == ECONNRESET;
    }
}

std::optional<Response> TdsClient::login(const std::string& user, const std::string& password,
                                         const std::string& database, uint32_t packetSize) {
    sendMessage(0x12, preLoginPayload());
    if (!receive()) return std::nullopt;
    sendMessage(0x10, login7Payload(user, password, database, packetSize));
    return receive();
}

std::optional<Response> TdsClient::batch(const std::string& sql) {
    ByteString payload = allHeaders();
    ByteString text = utf16le(sql);
    payload.insert(payload.end(), text.begin(), text.end());
    sendMessage(0x01, payload);
    return receive();
}

}  // namespace standin::fixture
