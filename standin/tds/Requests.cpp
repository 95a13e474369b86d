/*
 * Decodes the bodies of SQL batch, RPC and transaction-manager messages into text, procedure calls
 * and transaction requests. Each decoder wraps the payload in a ByteReader, skips ALL_HEADERS, and
 * reads the rest; a short or malformed field surfaces as a ProtocolError from the reader or from
 * the checks here. RPC parameters go through readTypeInfo and readValue.
 */
#include "Requests.h"

#include "ByteIO.h"
#include "Charset.h"
#include "TypeCodec.h"

namespace standin::tds {
namespace {

// Skips ALL_HEADERS, whose total length counts itself. Clients before 7.2
// send none.
void skipAllHeaders(ByteReader& in, uint32_t tdsVersion) {
    if (tdsVersion < kTds72) return;
    uint32_t total = in.u32le("ALL_HEADERS");
    // E.g. a total of 22 skips 18 more bytes; a total below 4 would underflow the skip count.
    if (total < 4) throw ProtocolError("ALL_HEADERS length " + std::to_string(total) + " below its own size");
    in.skip(total - 4, "ALL_HEADERS");
}

std::string readBVarchar(ByteReader& in, const char* what) {
    uint8_t chars = in.u8(what);
    // The length byte counts UTF-16 characters, so 5 means 10 bytes.
    return utf16leToUtf8(in.bytes(size_t(chars) * 2, what), size_t(chars) * 2);
}

const char* wellKnownProcedure(uint16_t id) {
    static const char* const names[] = {nullptr,           "sp_cursor",        "sp_cursoropen",  "sp_cursorprepare",
                                        "sp_cursorexecute", "sp_cursorprepexec", "sp_cursorunprepare",
                                        "sp_cursorfetch",  "sp_cursoroption",  "sp_cursorclose", "sp_executesql",
                                        "sp_prepare",      "sp_execute",       "sp_prepexec",    "sp_prepexecrpc",
                                        "sp_unprepare"};
    // Ids index the table: 10 gives sp_executesql, while 0 and anything past 15 are refused.
    if (id == 0 || id >= std::size(names)) throw ProtocolError("RPC with unknown procedure id " + std::to_string(id));
    return names[id];
}

bool isBatchSeparator(uint8_t b) { return b == 0x80 || b == 0xFF || b == 0xFE; }

}  // namespace

std::string decodeSqlBatch(const std::vector<uint8_t>& payload, uint32_t tdsVersion) {
    ByteReader in(payload);
    skipAllHeaders(in, tdsVersion);
    // The batch text is UTF-16LE, so what follows the headers must be an even byte count.
    if (in.remaining() % 2 != 0) throw ProtocolError("SQL batch text with an odd byte count");
    return utf16leToUtf8(in.bytes(in.remaining(), "SQL batch"), payload.size() - in.position());
}

std::vector<RpcRequest> decodeRpc(const std::vector<uint8_t>& payload, uint32_t tdsVersion) {
    ByteReader in(payload);
    skipAllHeaders(in, tdsVersion);
    std::vector<RpcRequest> requests;
    while (!in.atEnd()) {
        RpcRequest request;
        uint16_t nameLength = in.u16le("RPC procedure name");
        // 0xFFFF in the name length means a 2-byte procedure id follows instead of a name.
        if (nameLength == 0xFFFF) {
            request.procId = in.u16le("RPC procedure id");
            request.procName = wellKnownProcedure(request.procId);
        } else {
            if (nameLength == 0) throw ProtocolError("RPC with an empty procedure name");
            request.procName = utf16leToUtf8(in.bytes(size_t(nameLength) * 2, "RPC procedure name"), size_t(nameLength) * 2);
        }
        // The option flags are read and discarded.
        in.u16le("RPC option flags");
        while (!in.atEnd()) {
            // Peek at the next byte: a batch separator starts the next RPC.
            ByteReader peek = in;
            if (isBatchSeparator(peek.u8("RPC"))) break;
            RpcParam param;
            param.name = readBVarchar(in, "RPC parameter name");
            uint8_t status = in.u8("RPC parameter status");
            param.output = (status & 0x01) != 0;
            WireType wire = readTypeInfo(in, tdsVersion);
            param.type = wire.type;
            param.value = readValue(in, wire);
            request.params.push_back(std::move(param));
        }
        requests.push_back(std::move(request));
        // Consumes the separator that ended the parameter loop; a payload that ends after the
        // parameters needs none.
        if (!in.atEnd()) in.u8("RPC batch separator");
    }
    // Reached when the payload holds nothing after the headers.
    if (requests.empty()) throw ProtocolError("RPC message without a procedure");
    return requests;
}

TransactionRequest decodeTransactionRequest(const std::vector<uint8_t>& payload, uint32_t tdsVersion) {
    ByteReader in(payload);
    skipAllHeaders(in, tdsVersion);
    TransactionRequest request;
    uint16_t type = in.u16le("transaction request type");
    switch (type) {
    // Begin reads nothing more from the payload.
    case 5:
        request.type = TransactionRequestType::Begin;
        break;
    case 7:
    case 8: {
        // 7 and 8 map straight onto Commit and Rollback through the enum's values; the transaction
        // name is read only to move past it.
        request.type = TransactionRequestType(type);
        readBVarchar(in, "transaction name");
        request.beginNew = (in.u8("transaction flags") & 0x01) != 0;
        break;
    }
    default: throw ProtocolError("unsupported transaction request type " + std::to_string(type));
    }
    return request;
}

}  // namespace standin::tds
