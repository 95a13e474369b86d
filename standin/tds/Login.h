// PRELOGIN and LOGIN7: what the client asks for, and the PRELOGIN answer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace standin::tds {

enum class Encryption : uint8_t { Off = 0x00, On = 0x01, NotSupported = 0x02, Required = 0x03 };

struct PreLogin {
    std::optional<Encryption> encryption;
};

PreLogin parsePreLogin(const std::vector<uint8_t>& payload);
// The answer that keeps every client on plain text: encryption not supported.
std::vector<uint8_t> preLoginReply();

struct Login7 {
    uint32_t tdsVersion = 0;
    uint32_t packetSize = 0;
    uint32_t clientPid = 0;
    bool integratedSecurity = false;
    std::string hostName;
    std::string userName;
    std::string password;
    std::string appName;
    std::string serverName;
    std::string library;
    std::string language;
    std::string database;
};

Login7 parseLogin7(const std::vector<uint8_t>& payload);

}  // namespace standin::tds
