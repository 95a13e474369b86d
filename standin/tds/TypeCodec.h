// TYPE_INFO and values on the wire, both ways: the engine's column types and
// values become COLMETADATA and ROW data; RPC parameters become RpcParam.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "ByteIO.h"
#include "Engine.h"

namespace standin::tds {

// The server collation, Arabic_CI_AS: LCID 0x0401, case-insensitive,
// kana- and width-insensitive, Windows sort (SortId 0), code page 1256.
constexpr std::array<uint8_t, 5> kServerCollation = {0x01, 0x04, 0xD0, 0x00, 0x00};
constexpr int kServerCodePage = 1256;

void writeTypeInfo(ByteWriter& out, const TypeInfo& type);
// Values whose alternative does not fit the type are sent as NULL.
void writeValue(ByteWriter& out, const TypeInfo& type, const Value& value);

// A parameter's type as the client declared it on the wire.
struct WireType {
    uint8_t token = 0;
    TypeInfo type;
    size_t fixedSize = 0;   // types without a length prefix
    uint32_t maxLength = 0; // bytes, as sent
    bool plp = false;       // (max) types, sent in chunks
    int codePage = kServerCodePage;
};

WireType readTypeInfo(ByteReader& in, uint32_t tdsVersion = kTds74);
Value readValue(ByteReader& in, const WireType& type);

// For the trace: "varchar(10)", "decimal(10,2)", "nvarchar(max)".
std::string typeName(const TypeInfo& type);
// Text form of a value: numbers in decimal, text as is, binary as 0x..,
// dates as yyyy-mm-dd hh:mm:ss[.fff]. NULL is not handled here.
std::string formatValue(const TypeInfo& type, const Value& value);

}  // namespace standin::tds
