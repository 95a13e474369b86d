/*
 * Decodes the type info and value of each RPC parameter. readTypeInfo reads a type token and its
 * type-specific fields into a WireType, recording a fixedSize for values with no length prefix, or
 * else a maxLength, the PLP flag and, for character types, a code page. readValue then reads one
 * value as that WireType directs: by fixed size, as PLP chunks, or behind a 2-, 4- or 1-byte
 * length, each format with its own null marker. The helpers turn little-endian bytes into
 * integers, floats, money, date-times and GUIDs, and character bytes into UTF-8.
 */
#include "TypeCodec.h"

#include <cstdio>
#include <cstring>

#include "Charset.h"
#include "WireTypes.h"

namespace standin::tds {

using namespace wire;

// Each case either returns or throws; a size byte outside the type's allowed set, or an unknown
// token, ends decoding with a ProtocolError.
WireType readTypeInfo(ByteReader& in, uint32_t tdsVersion) {
    // TDS 7.0 sends character types without a collation.
    bool collation = tdsVersion >= kTds71;
    WireType w;
    w.token = in.u8("parameter type");
    auto fixed = [&](SqlType type, size_t size) {
        w.type.type = type;
        w.fixedSize = size;
    };
    // Reads the length byte and accepts it only if it is one of the listed sizes; e.g. intn with
    // length 3 is refused.
    auto sized = [&](const char* what, std::initializer_list<uint8_t> allowed) {
        uint8_t size = in.u8(what);
        for (uint8_t a : allowed)
            if (a == size) return size;
        throw ProtocolError(std::string("parameter of type ") + what + " with length " + std::to_string(size));
    };
    switch (w.token) {
    // NullType reads nothing more, and its fixedSize of 0 sends readValue to its own early Null.
    case NullType: fixed(SqlType::Int, 0); return w;
    case Int1: fixed(SqlType::TinyInt, 1); return w;
    case BitFixed: fixed(SqlType::Bit, 1); return w;
    case Int2: fixed(SqlType::SmallInt, 2); return w;
    case Int4: fixed(SqlType::Int, 4); return w;
    case Int8: fixed(SqlType::BigInt, 8); return w;
    case DateTim4: fixed(SqlType::SmallDateTime, 4); return w;
    case DateTimeFixed: fixed(SqlType::DateTime, 8); return w;
    case Flt4: fixed(SqlType::Real, 4); return w;
    case Flt8: fixed(SqlType::Float, 8); return w;
    case Money4: fixed(SqlType::SmallMoney, 4); return w;
    case MoneyFixed: fixed(SqlType::Money, 8); return w;
    case IntN: {
        uint8_t size = sized("intn", {1, 2, 4, 8});
        w.maxLength = size;
        // The declared length picks the integer width: 1 gives TinyInt, 2 SmallInt, 4 Int and 8
        // BigInt.
        w.type.type = size == 1 ? SqlType::TinyInt : size == 2 ? SqlType::SmallInt : size == 4 ? SqlType::Int : SqlType::BigInt;
        return w;
    }
    case BitN: w.maxLength = sized("bitn", {1}); w.type.type = SqlType::Bit; return w;
    case FltN:
        w.maxLength = sized("fltn", {4, 8});
        w.type.type = w.maxLength == 4 ? SqlType::Real : SqlType::Float;
        return w;
    case MoneyN:
        w.maxLength = sized("moneyn", {4, 8});
        w.type.type = w.maxLength == 4 ? SqlType::SmallMoney : SqlType::Money;
        return w;
    case DateTimeN:
        w.maxLength = sized("datetimn", {4, 8});
        w.type.type = w.maxLength == 4 ? SqlType::SmallDateTime : SqlType::DateTime;
        return w;
    case GuidType: w.maxLength = sized("uniqueidentifier", {16}); w.type.type = SqlType::UniqueIdentifier; return w;
    case DecimalN:
    case NumericN: {
        // Decimal and numeric keep the declared byte length as maxLength and then read precision
        // and scale; precision must be 1 to 38 and scale at most the precision.
        w.maxLength = sized("decimal", {5, 9, 13, 17});
        w.type.type = w.token == DecimalN ? SqlType::Decimal : SqlType::Numeric;
        w.type.precision = in.u8("decimal precision");
        w.type.scale = in.u8("decimal scale");
        if (w.type.precision < 1 || w.type.precision > 38 || w.type.scale > w.type.precision)
            throw ProtocolError("decimal parameter with precision " + std::to_string(w.type.precision) + " and scale " +
                                std::to_string(w.type.scale));
        return w;
    }
    // Date carries no length or scale in its type info.
    case DateN: w.type.type = SqlType::Date; return w;
    case TimeN:
    case DateTime2N:
        w.type.type = w.token == TimeN ? SqlType::Time : SqlType::DateTime2;
        w.type.scale = in.u8("time scale");
        // Scale is the count of fractional-second digits and must be 0 to 7.
        if (w.type.scale > 7) throw ProtocolError("time parameter with scale " + std::to_string(w.type.scale));
        return w;
    case BigVarChar:
    case BigChar:
    case NVarCharType:
    case NCharType:
    case BigVarBinary:
    case BigBinary: {
        uint16_t maxLength = in.u16le("parameter length");
        bool wide = w.token == NVarCharType || w.token == NCharType;
        bool text = wide || w.token == BigVarChar || w.token == BigChar;
        bool varying = w.token == BigVarChar || w.token == NVarCharType || w.token == BigVarBinary;
        // The kMaxMarker length marks a PLP (chunked) value, allowed only for the varying types.
        w.plp = maxLength == kMaxMarker;
        if (w.plp && !varying) throw ProtocolError("fixed-length parameter type with the (max) length");
        w.maxLength = maxLength;
        // The collation is 5 bytes, read only for character types and only from 7.1 on; otherwise
        // codePage keeps its default.
        if (text && collation) w.codePage = codePageOfCollation(in.bytes(5, "collation"));
        w.type.type = w.token == BigVarChar ? SqlType::VarChar
                      : w.token == BigChar ? SqlType::Char
                      : w.token == NVarCharType ? SqlType::NVarChar
                      : w.token == NCharType ? SqlType::NChar
                      : w.token == BigVarBinary ? SqlType::VarBinary
                                                : SqlType::Binary;
        // length is in characters for the wide types: NVarChar with 100 bytes gives 50, and a PLP
        // value gives -1.
        w.type.length = w.plp ? -1 : wide ? maxLength / 2 : maxLength;
        return w;
    }
    case TextType:
    case NTextType:
    case ImageType:
        // Text, ntext and image carry a 4-byte length and no fixed character count, so their
        // length is -1.
        w.maxLength = in.u32le("parameter length");
        if (w.token != ImageType && collation) w.codePage = codePageOfCollation(in.bytes(5, "collation"));
        w.type.type = w.token == TextType ? SqlType::Text : w.token == NTextType ? SqlType::NText : SqlType::Image;
        w.type.length = -1;
        return w;
    default: {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", w.token);
        throw ProtocolError(std::string("parameter of unsupported data type ") + hex);
    }
    }
}

namespace {

// Assembles size little-endian bytes and sign-extends from the top byte when narrower than 8: size
// 2 with FE FF gives 0xFFFE, whose top bit is set, so -2.
int64_t readSigned(const uint8_t* p, size_t size) {
    uint64_t v = 0;
    for (size_t i = 0; i < size; ++i) v |= uint64_t(p[i]) << (8 * i);
    if (size < 8 && (p[size - 1] & 0x80)) v |= ~uint64_t(0) << (8 * size);
    return int64_t(v);
}

uint64_t readUnsigned(const uint8_t* p, size_t size) {
    uint64_t v = 0;
    for (size_t i = 0; i < size; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}

Value decodeFixed(const WireType& w, const uint8_t* p, size_t size) {
    switch (w.type.type) {
    case SqlType::TinyInt: return int64_t(p[0]);
    case SqlType::Bit: return int64_t(p[0] != 0);
    case SqlType::SmallInt:
    case SqlType::Int:
    case SqlType::BigInt:
    case SqlType::SmallMoney: return readSigned(p, size);
    // Money is two 4-byte halves with the high half first: a high half of 1 and a low half of 0
    // give 2^32.
    case SqlType::Money: return int64_t((readUnsigned(p, 4) << 32) | readUnsigned(p + 4, 4));
    case SqlType::Real: {
        uint32_t bits = uint32_t(readUnsigned(p, 4));
        float f;
        std::memcpy(&f, &bits, 4);
        return double(f);
    }
    case SqlType::Float: {
        uint64_t bits = readUnsigned(p, 8);
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    case SqlType::DateTime: return DateTimeValue{int32_t(readSigned(p, 4)), uint32_t(readUnsigned(p + 4, 4)), 0};
    case SqlType::SmallDateTime:
        // Smalldatetime is 2 bytes of days and 2 of minutes; the minutes are scaled by 60*300 into
        // the unit DateTime keeps in its second half, so 90 minutes give 1,620,000.
        return DateTimeValue{int32_t(readUnsigned(p, 2)), uint32_t(readUnsigned(p + 2, 2) * 60 * 300), 0};
    case SqlType::UniqueIdentifier: return swapGuidGroups(p);
    // Types without a fixed-width decoding come back as Null.
    default: return Null{};
    }
}

// Reads an 8-byte total, where kPlpNull means null, then chunks that each have a 4-byte length, up
// to a zero-length chunk; null tells the caller to return Null.
std::vector<uint8_t> readPlp(ByteReader& in, bool& null) {
    uint64_t total = in.u64le("PLP length");
    null = total == kPlpNull;
    std::vector<uint8_t> data;
    if (null) return data;
    // The declared total is only a hint; the chunks must lie in the message.
    data.reserve(std::min<uint64_t>(total == kPlpNull - 1 ? 0 : total, in.remaining()));
    for (;;) {
        uint32_t chunk = in.u32le("PLP chunk length");
        if (chunk == 0) break;
        const uint8_t* p = in.bytes(chunk, "PLP chunk");
        data.insert(data.end(), p, p + chunk);
    }
    return data;
}

// National types must hold whole UTF-16 units and become UTF-8; char types convert through the
// code page; everything else, binary and image, stays raw bytes.
Value bytesToValue(const WireType& w, const std::vector<uint8_t>& data) {
    switch (w.type.type) {
    case SqlType::NChar:
    case SqlType::NVarChar:
    case SqlType::NText:
        if (data.size() % 2 != 0) throw ProtocolError("Unicode parameter with an odd byte count");
        return utf16leToUtf8(data.data(), data.size());
    case SqlType::Char:
    case SqlType::VarChar:
    case SqlType::Text:
        return codePageToUtf8(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), w.codePage);
    default: return Bytes(data);
    }
}

}  // namespace

// Order matters: the null type, then fixed size, then PLP, then the 2- and 4-byte length prefixes,
// and last the 1-byte prefix shared by the nullable fixed types, where length 0 means null.
Value readValue(ByteReader& in, const WireType& w) {
    if (w.token == NullType) return Null{};
    if (w.fixedSize > 0) return decodeFixed(w, in.bytes(w.fixedSize, "parameter value"), w.fixedSize);
    if (w.plp) {
        bool null = false;
        auto data = readPlp(in, null);
        if (null) return Null{};
        return bytesToValue(w, data);
    }
    switch (w.token) {
    case BigVarChar:
    case BigChar:
    case NVarCharType:
    case NCharType:
    case BigVarBinary:
    case BigBinary: {
        uint16_t length = in.u16le("parameter value length");
        // With a 2-byte prefix, the kMaxMarker value stands for null.
        if (length == kMaxMarker) return Null{};
        const uint8_t* p = in.bytes(length, "parameter value");
        return bytesToValue(w, std::vector<uint8_t>(p, p + length));
    }
    case TextType:
    case NTextType:
    case ImageType: {
        uint32_t length = in.u32le("parameter value length");
        // With a 4-byte prefix, all ones stands for null.
        if (length == 0xFFFFFFFFu) return Null{};
        const uint8_t* p = in.bytes(length, "parameter value");
        return bytesToValue(w, std::vector<uint8_t>(p, p + length));
    }
    default: break;
    }
    uint8_t length = in.u8("parameter value length");
    if (length == 0) return Null{};
    const uint8_t* p = in.bytes(length, "parameter value");
    // Any length other than the one the type requires is refused; e.g. an intn declared 4 but sent
    // with length 2.
    auto expect = [&](size_t size) {
        if (length != size) throw ProtocolError("parameter value of length " + std::to_string(length) + " for its type");
    };
    switch (w.token) {
    case DecimalN:
    case NumericN: {
        // The length must be at most the declared maxLength and at least a sign byte plus one
        // magnitude byte; otherwise expect throws, since no allowed maxLength is below 5.
        if (length > w.maxLength || length < 2) expect(w.maxLength);
        unsigned __int128 magnitude = 0;
        // Magnitude bytes after the sign are little-endian, so the loop walks from the last byte
        // down to p[1], shifting each in; bytes 01 39 30 give 0x3039 = 12345, positive because
        // p[0] is not 0.
        for (size_t i = length - 1; i >= 1; --i) magnitude = (magnitude << 8) | p[i];
        __int128 unscaled = __int128(magnitude);
        return Decimal{p[0] == 0 ? -unscaled : unscaled};
    }
    case DateN: {
        expect(3);
        // Three little-endian bytes of days, rebased by kDaysFrom0001To1900 to the epoch
        // DateTimeValue uses.
        return DateTimeValue{int32_t(readUnsigned(p, 3)) - kDaysFrom0001To1900, 0, 0};
    }
    case TimeN:
    case DateTime2N: {
        size_t timeBytes = timeSize(w.type.scale);
        expect(timeBytes + (w.token == DateTime2N ? 3 : 0));
        DateTimeValue dt;
        // Time is stored in units of 10^-scale seconds and widened to 100 ns units: scale 3 with a
        // raw value of 12345 gives 123,450,000.
        dt.nanos100 = readUnsigned(p, timeBytes) * pow10(7 - w.type.scale);
        // DateTime2 puts its 3 date bytes after the time bytes.
        if (w.token == DateTime2N) dt.days = int32_t(readUnsigned(p + timeBytes, 3)) - kDaysFrom0001To1900;
        return dt;
    }
    default:
        // Nullable fixed types must send exactly their declared length and then decode as fixed
        // values.
        expect(w.maxLength);
        return decodeFixed(w, p, length);
    }
}

}  // namespace standin::tds
