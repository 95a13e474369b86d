/*
 * Encodes the engine's column types and values as TDS type descriptions and row data, adjusted to
 * the version the ByteWriter reports. writeTypeInfo and writeValue must be given the same TypeInfo
 * and writer, because both make the same version-based choices. Date, time and datetime2 become
 * nvarchar text before 7.3, and (max)-sized types become text, ntext or image before 7.2.
 * Otherwise each value is written with its length prefix, a PLP stream for (max) types, or a NULL
 * marker.
 */
#include "TypeCodec.h"

#include <cstdio>
#include <cstring>

#include "Charset.h"
#include "WireTypes.h"

namespace standin::tds {

using namespace wire;

namespace {

// A negative length marks a (max) column.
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
    // Lengths below 1, including the negative (max) length, count as 1. Wide types are capped at
    // 4000 characters, so nvarchar(10) gives 20 bytes and any wide column gives at most 8000.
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
    // A double is truncated toward zero, so 2.9 becomes 2.
    if (auto* d = std::get_if<double>(&v)) return int64_t(*d);
    return std::nullopt;
}

void writePlp(ByteWriter& out, const uint8_t* data, size_t size) {
    // Writes the total length, then a single chunk holding every byte, then a zero-length chunk
    // that ends the stream. An empty value writes only the total and the terminator.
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
    // Reduces 100ns units to the column's scale. At scale 3, 1234567 becomes 1234567 / 10^4 = 123.
    // It then writes timeSize(scale) bytes, low byte first.
    uint64_t units = nanos100 / pow10(7 - scale);
    for (int i = 0; i < timeSize(scale); ++i) out.u8(uint8_t(units >> (8 * i)));
}

void writeDays3(ByteWriter& out, int32_t days1900) {
    // Shifts the days from a 1900 base to a 0001 base and keeps the low three bytes, least
    // significant first.
    uint32_t days = uint32_t(days1900 + kDaysFrom0001To1900);
    out.u8(uint8_t(days));
    out.u8(uint8_t(days >> 8));
    out.u8(uint8_t(days >> 16));
}


// Clients before 7.3 know no date, time or datetime2: they get the value as
// nvarchar text, as SQL Server sends it to them.
bool sentAsText(const ByteWriter& out, const TypeInfo& t) {
    return out.tdsVersion() < kTds73 &&
           (t.type == SqlType::Date || t.type == SqlType::Time || t.type == SqlType::DateTime2);
}

TypeInfo textType(const TypeInfo& t) {
    TypeInfo text;
    text.type = SqlType::NVarChar;
    // Uses nvarchar(10) for date, nvarchar(16) for time and nvarchar(27) for datetime2. None of
    // these is (max), so the recursive calls that use this type never reach the legacy-blob path.
    text.length = t.type == SqlType::Date ? 10 : t.type == SqlType::Time ? 16 : 27;
    return text;
}

// Clients before 7.2 know no (max) types: they get text, ntext and image.
bool sentAsLegacyBlob(const ByteWriter& out, const TypeInfo& t) { return out.tdsVersion() < kTds72 && sentAsMax(t); }

void writeCollation(ByteWriter& out) {
    // Before 7.1 no collation bytes follow the type, and writeLegacyBlobTypeInfo relies on this as
    // well.
    if (out.tdsVersion() >= kTds71) out.bytes(kServerCollation.data(), kServerCollation.size());
}

void writeLegacyBlobTypeInfo(ByteWriter& out, const TypeInfo& t) {
    bool binary = t.type == SqlType::Binary || t.type == SqlType::VarBinary || t.type == SqlType::Image;
    bool wide = t.type == SqlType::NChar || t.type == SqlType::NVarChar || t.type == SqlType::NText;
    // Binary types map to image, wide character types to ntext, and everything else to text. Only
    // the two text tokens carry a collation.
    out.u8(binary ? ImageType : wide ? NTextType : TextType);
    out.u32le(wide ? 0x7FFFFFFE : 0x7FFFFFFF);
    if (!binary) writeCollation(out);
    out.u16le(0);  // no table name
}

// A text pointer and timestamp precede the value; NULL is a zero pointer length.
void writeLegacyBlob(ByteWriter& out, const uint8_t* data, size_t size) {
    // Writes a pointer length of 16, then sixteen zero pointer bytes and eight zero timestamp
    // bytes, then a four-byte length and the data.
    out.u8(16);
    out.zeros(16 + 8);
    out.u32le(uint32_t(size));
    out.bytes(data, size);
}

}  // namespace

void writeTypeInfo(ByteWriter& out, const TypeInfo& t) {
    // The substitutions are checked before the switch, so old clients never see the newer tokens.
    if (sentAsText(out, t)) return writeTypeInfo(out, textType(t));
    if (sentAsLegacyBlob(out, t)) return writeLegacyBlobTypeInfo(out, t);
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
        // A precision of 0 defaults to 18, and anything above 38 is clamped. The scale is clamped
        // to that precision, so decimal(5,9) is described as scale 5. writeValue repeats the same
        // precision rule so the value size matches.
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
        writeCollation(out);
        return;
    case SqlType::NChar:
    case SqlType::NVarChar:
    case SqlType::NText:
        out.u8(t.type == SqlType::NChar ? NCharType : NVarCharType);
        out.u16le(sentAsMax(t) ? kMaxMarker : byteLength(t));
        writeCollation(out);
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
    // Each fixed-size case below writes a zero length byte when the value's alternative does not
    // fit, so a mismatched value becomes NULL just as a real NULL does.
    bool null = isNull(v);
    if (sentAsText(out, t)) {
        // Anything that is not a DateTimeValue goes out as NULL text.
        if (null || !std::holds_alternative<DateTimeValue>(v)) return writeValue(out, textType(t), Null{});
        return writeValue(out, textType(t), formatValue(t, v));
    }
    bool legacyBlob = sentAsLegacyBlob(out, t);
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
        // The size byte and the data width come from the declared type, not from the value. Larger
        // integers keep only their low bytes, so 300 in a tinyint column is sent as 44.
        uint8_t size = t.type == SqlType::TinyInt || t.type == SqlType::Bit ? 1
                       : t.type == SqlType::SmallInt                        ? 2
                       : t.type == SqlType::Int || t.type == SqlType::SmallMoney ? 4
                                                                                 : 8;
        out.u8(size);
        if (t.type == SqlType::Bit) {
            // Any nonzero integer is sent as 1.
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
        // An integer value is converted to double, and for real it is then narrowed to float.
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
            // Negative day counts wrap to their two's-complement bit pattern.
            out.u32le(uint32_t(dt->days));
            out.u32le(dt->ticks300);
        } else {
            out.u8(4);
            out.u16le(uint16_t(dt->days));
            // Divides by 300*60, so 36000 ticks300 becomes 2.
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
        // An integer is scaled by the declared scale, so 5 at scale 2 becomes the unscaled value
        // 500.
        __int128 unscaled = d ? d->unscaled : __int128(*i) * __int128(pow10(t.scale));
        uint8_t precision = t.precision == 0 ? 18 : std::min<uint8_t>(t.precision, 38);
        uint8_t size = decimalSize(precision);
        out.u8(size);
        // The sign byte is 1 for zero and positive values and 0 for negative ones. The magnitude
        // follows in size-1 bytes, low byte first.
        out.u8(unscaled < 0 ? 0 : 1);
        unsigned __int128 magnitude = unscaled < 0 ? (unsigned __int128)(-unscaled) : (unsigned __int128)unscaled;
        for (int b = 0; b < size - 1; ++b) out.u8(uint8_t(magnitude >> (8 * b)));
        return;
    }
    case SqlType::UniqueIdentifier: {
        auto* g = std::get_if<Guid>(&v);
        if (!g) { out.u8(0); return; }
        out.u8(16);
        // The byte order is changed with swapGuidGroups before sending.
        Guid wireOrder = swapGuidGroups(g->data());
        out.bytes(wireOrder.data(), wireOrder.size());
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
            // NULL takes three forms: a zero pointer length for legacy blobs, the PLP NULL value
            // for (max) types, and kMaxMarker as the length for short-length types.
            if (legacyBlob) out.u8(0);
            else if (max) out.u64le(kPlpNull);
            else out.u16le(kMaxMarker);
            return;
        }
        bool wide = t.type == SqlType::NChar || t.type == SqlType::NVarChar || t.type == SqlType::NText;
        std::vector<uint8_t> bytes;
        if (wide) {
            appendUtf16le(bytes, *s);
        } else {
            // Narrow text is converted from UTF-8 to the server code page, so its byte count can
            // differ from the UTF-8 length.
            std::string narrow = utf8ToCodePage(*s, kServerCodePage);
            bytes.assign(narrow.begin(), narrow.end());
        }
        if (legacyBlob) return writeLegacyBlob(out, bytes.data(), bytes.size());
        if (max) {
            writePlp(out, bytes.data(), bytes.size());
            return;
        }
        size_t limit = byteLength(t);
        // A value longer than its column would overrun the client's buffer.
        if (bytes.size() > limit) bytes.resize(wide ? limit & ~size_t(1) : limit);
        // Fixed-length char values are padded with spaces to the full column width.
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
            if (legacyBlob) out.u8(0);
            else if (max) out.u64le(kPlpNull);
            else out.u16le(kMaxMarker);
            return;
        }
        // Binary data goes out as given, with no charset conversion.
        if (legacyBlob) return writeLegacyBlob(out, b->data(), b->size());
        if (max) {
            writePlp(out, b->data(), b->size());
            return;
        }
        Bytes bytes = *b;
        size_t limit = byteLength(t);
        if (bytes.size() > limit) bytes.resize(limit);
        // Binary columns are padded with zero bytes to the full width, after any truncation.
        if (t.type == SqlType::Binary) bytes.resize(limit, 0);
        writeShortLen(out, bytes.data(), bytes.size());
        return;
    }
    }
}

}  // namespace standin::tds
