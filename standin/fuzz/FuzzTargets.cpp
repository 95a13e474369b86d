#include "FuzzTargets.h"

#include <cstring>

#include "ByteIO.h"
#include "Lexer.h"
#include "Login.h"
#include "Packets.h"
#include "Parser.h"
#include "Requests.h"
#include "SqlError.h"
#include "TypeCodec.h"

namespace standin::fuzz {
namespace {

std::string text(const uint8_t* data, size_t size) { return std::string(reinterpret_cast<const char*>(data), size); }

// Packets from a buffer instead of a socket.
class BufferSource : public tds::ByteSource {
public:
    BufferSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    size_t readUpTo(void* buffer, size_t n) override {
        size_t take = std::min(n, size_ - pos_);
        if (take > 0) std::memcpy(buffer, data_ + pos_, take);
        pos_ += take;
        return take;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace

void sqlLexer(const uint8_t* data, size_t size) {
    try {
        auto tokens = sql::tokenize(text(data, size));
        for (const auto& token : tokens)
            if (token.kind == sql::TokenKind::Identifier) (void)sql::isReservedWord(token.value);
    } catch (const sql::SqlError&) {
    }
}

void sqlParser(const uint8_t* data, size_t size) {
    std::string batch = text(data, size);
    try {
        sql::Parser(batch).parseBatch();
    } catch (const sql::SqlError&) {
    }
    // sp_executesql's declaration list goes through the same parser.
    try {
        sql::Parser(batch).parseDeclarations();
    } catch (const sql::SqlError&) {
    }
}

void tdsPackets(const uint8_t* data, size_t size) {
    BufferSource source(data, size);
    tds::MessageReader reader(source);
    try {
        // Login messages first, then the larger limit the server allows after login.
        for (int i = 0; i < 64; ++i) {
            auto message = reader.next();
            if (!message) break;
            if (message->type == tds::PacketType::Login7) reader.setLimit(tds::kMaxMessageSize);
        }
    } catch (const tds::ProtocolError&) {
    }
}

void tdsLogin(const uint8_t* data, size_t size) {
    std::vector<uint8_t> payload(data, data + size);
    try {
        tds::parsePreLogin(payload);
    } catch (const tds::ProtocolError&) {
    }
    try {
        tds::parseLogin7(payload);
    } catch (const tds::ProtocolError&) {
    }
}

void tdsRequests(const uint8_t* data, size_t size) {
    if (size == 0) return;
    // The first byte picks the client's dialect: before 7.2 requests have no
    // ALL_HEADERS, and 7.0 sends no collations.
    uint32_t version = data[0] % 3 == 0 ? tds::kTds74 : data[0] % 3 == 1 ? tds::kTds71 : tds::kTds70;
    std::vector<uint8_t> payload(data + 1, data + size);
    try {
        for (const auto& request : tds::decodeRpc(payload, version))
            for (const auto& param : request.params) {
                // The trace writes every parameter's type and value as text.
                (void)tds::typeName(param.type);
                if (!isNull(param.value)) (void)tds::formatValue(param.type, param.value);
            }
    } catch (const tds::ProtocolError&) {
    }
    try {
        tds::decodeSqlBatch(payload, version);
    } catch (const tds::ProtocolError&) {
    }
    try {
        tds::decodeTransactionRequest(payload, version);
    } catch (const tds::ProtocolError&) {
    }
}

const std::vector<Target>& targets() {
    static const std::vector<Target> all = {
        {"sql_lexer", sqlLexer}, {"sql_parser", sqlParser}, {"tds_packets", tdsPackets},
        {"tds_login", tdsLogin}, {"tds_requests", tdsRequests},
    };
    return all;
}

}  // namespace standin::fuzz
