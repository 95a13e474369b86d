#include "Tokens.h"

#include <algorithm>

#include "Charset.h"
#include "TypeCodec.h"

namespace standin::tds {
namespace {

// Names longer than a B_VARCHAR can count are cut at 255 UTF-16 units.
std::vector<uint8_t> ucs2(std::string_view utf8, size_t maxUnits) {
    std::vector<uint8_t> bytes;
    appendUtf16le(bytes, utf8);
    if (bytes.size() > maxUnits * 2) bytes.resize(maxUnits * 2);
    return bytes;
}

// Starts a token with a USHORT length and returns where to patch it.
size_t beginSized(ByteWriter& out, TokenType token) {
    out.u8(token);
    size_t at = out.size();
    out.u16le(0);
    return at;
}

void endSized(ByteWriter& out, size_t at) { out.patchU16le(at, uint16_t(out.size() - at - 2)); }

}  // namespace

void writeBVarchar(ByteWriter& out, std::string_view utf8) {
    auto bytes = ucs2(utf8, 255);
    out.u8(uint8_t(bytes.size() / 2));
    out.bytes(bytes);
}

void writeUsVarchar(ByteWriter& out, std::string_view utf8) {
    auto bytes = ucs2(utf8, 0xFFFF);
    out.u16le(uint16_t(bytes.size() / 2));
    out.bytes(bytes);
}

void writeEnvChange(ByteWriter& out, EnvChangeType type, std::string_view newValue, std::string_view oldValue) {
    size_t at = beginSized(out, EnvChangeToken);
    out.u8(type);
    writeBVarchar(out, newValue);
    writeBVarchar(out, oldValue);
    endSized(out, at);
}

void writeEnvChangeBytes(ByteWriter& out, EnvChangeType type, const std::vector<uint8_t>& newValue,
                         const std::vector<uint8_t>& oldValue) {
    size_t at = beginSized(out, EnvChangeToken);
    out.u8(type);
    out.u8(uint8_t(newValue.size()));
    out.bytes(newValue);
    out.u8(uint8_t(oldValue.size()));
    out.bytes(oldValue);
    endSized(out, at);
}

void writeMessage(ByteWriter& out, const ServerMessage& message, std::string_view serverName) {
    bool error = message.severity > 10;
    size_t at = beginSized(out, error ? ErrorToken : InfoToken);
    out.u32le(uint32_t(message.number));
    out.u8(message.state);
    out.u8(message.severity == 10 ? 0 : message.severity);
    // MsgText is a US_VARCHAR, but the token length is a USHORT too; keep
    // the whole token within it.
    std::string_view text = message.text;
    if (text.size() > 8000) text = text.substr(0, 8000);
    writeUsVarchar(out, text);
    writeBVarchar(out, serverName);
    writeBVarchar(out, message.procName);
    out.u32le(uint32_t(message.line));
    endSized(out, at);
}

void writeLoginAck(ByteWriter& out, uint32_t tdsVersion) {
    size_t at = beginSized(out, LoginAckToken);
    out.u8(1);  // SQL_TSQL
    out.u32le(__builtin_bswap32(tdsVersion));  // the only big-endian version field
    writeBVarchar(out, "Microsoft SQL Server");
    const uint8_t programVersion[] = {16, 0, 0x07, 0xD0};  // 16.0.2000
    out.bytes(programVersion, sizeof programVersion);
    endSized(out, at);
}

void writeDone(ByteWriter& out, TokenType token, uint16_t status, uint64_t rowCount) {
    out.u8(token);
    out.u16le(status);
    out.u16le(status & DoneCount ? 0xC1 : 0);  // CurCmd: SELECT, as in the protocol's examples
    if (out.tdsVersion() >= kTds72) out.u64le(rowCount);
    else out.u32le(uint32_t(std::min<uint64_t>(rowCount, 0xFFFFFFFF)));
}

namespace {
void writeUserType(ByteWriter& out) {
    if (out.tdsVersion() >= kTds72) out.u32le(0);
    else out.u16le(0);
}
}  // namespace

void writeReturnStatus(ByteWriter& out, int32_t value) {
    out.u8(ReturnStatusToken);
    out.u32le(uint32_t(value));
}

void writeReturnValue(ByteWriter& out, uint16_t ordinal, std::string_view name, const TypeInfo& type,
                      const Value& value) {
    out.u8(ReturnValueToken);
    out.u16le(ordinal);
    writeBVarchar(out, name);
    out.u8(0x01);    // output parameter
    writeUserType(out);
    out.u16le(0x0001);  // nullable
    writeTypeInfo(out, type);
    writeValue(out, type, value);
}

void writeColMetadata(ByteWriter& out, const std::vector<Column>& columns) {
    out.u8(ColMetadataToken);
    out.u16le(uint16_t(columns.size()));
    for (const auto& column : columns) {
        writeUserType(out);
        uint16_t flags = 0;
        if (column.nullable) flags |= 0x0001;
        if (column.identity) flags |= 0x0010;
        if (column.computed) flags |= 0x0020;
        out.u16le(flags);
        writeTypeInfo(out, column.type);
        writeBVarchar(out, column.name);
    }
}

void writeRow(ByteWriter& out, const std::vector<Column>& columns, const std::vector<Value>& values) {
    out.u8(RowToken);
    static const Value null = Null{};
    for (size_t i = 0; i < columns.size(); ++i) writeValue(out, columns[i].type, i < values.size() ? values[i] : null);
}

}  // namespace standin::tds
