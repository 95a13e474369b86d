#include "Login.h"

#include "ByteIO.h"
#include "Charset.h"

namespace standin::tds {
namespace {

enum PreLoginOption : uint8_t { Version = 0x00, EncryptionOption = 0x01, InstOpt = 0x02, ThreadId = 0x03, Mars = 0x04,
                                Terminator = 0xFF };

// 7.2 added the change-password and long SSPI fields: TDS 7.0 and 7.1 send
// a fixed part 8 bytes shorter, and their strings start right after it.
constexpr size_t kLogin7FixedSize = 94;
constexpr size_t kLogin71FixedSize = 86;

// Reads an (offset, length in characters) pair and the UCS-2 text it points at.
std::string login7String(const std::vector<uint8_t>& payload, size_t fixedSize, size_t entryAt, const char* what,
                         bool password = false) {
    ByteReader entry(payload.data() + entryAt, 4);
    uint16_t offset = entry.u16le(what);
    uint16_t chars = entry.u16le(what);
    if (chars == 0) return {};
    size_t bytes = size_t(chars) * 2;
    if (offset < fixedSize || size_t(offset) + bytes > payload.size())
        throw ProtocolError(std::string("LOGIN7 ") + what + " points outside the message");
    const uint8_t* text = payload.data() + offset;
    if (!password) return utf16leToUtf8(text, bytes);
    // Undo the client's obfuscation: XOR with 0xA5, then swap the nibbles.
    std::vector<uint8_t> plain(text, text + bytes);
    for (auto& b : plain) {
        b ^= 0xA5;
        b = uint8_t((b << 4) | (b >> 4));
    }
    return utf16leToUtf8(plain.data(), plain.size());
}

}  // namespace

PreLogin parsePreLogin(const std::vector<uint8_t>& payload) {
    PreLogin result;
    ByteReader table(payload);
    for (;;) {
        uint8_t token = table.u8("PRELOGIN option table");
        if (token == Terminator) break;
        uint16_t offset = table.u16be("PRELOGIN option table");
        uint16_t length = table.u16be("PRELOGIN option table");
        if (size_t(offset) + length > payload.size()) throw ProtocolError("PRELOGIN option points outside the message");
        if (token == EncryptionOption) {
            if (length < 1) throw ProtocolError("PRELOGIN encryption option without a value");
            result.encryption = Encryption(payload[offset]);
        }
    }
    return result;
}

std::vector<uint8_t> preLoginReply() {
    // VERSION 16.0.2000, ENCRYPTION not supported, INSTOPT 0, THREADID empty, MARS off.
    const uint8_t version[] = {16, 0, 0x07, 0xD0, 0, 0};
    struct Option {
        uint8_t token;
        std::vector<uint8_t> data;
    };
    const Option options[] = {
        {Version, std::vector<uint8_t>(version, version + 6)},
        {EncryptionOption, {uint8_t(Encryption::NotSupported)}},
        {InstOpt, {0}},
        {ThreadId, {}},
        {Mars, {0}},
    };
    ByteWriter table, data;
    size_t dataStart = std::size(options) * 5 + 1;
    for (const auto& option : options) {
        table.u8(option.token);
        table.u16be(uint16_t(dataStart + data.size()));
        table.u16be(uint16_t(option.data.size()));
        data.bytes(option.data);
    }
    table.u8(Terminator);
    table.bytes(data.data());
    return table.data();
}

Login7 parseLogin7(const std::vector<uint8_t>& payload) {
    ByteReader fixed(payload);
    uint32_t declaredLength = fixed.u32le("LOGIN7");
    Login7 login;
    login.tdsVersion = fixed.u32le("LOGIN7");
    size_t fixedSize = login.tdsVersion >= kTds72 ? kLogin7FixedSize : kLogin71FixedSize;
    if (payload.size() < fixedSize) throw ProtocolError("LOGIN7 shorter than its fixed part");
    if (declaredLength != payload.size()) throw ProtocolError("LOGIN7 length field does not match the message");
    login.packetSize = fixed.u32le("LOGIN7");
    fixed.skip(4, "LOGIN7");  // client program version
    login.clientPid = fixed.u32le("LOGIN7");
    fixed.skip(4, "LOGIN7");  // connection id
    fixed.skip(1, "LOGIN7");  // option flags 1
    uint8_t flags2 = fixed.u8("LOGIN7");
    login.integratedSecurity = (flags2 & 0x80) != 0;
    login.hostName = login7String(payload, fixedSize, 36, "host name");
    login.userName = login7String(payload, fixedSize, 40, "user name");
    login.password = login7String(payload, fixedSize, 44, "password", true);
    login.appName = login7String(payload, fixedSize, 48, "application name");
    login.serverName = login7String(payload, fixedSize, 52, "server name");
    login.library = login7String(payload, fixedSize, 60, "library name");
    login.language = login7String(payload, fixedSize, 64, "language");
    login.database = login7String(payload, fixedSize, 68, "database");
    return login;
}

}  // namespace standin::tds
