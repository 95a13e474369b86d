#include "TypeCodec.h"

#include <cstdio>
#include <cstring>

#include "Charset.h"

namespace standin::tds {
namespace {

enum WireToken : uint8_t {
    NullType = 0x1F, Int1 = 0x30, BitFixed = 0x32, Int2 = 0x34, Int4 = 0x38, DateTim4 = 0x3A, Flt4 = 0x3B,
    MoneyFixed = 0x3C, DateTimeFixed = 0x3D, Flt8 = 0x3E, Money4 = 0x7A, Int8 = 0x7F,
    GuidType = 0x24, IntN = 0x26, DecimalN = 0x6A, NumericN = 0x6C, BitN = 0x68, FltN = 0x6D, MoneyN = 0x6E,
    DateTimeN = 0x6F, DateN = 0x28, TimeN = 0x29, DateTime2N = 0x2A,
    BigVarBinary = 0xA5, BigVarChar = 0xA7, BigBinary = 0xAD, BigChar = 0xAF, NVarCharType = 0xE7, NCharType = 0xEF,
    TextType = 0x23, ImageType = 0x22, NTextType = 0x63,
};

constexpr uint16_t kMaxMarker = 0xFFFF;
constexpr uint64_t kPlpNull = ~uint64_t(0);
constexpr int32_t kDaysFrom0001To1900 = 693595;

uint8_t decimalSize(uint8_t precision) {
    if (precision <= 9) return 5;
    if (precision <= 19) return 9;
    if (precision <= 28) return 13;
    return 17;
}

uint8_t timeSize(uint8_t scale) { return scale <= 2 ? 3 : scale <= 4 ? 4 : 5; }

uint64_t pow10(int n) {
    uint64_t v = 1;
    while (n-- > 0) v *= 10;
    return v;
}

bool isMax(const TypeInfo& t) { return t.length < 0; }

// Lengths above what a non-(max) column can hold travel as (max).
bool sentAsMax(const TypeInfo& t) {
    switch (t.type) {
    case SqlType::Text:
    case SqlType::NText:
    case SqlType::Image: return true;
    case SqlType::VarChar:
    case SqlType::VarBinary: return isMax(t) || t.length > 8000;
    case SqlType::NVarChar: return isMax(t) || t.length > 4000;
    default: return false;
    }
}

uint16_t byteLength(const TypeInfo& t) {
    int32_t n = t.length < 1 ? 1 : t.length;
    switch (t.type) {
    case SqlType::NChar:
    case SqlType::NVarChar: return uint16_t(std::min(n, 4000) * 2);
    default: return uint16_t(std::min(n, 8000));
    }
}

uint8_t scaleOr7(const TypeInfo& t) { return t.scale > 7 ? 7 : t.scale; }

std::optional<int64_t> asInteger(const Value& v) {
    if (auto* i = std::get_if<int64_t>(&v)) return *i;
    if (auto* d = std::get_if<double>(&v)) return int64_t(*d);
    return std::nullopt;
}

void writePlp(ByteWriter& out, const uint8_t* data, size_t size) {
    out.u64le(size);
    if (size > 0) {
        out.u32le(uint32_t(size));
        out.bytes(data, size);
    }
    out.u32le(0);
}

void writeShortLen(ByteWriter& out, const uint8_t* data, size_t size) {
    out.u16le(uint16_t(size));
    out.bytes(data, size);
}

void writeTimeBytes(ByteWriter& out, uint64_t nanos100, uint8_t scale) {
    uint64_t units = nanos100 / pow10(7 - scale);
    for (int i = 0; i < timeSize(scale); ++i) out.u8(uint8_t(units >> (8 * i)));
}

void writeDays3(ByteWriter& out, int32_t days1900) {
    uint32_t days = uint32_t(days1900 + kDaysFrom0001To1900);
    out.u8(uint8_t(days));
    out.u8(uint8_t(days >> 8));
    out.u8(uint8_t(days >> 16));
}

// Wire GUIDs keep the first three groups little-endian.
Guid swapGuidGroups(const uint8_t* in) {
    Guid g;
    const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int i = 0; i < 16; ++i) g[i] = in[order[i]];
    return g;
}

}  // namespace

void writeTypeInfo(ByteWriter& out, const TypeInfo& t) {
    switch (t.type) {
    case SqlType::TinyInt: out.u8(IntN); out.u8(1); return;
    case SqlType::SmallInt: out.u8(IntN); out.u8(2); return;
    case SqlType::Int: out.u8(IntN); out.u8(4); return;
    case SqlType::BigInt: out.u8(IntN); out.u8(8); return;
    case SqlType::Bit: out.u8(BitN); out.u8(1); return;
    case SqlType::Real: out.u8(FltN); out.u8(4); return;
    case SqlType::Float: out.u8(FltN); out.u8(8); return;
    case SqlType::Money: out.u8(MoneyN); out.u8(8); return;
    case SqlType::SmallMoney: out.u8(MoneyN); out.u8(4); return;
    case SqlType::DateTime: out.u8(DateTimeN); out.u8(8); return;
    case SqlType::SmallDateTime: out.u8(DateTimeN); out.u8(4); return;
    case SqlType::Date: out.u8(DateN); return;
    case SqlType::Time: out.u8(TimeN); out.u8(scaleOr7(t)); return;
    case SqlType::DateTime2: out.u8(DateTime2N); out.u8(scaleOr7(t)); return;
    case SqlType::Decimal:
    case SqlType::Numeric: {
        uint8_t precision = t.precision == 0 ? 18 : std::min<uint8_t>(t.precision, 38);
        out.u8(t.type == SqlType::Decimal ? DecimalN : NumericN);
        out.u8(decimalSize(precision));
        out.u8(precision);
        out.u8(std::min(t.scale, precision));
        return;
    }
    case SqlType::UniqueIdentifier: out.u8(GuidType); out.u8(16); return;
    // text, ntext and image go out as their (max) successors.
    case SqlType::Char:
    case SqlType::VarChar:
    case SqlType::Text:
        out.u8(t.type == SqlType::Char ? BigChar : BigVarChar);
        out.u16le(sentAsMax(t) ? kMaxMarker : byteLength(t));
        out.bytes(kServerCollation.data(), kServerCollation.size());
        return;
    case SqlType::NChar:
    case SqlType::NVarChar:
    case SqlType::NText:
        out.u8(t.type == SqlType::NChar ? NCharType : NVarCharType);
        out.u16le(sentAsMax(t) ? kMaxMarker : byteLength(t));
        out.bytes(kServerCollation.data(), kServerCollation.size());
        return;
    case SqlType::Binary:
    case SqlType::VarBinary:
    case SqlType::Image:
        out.u8(t.type == SqlType::Binary ? BigBinary : BigVarBinary);
        out.u16le(sentAsMax(t) ? kMaxMarker : byteLength(t));
        return;
    }
}

void writeValue(ByteWriter& out, const TypeInfo& t, const Value& v) {
    bool null = isNull(v);
    switch (t.type) {
    case SqlType::TinyInt:
    case SqlType::SmallInt:
    case SqlType::Int:
    case SqlType::BigInt:
    case SqlType::Bit:
    case SqlType::Money:
    case SqlType::SmallMoney: {
        auto i = asInteger(v);
        if (!i) { out.u8(0); return; }
        uint8_t size = t.type == SqlType::TinyInt || t.type == SqlType::Bit ? 1
                       : t.type == SqlType::SmallInt                        ? 2
                       : t.type == SqlType::Int || t.type == SqlType::SmallMoney ? 4
                                                                                 : 8;
        out.u8(size);
        if (t.type == SqlType::Bit) {
            out.u8(*i != 0);
        } else if (t.type == SqlType::Money) {
            // money: the high half first, then the low half.
            out.u32le(uint32_t(uint64_t(*i) >> 32));
            out.u32le(uint32_t(uint64_t(*i)));
        } else {
            for (int b = 0; b < size; ++b) out.u8(uint8_t(uint64_t(*i) >> (8 * b)));
        }
        return;
    }
    case SqlType::Real:
    case SqlType::Float: {
        const double* d = std::get_if<double>(&v);
        auto i = std::get_if<int64_t>(&v);
        if (!d && !i) { out.u8(0); return; }
        double value = d ? *d : double(*i);
        if (t.type == SqlType::Real) {
            float f = float(value);
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            out.u8(4);
            out.u32le(bits);
        } else {
            uint64_t bits;
            std::memcpy(&bits, &value, 8);
            out.u8(8);
            out.u64le(bits);
        }
        return;
    }
    case SqlType::DateTime:
    case SqlType::SmallDateTime: {
        auto* dt = std::get_if<DateTimeValue>(&v);
        if (!dt) { out.u8(0); return; }
        if (t.type == SqlType::DateTime) {
            out.u8(8);
            out.u32le(uint32_t(dt->days));
            out.u32le(dt->ticks300);
        } else {
            out.u8(4);
            out.u16le(uint16_t(dt->days));
            out.u16le(uint16_t(dt->ticks300 / (300 * 60)));
        }
        return;
    }
    case SqlType::Date: {
        auto* dt = std::get_if<DateTimeValue>(&v);
        if (!dt) { out.u8(0); return; }
        out.u8(3);
        writeDays3(out, dt->days);
        return;
    }
    case SqlType::Time:
    case SqlType::DateTime2: {
        auto* dt = std::get_if<DateTimeValue>(&v);
        if (!dt) { out.u8(0); return; }
        uint8_t scale = scaleOr7(t);
        out.u8(uint8_t(timeSize(scale) + (t.type == SqlType::DateTime2 ? 3 : 0)));
        writeTimeBytes(out, dt->nanos100, scale);
        if (t.type == SqlType::DateTime2) writeDays3(out, dt->days);
        return;
    }
    case SqlType::Decimal:
    case SqlType::Numeric: {
        auto* d = std::get_if<Decimal>(&v);
        auto* i = std::get_if<int64_t>(&v);
        if (!d && !i) { out.u8(0); return; }
        __int128 unscaled = d ? d->unscaled : __int128(*i) * __int128(pow10(t.scale));
        uint8_t precision = t.precision == 0 ? 18 : std::min<uint8_t>(t.precision, 38);
        uint8_t size = decimalSize(precision);
        out.u8(size);
        out.u8(unscaled < 0 ? 0 : 1);
        unsigned __int128 magnitude = unscaled < 0 ? (unsigned __int128)(-unscaled) : (unsigned __int128)unscaled;
        for (int b = 0; b < size - 1; ++b) out.u8(uint8_t(magnitude >> (8 * b)));
        return;
    }
    case SqlType::UniqueIdentifier: {
        auto* g = std::get_if<Guid>(&v);
        if (!g) { out.u8(0); return; }
        out.u8(16);
        Guid wire = swapGuidGroups(g->data());  // the swap is its own inverse
        out.bytes(wire.data(), wire.size());
        return;
    }
    case SqlType::Char:
    case SqlType::VarChar:
    case SqlType::Text:
    case SqlType::NChar:
    case SqlType::NVarChar:
    case SqlType::NText: {
        auto* s = std::get_if<std::string>(&v);
        bool max = sentAsMax(t);
        if (null || !s) {
            if (max) out.u64le(kPlpNull); else out.u16le(kMaxMarker);
            return;
        }
        bool wide = t.type == SqlType::NChar || t.type == SqlType::NVarChar || t.type == SqlType::NText;
        std::vector<uint8_t> bytes;
        if (wide) {
            appendUtf16le(bytes, *s);
        } else {
            std::string narrow = utf8ToCodePage(*s, kServerCodePage);
            bytes.assign(narrow.begin(), narrow.end());
        }
        if (max) {
            writePlp(out, bytes.data(), bytes.size());
            return;
        }
        size_t limit = byteLength(t);
        // A value longer than its column would overrun the client's buffer.
        if (bytes.size() > limit) bytes.resize(wide ? limit & ~size_t(1) : limit);
        if (t.type == SqlType::Char) bytes.resize(limit, ' ');
        if (t.type == SqlType::NChar)
            while (bytes.size() + 1 < limit) { bytes.push_back(' '); bytes.push_back(0); }
        writeShortLen(out, bytes.data(), bytes.size());
        return;
    }
    case SqlType::Binary:
    case SqlType::VarBinary:
    case SqlType::Image: {
        auto* b = std::get_if<Bytes>(&v);
        bool max = sentAsMax(t);
        if (null || !b) {
            if (max) out.u64le(kPlpNull); else out.u16le(kMaxMarker);
            return;
        }
        if (max) {
            writePlp(out, b->data(), b->size());
            return;
        }
        Bytes bytes = *b;
        size_t limit = byteLength(t);
        if (bytes.size() > limit) bytes.resize(limit);
        if (t.type == SqlType::Binary) bytes.resize(limit, 0);
        writeShortLen(out, bytes.data(), bytes.size());
        return;
    }
    }
}

WireType readTypeInfo(ByteReader& in) {
    WireType w;
    w.token = in.u8("parameter type");
    auto fixed = [&](SqlType type, size_t size) {
        w.type.type = type;
        w.fixedSize = size;
    };
    auto sized = [&](const char* what, std::initializer_list<uint8_t> allowed) {
        uint8_t size = in.u8(what);
        for (uint8_t a : allowed)
            if (a == size) return size;
        throw ProtocolError(std::string("parameter of type ") + what + " with length " + std::to_string(size));
    };
    switch (w.token) {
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
        w.maxLength = sized("decimal", {5, 9, 13, 17});
        w.type.type = w.token == DecimalN ? SqlType::Decimal : SqlType::Numeric;
        w.type.precision = in.u8("decimal precision");
        w.type.scale = in.u8("decimal scale");
        if (w.type.precision < 1 || w.type.precision > 38 || w.type.scale > w.type.precision)
            throw ProtocolError("decimal parameter with precision " + std::to_string(w.type.precision) + " and scale " +
                                std::to_string(w.type.scale));
        return w;
    }
    case DateN: w.type.type = SqlType::Date; return w;
    case TimeN:
    case DateTime2N:
        w.type.type = w.token == TimeN ? SqlType::Time : SqlType::DateTime2;
        w.type.scale = in.u8("time scale");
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
        w.plp = maxLength == kMaxMarker;
        if (w.plp && !varying) throw ProtocolError("fixed-length parameter type with the (max) length");
        w.maxLength = maxLength;
        if (text) w.codePage = codePageOfCollation(in.bytes(5, "collation"));
        w.type.type = w.token == BigVarChar ? SqlType::VarChar
                      : w.token == BigChar ? SqlType::Char
                      : w.token == NVarCharType ? SqlType::NVarChar
                      : w.token == NCharType ? SqlType::NChar
                      : w.token == BigVarBinary ? SqlType::VarBinary
                                                : SqlType::Binary;
        w.type.length = w.plp ? -1 : wide ? maxLength / 2 : maxLength;
        return w;
    }
    case TextType:
    case NTextType:
    case ImageType:
        w.maxLength = in.u32le("parameter length");
        if (w.token != ImageType) w.codePage = codePageOfCollation(in.bytes(5, "collation"));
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
        return DateTimeValue{int32_t(readUnsigned(p, 2)), uint32_t(readUnsigned(p + 2, 2) * 60 * 300), 0};
    case SqlType::UniqueIdentifier: return swapGuidGroups(p);
    default: return Null{};
    }
}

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
        if (length == kMaxMarker) return Null{};
        const uint8_t* p = in.bytes(length, "parameter value");
        return bytesToValue(w, std::vector<uint8_t>(p, p + length));
    }
    case TextType:
    case NTextType:
    case ImageType: {
        uint32_t length = in.u32le("parameter value length");
        if (length == 0xFFFFFFFFu) return Null{};
        const uint8_t* p = in.bytes(length, "parameter value");
        return bytesToValue(w, std::vector<uint8_t>(p, p + length));
    }
    default: break;
    }
    uint8_t length = in.u8("parameter value length");
    if (length == 0) return Null{};
    const uint8_t* p = in.bytes(length, "parameter value");
    auto expect = [&](size_t size) {
        if (length != size) throw ProtocolError("parameter value of length " + std::to_string(length) + " for its type");
    };
    switch (w.token) {
    case DecimalN:
    case NumericN: {
        if (length > w.maxLength || length < 2) expect(w.maxLength);
        unsigned __int128 magnitude = 0;
        for (size_t i = length - 1; i >= 1; --i) magnitude = (magnitude << 8) | p[i];
        __int128 unscaled = __int128(magnitude);
        return Decimal{p[0] == 0 ? -unscaled : unscaled};
    }
    case DateN: {
        expect(3);
        return DateTimeValue{int32_t(readUnsigned(p, 3)) - kDaysFrom0001To1900, 0, 0};
    }
    case TimeN:
    case DateTime2N: {
        size_t timeBytes = timeSize(w.type.scale);
        expect(timeBytes + (w.token == DateTime2N ? 3 : 0));
        DateTimeValue dt;
        dt.nanos100 = readUnsigned(p, timeBytes) * pow10(7 - w.type.scale);
        if (w.token == DateTime2N) dt.days = int32_t(readUnsigned(p + timeBytes, 3)) - kDaysFrom0001To1900;
        return dt;
    }
    default:
        expect(w.maxLength);
        return decodeFixed(w, p, length);
    }
}

std::string typeName(const TypeInfo& t) {
    auto len = [&](const char* name) {
        return std::string(name) + "(" + (t.length < 0 ? std::string("max") : std::to_string(t.length)) + ")";
    };
    switch (t.type) {
    case SqlType::TinyInt: return "tinyint";
    case SqlType::SmallInt: return "smallint";
    case SqlType::Int: return "int";
    case SqlType::BigInt: return "bigint";
    case SqlType::Bit: return "bit";
    case SqlType::Real: return "real";
    case SqlType::Float: return "float";
    case SqlType::Money: return "money";
    case SqlType::SmallMoney: return "smallmoney";
    case SqlType::Decimal:
    case SqlType::Numeric:
        return std::string(t.type == SqlType::Decimal ? "decimal(" : "numeric(") + std::to_string(t.precision) + "," +
               std::to_string(t.scale) + ")";
    case SqlType::DateTime: return "datetime";
    case SqlType::SmallDateTime: return "smalldatetime";
    case SqlType::Date: return "date";
    case SqlType::Time: return "time(" + std::to_string(t.scale) + ")";
    case SqlType::DateTime2: return "datetime2(" + std::to_string(t.scale) + ")";
    case SqlType::Char: return len("char");
    case SqlType::VarChar: return len("varchar");
    case SqlType::NChar: return len("nchar");
    case SqlType::NVarChar: return len("nvarchar");
    case SqlType::Text: return "text";
    case SqlType::NText: return "ntext";
    case SqlType::Binary: return len("binary");
    case SqlType::VarBinary: return len("varbinary");
    case SqlType::Image: return "image";
    case SqlType::UniqueIdentifier: return "uniqueidentifier";
    }
    return "?";
}

namespace {

// Days since 1900-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(int64_t days1900, int& year, int& month, int& day) {
    int64_t z = days1900 - 25567 + 719468;  // shift to days since 0000-03-01
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(yoe + era * 400 + (month <= 2));
}

std::string decimalText(__int128 unscaled, int scale) {
    bool negative = unscaled < 0;
    unsigned __int128 m = negative ? (unsigned __int128)(-unscaled) : (unsigned __int128)unscaled;
    std::string digits;
    do {
        digits.insert(digits.begin(), char('0' + int(m % 10)));
        m /= 10;
    } while (m > 0);
    while (int(digits.size()) <= scale) digits.insert(digits.begin(), '0');
    if (scale > 0) digits.insert(digits.end() - scale, '.');
    return negative ? "-" + digits : digits;
}

}  // namespace

std::string formatValue(const TypeInfo& t, const Value& v) {
    char buffer[64];
    if (auto* i = std::get_if<int64_t>(&v)) {
        if (t.type == SqlType::Money || t.type == SqlType::SmallMoney) return decimalText(*i, 4);
        return std::to_string(*i);
    }
    if (auto* d = std::get_if<double>(&v)) {
        std::snprintf(buffer, sizeof buffer, "%.17g", *d);
        return buffer;
    }
    if (auto* d = std::get_if<Decimal>(&v)) return decimalText(d->unscaled, t.scale);
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    if (auto* b = std::get_if<Bytes>(&v)) {
        std::string out = "0x";
        for (uint8_t byte : *b) {
            std::snprintf(buffer, sizeof buffer, "%02X", byte);
            out += buffer;
        }
        return out;
    }
    if (auto* g = std::get_if<Guid>(&v)) {
        std::string out;
        for (int i = 0; i < 16; ++i) {
            if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
            std::snprintf(buffer, sizeof buffer, "%02X", (*g)[i]);
            out += buffer;
        }
        return out;
    }
    if (auto* dt = std::get_if<DateTimeValue>(&v)) {
        int year, month, day;
        civilFromDays(dt->days, year, month, day);
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, month, day);
        std::string date = buffer;
        uint64_t nanos100 = dt->nanos100;
        if (t.type == SqlType::DateTime || t.type == SqlType::SmallDateTime)
            nanos100 = (uint64_t(dt->ticks300) * 10000000 + 150) / 300;
        uint64_t seconds = nanos100 / 10000000;
        std::snprintf(buffer, sizeof buffer, "%02llu:%02llu:%02llu.%07llu", (unsigned long long)(seconds / 3600),
                      (unsigned long long)(seconds / 60 % 60), (unsigned long long)(seconds % 60),
                      (unsigned long long)(nanos100 % 10000000));
        if (t.type == SqlType::Date) return date;
        if (t.type == SqlType::Time) return buffer;
        return date + " " + buffer;
    }
    return "NULL";
}

}  // namespace standin::tds
