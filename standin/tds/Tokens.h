// Writers for the tokens of a server response.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ByteIO.h"
#include "Engine.h"

namespace standin::tds {

enum TokenType : uint8_t {
    ReturnStatusToken = 0x79,
    ColMetadataToken = 0x81,
    ErrorToken = 0xAA,
    InfoToken = 0xAB,
    ReturnValueToken = 0xAC,
    LoginAckToken = 0xAD,
    RowToken = 0xD1,
    EnvChangeToken = 0xE3,
    DoneToken = 0xFD,
    DoneProcToken = 0xFE,
    DoneInProcToken = 0xFF,
};

enum DoneStatus : uint16_t {
    DoneFinal = 0x0000,
    DoneMore = 0x0001,
    DoneError = 0x0002,
    DoneInTransaction = 0x0004,
    DoneCount = 0x0010,
    DoneAttention = 0x0020,
};

enum EnvChangeType : uint8_t {
    EnvDatabase = 1,
    EnvLanguage = 2,
    EnvPacketSize = 4,
    EnvCollation = 7,
    EnvBeginTransaction = 8,
    EnvCommitTransaction = 9,
    EnvRollbackTransaction = 10,
};

// B_VARCHAR: a character count byte, then UCS-2.
void writeBVarchar(ByteWriter& out, std::string_view utf8);
// US_VARCHAR: a character count USHORT, then UCS-2.
void writeUsVarchar(ByteWriter& out, std::string_view utf8);

void writeEnvChange(ByteWriter& out, EnvChangeType type, std::string_view newValue, std::string_view oldValue);
void writeEnvChangeBytes(ByteWriter& out, EnvChangeType type, const std::vector<uint8_t>& newValue,
                         const std::vector<uint8_t>& oldValue);
// ERROR for severity above 10, otherwise INFO (sent with class 0 for severity 10).
void writeMessage(ByteWriter& out, const ServerMessage& message, std::string_view serverName);
void writeLoginAck(ByteWriter& out, uint32_t tdsVersion);
void writeDone(ByteWriter& out, TokenType token, uint16_t status, uint64_t rowCount);
void writeReturnStatus(ByteWriter& out, int32_t value);
void writeReturnValue(ByteWriter& out, uint16_t ordinal, std::string_view name, const TypeInfo& type, const Value& value);
void writeColMetadata(ByteWriter& out, const std::vector<Column>& columns);
void writeRow(ByteWriter& out, const std::vector<Column>& columns, const std::vector<Value>& values);

}  // namespace standin::tds
