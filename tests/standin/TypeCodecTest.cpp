// Values on the wire: exact bytes where SQL Server's layout is peculiar,
// round trips for every type the engine can return, and refusal of
// malformed parameters.
#include <gtest/gtest.h>

#include "ByteIO.h"
#include "TypeCodec.h"

namespace standin::tds {
namespace {

using Bytes8 = std::vector<uint8_t>;

// Prints each byte as two upper-case hex digits and a space, then drops the final space; {0x01,
// 0xAB} gives "01 AB", and an empty vector gives an empty string.
std::string hex(const Bytes8& bytes) {
    std::string out;
    // Three characters per byte plus snprintf's terminating NUL fit exactly in four.
    char text[4];
    for (uint8_t b : bytes) {
        std::snprintf(text, sizeof text, "%02X ", b);
        out += text;
    }
    if (!out.empty()) out.pop_back();
    return out;
}

// Reverses hex(): it reads two digits at every third position, so "01 AB" is read at positions 0
// and 3 and yields {0x01, 0xAB}; the condition reduces to i < size, so an empty string yields no
// bytes.
Bytes8 fromHex(const std::string& text) {
    Bytes8 out;
    for (size_t i = 0; i + 1 < text.size() + 1; i += 3) out.push_back(uint8_t(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

// TYPE_INFO and value go into the same writer, in that order; the version is set before either
// because the bytes written depend on it, as the older-client cases show.
std::string encoded(const TypeInfo& type, const Value& value, uint32_t tdsVersion = kTds74) {
    ByteWriter out;
    out.setTdsVersion(tdsVersion);
    writeTypeInfo(out, type);
    writeValue(out, type, value);
    return hex(out.data());
}

// Decodes a parameter's TYPE_INFO and value; "NULL" for NULL.
std::string decoded(const std::string& wire, TypeInfo* type = nullptr) {
    // Reads the type, then the value using what that type said, and expects nothing left over, so
    // a wire with trailing bytes fails even when it parses.
    Bytes8 bytes = fromHex(wire);
    ByteReader in(bytes);
    WireType w = readTypeInfo(in);
    Value v = readValue(in, w);
    EXPECT_TRUE(in.atEnd()) << wire;
    if (type) *type = w.type;
    // The type name comes from the decoded type, so expected strings such as "decimal(5,2)" also
    // check the length, precision or scale read from the wire.
    return isNull(v) ? "NULL" : typeName(w.type) + " " + formatValue(w.type, v);
}

// TypeInfo initializers give the SQL type, then a length where -1 means (max), then precision and
// scale; Decimal holds the unscaled integer, so Decimal{-12345} with scale 2 reads back as
// -123.45.
struct EncodeCase {
    const char* name;
    TypeInfo type;
    Value value;
    const char* wire;
    uint32_t tdsVersion = kTds74;  // the client's
};

class EncodeTest : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, WritesSqlServersLayout) {
    EXPECT_EQ(encoded(GetParam().type, GetParam().value, GetParam().tdsVersion), GetParam().wire);
}

// Lets gtest show a failing case by its name rather than by its raw contents.
void PrintTo(const EncodeCase& c, std::ostream* out) { *out << c.name; }

// Each case's name becomes its test name, so names must stay unique and valid identifiers. The
// second DateTimeValue field counts 1/300-second ticks: {1, 300, 0} is day 1 plus one second, and
// 90 * 60 * 300 = 1,620,000 ticks is 90 minutes, which the decode cases print as 1900-01-02
// 00:00:01 and 01:30:00. Text given for an int column is written exactly like the IntNull case.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeTest,
    ::testing::Values(
        EncodeCase{"TinyIntIsUnsigned", {SqlType::TinyInt}, int64_t(255), "26 01 01 FF"},
        EncodeCase{"NegativeBigInt", {SqlType::BigInt}, int64_t(-2), "26 08 08 FE FF FF FF FF FF FF FF"},
        EncodeCase{"MoneyHighHalfFirst", {SqlType::Money}, int64_t(-10000), "6E 08 08 FF FF FF FF F0 D8 FF FF"},
        EncodeCase{"SmallMoney", {SqlType::SmallMoney}, int64_t(123456), "6E 04 04 40 E2 01 00"},
        EncodeCase{"NegativeDecimal", {SqlType::Decimal, 0, 5, 2}, Decimal{-12345}, "6A 05 05 02 05 00 39 30 00 00"},
        EncodeCase{"WideNumeric", {SqlType::Numeric, 0, 20, 0}, Decimal{1}, "6C 0D 14 00 0D 01 01 00 00 00 00 00 00 00 00 00 00 00"},
        EncodeCase{"DateTime", {SqlType::DateTime}, DateTimeValue{1, 300, 0}, "6F 08 08 01 00 00 00 2C 01 00 00"},
        EncodeCase{"SmallDateTimeInMinutes", {SqlType::SmallDateTime}, DateTimeValue{2, 90 * 60 * 300, 0},
                   "6F 04 04 02 00 5A 00"},
        EncodeCase{"DateFromYearOne", {SqlType::Date}, DateTimeValue{0, 0, 0}, "28 03 5B 95 0A"},
        EncodeCase{"GuidFirstGroupsLittleEndian", {SqlType::UniqueIdentifier},
                   Guid{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF},
                   "24 10 10 33 22 11 00 55 44 77 66 88 99 AA BB CC DD EE FF"},
        EncodeCase{"VarCharInCodePage1256", {SqlType::VarChar, 10}, std::string("\xD8\xA7" "b"),
                   "A7 0A 00 01 04 D0 00 00 02 00 C7 62"},
        EncodeCase{"UnmappableCharacterBecomesQuestionMark", {SqlType::VarChar, 10}, std::string("\xE2\x82\xAC\xE4\xB8\xAD"),
                   "A7 0A 00 01 04 D0 00 00 02 00 80 3F"},
        EncodeCase{"CharPaddedWithSpaces", {SqlType::Char, 3}, std::string("a"), "AF 03 00 01 04 D0 00 00 03 00 61 20 20"},
        EncodeCase{"NCharPaddedWithSpaces", {SqlType::NChar, 2}, std::string("a"),
                   "EF 04 00 01 04 D0 00 00 04 00 61 00 20 00"},
        EncodeCase{"NVarCharSurrogatePair", {SqlType::NVarChar, 4}, std::string("\xF0\x9F\x98\x80"),
                   "E7 08 00 01 04 D0 00 00 04 00 3D D8 00 DE"},
        EncodeCase{"VarCharMaxAsPlp", {SqlType::VarChar, -1}, std::string("ab"),
                   "A7 FF FF 01 04 D0 00 00 02 00 00 00 00 00 00 00 02 00 00 00 61 62 00 00 00 00"},
        EncodeCase{"VarBinaryMaxNull", {SqlType::VarBinary, -1}, Null{}, "A5 FF FF FF FF FF FF FF FF FF FF"},
        EncodeCase{"VarCharNull", {SqlType::VarChar, 5}, Null{}, "A7 05 00 01 04 D0 00 00 FF FF"},
        EncodeCase{"TooLongValueIsCutToTheColumn", {SqlType::VarBinary, 2}, Bytes{1, 2, 3}, "A5 02 00 02 00 01 02"},
        EncodeCase{"BinaryPaddedWithZeros", {SqlType::Binary, 3}, Bytes{1}, "AD 03 00 03 00 01 00 00"},
        EncodeCase{"Time3", {SqlType::Time, 0, 0, 3}, DateTimeValue{0, 0, 12340000}, "29 03 04 D2 04 00 00"},
        EncodeCase{"IntNull", {SqlType::Int}, Null{}, "26 04 00"},
        EncodeCase{"IntGivenTextIsNull", {SqlType::Int}, std::string("1"), "26 04 00"},
        // Older clients: (max) as text types with a text pointer, no collation in 7.0,
        // dates as nvarchar text before 7.3.
        EncodeCase{"NVarCharMaxAsNTextForTds71", {SqlType::NVarChar, -1}, std::string("ab"),
                   "63 FE FF FF 7F 01 04 D0 00 00 00 00 10 "  // no table name, text pointer length 16
                   "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "  // pointer and timestamp
                   "04 00 00 00 61 00 62 00",
                   kTds71},
        EncodeCase{"VarBinaryMaxNullAsImageForTds71", {SqlType::VarBinary, -1}, Null{}, "22 FF FF FF 7F 00 00 00",
                   kTds71},
        EncodeCase{"VarCharWithoutCollationForTds70", {SqlType::VarChar, 3}, std::string("ab"), "A7 03 00 02 00 61 62",
                   kTds70},
        EncodeCase{"DateAsTextForTds72", {SqlType::Date}, DateTimeValue{0, 0, 0},
                   "E7 14 00 01 04 D0 00 00 14 00 31 00 39 00 30 00 30 00 2D 00 30 00 31 00 2D 00 30 00 31 00",
                   0x72090002}),
    [](const ::testing::TestParamInfo<EncodeCase>& info) { return std::string(info.param.name); });

// value is the exact string decoded() returns: the type name, a space and the formatted value, or
// only "NULL".
struct DecodeCase {
    const char* name;
    const char* wire;
    const char* value;
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

TEST_P(DecodeTest, ReadsParameter) { EXPECT_EQ(decoded(GetParam().wire), GetParam().value); }

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeTest,
    ::testing::Values(
        DecodeCase{"FixedInt4", "38 2A 00 00 00", "int 42"},
        DecodeCase{"IntNSmallNegative", "26 02 02 FE FF", "smallint -2"},
        DecodeCase{"IntNNull", "26 04 00", "NULL"},
        DecodeCase{"Bit", "68 01 01 01", "bit 1"},
        DecodeCase{"Float", "6D 08 08 00 00 00 00 00 00 F8 3F", "float 1.5"},
        DecodeCase{"Real", "6D 04 04 00 00 80 3E", "real 0.25"},
        DecodeCase{"NegativeMoney", "6E 08 08 FF FF FF FF F0 D8 FF FF", "money -1.0000"},
        DecodeCase{"Decimal", "6A 05 05 02 05 00 39 30 00 00", "decimal(5,2) -123.45"},
        DecodeCase{"DateTime", "6F 08 08 01 00 00 00 2C 01 00 00", "datetime 1900-01-02 00:00:01.0000000"},
        DecodeCase{"SmallDateTime", "6F 04 04 02 00 5A 00", "smalldatetime 1900-01-03 01:30:00.0000000"},
        DecodeCase{"Date", "28 03 5B 95 0A", "date 1900-01-01"},
        DecodeCase{"DateTime2", "2A 07 08 00 00 00 00 00 5B 95 0A", "datetime2(7) 1900-01-01 00:00:00.0000000"},
        DecodeCase{"Guid", "24 10 10 33 22 11 00 55 44 77 66 88 99 AA BB CC DD EE FF",
                   "uniqueidentifier 00112233-4455-6677-8899-AABBCCDDEEFF"},
        DecodeCase{"VarCharArabicCollation", "A7 0A 00 01 04 D0 00 00 02 00 C7 E3", "varchar(10) \xD8\xA7\xD9\x85"},
        DecodeCase{"VarCharLatinCollation", "A7 0A 00 09 04 D0 00 34 01 00 E9", "varchar(10) \xC3\xA9"},
        DecodeCase{"VarCharNull", "A7 0A 00 01 04 D0 00 00 FF FF", "NULL"},
        DecodeCase{"NVarCharSurrogatePair", "E7 08 00 01 04 D0 00 00 04 00 3D D8 00 DE", "nvarchar(4) \xF0\x9F\x98\x80"},
        DecodeCase{"NVarCharMaxInTwoChunks",
                   "E7 FF FF 01 04 D0 00 00 FE FF FF FF FF FF FF FF 02 00 00 00 61 00 04 00 00 00 62 00 63 00 00 00 00 00",
                   "nvarchar(max) abc"},
        DecodeCase{"NVarCharMaxNull", "E7 FF FF 01 04 D0 00 00 FF FF FF FF FF FF FF FF", "NULL"},
        DecodeCase{"NTextStatement", "63 04 00 00 00 01 04 D0 00 00 04 00 00 00 78 00 79 00", "ntext xy"},
        DecodeCase{"VarBinary", "A5 0A 00 03 00 01 AB FF", "varbinary(10) 0x01ABFF"},
        DecodeCase{"NullType", "1F", "NULL"}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// error must equal the exception's what() text word for word.
struct MalformedCase {
    const char* name;
    const char* wire;
    const char* error;
};

class MalformedTest : public ::testing::TestWithParam<MalformedCase> {};

void PrintTo(const MalformedCase& c, std::ostream* out) { *out << c.name; }

TEST_P(MalformedTest, IsRefusedWithItsReason) {
    // Only a ProtocolError counts as a refusal; a normal return is reported as "accepted", and any
    // other exception escapes the catch and fails the test through gtest.
    try {
        decoded(GetParam().wire);
        ADD_FAILURE() << "accepted";
    } catch (const ProtocolError& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().error);
    }
}

// Each wire breaks one rule the reader checks, and the expected text names that rule, such as a
// decimal precision of 39 where 38 is the highest.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedTest,
    ::testing::Values(
        MalformedCase{"IntNOfThreeBytes", "26 03 03 01 02 03", "parameter of type intn with length 3"},
        MalformedCase{"ValueLongerThanType", "26 02 04 01 02 03 04", "parameter value of length 4 for its type"},
        MalformedCase{"DecimalPrecision39", "6A 11 27 00 01 01", "decimal parameter with precision 39 and scale 0"},
        MalformedCase{"VarCharLengthBeyondMessage", "A7 0A 00 01 04 D0 00 00 09 00 61", "truncated parameter value"},
        MalformedCase{"PlpChunkBeyondMessage", "A5 FF FF 05 00 00 00 00 00 00 00 FF FF 00 00 01", "truncated PLP chunk"},
        MalformedCase{"OddUnicodeLength", "E7 08 00 01 04 D0 00 00 03 00 61 00 62", "Unicode parameter with an odd byte count"},
        MalformedCase{"Xml", "F1 00", "parameter of unsupported data type 0xF1"},
        MalformedCase{"FixedCharWithMaxLength", "AF FF FF 01 04 D0 00 00", "fixed-length parameter type with the (max) length"},
        MalformedCase{"TimeScale8", "29 08 00", "time parameter with scale 8"}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) { return std::string(info.param.name); });

// Every type the engine can return reads back as the same value.
TEST(TypeCodec, ResultTypesReadBackUnchanged) {
    // The values sit at the edges of their types: -2147483647 - 1 spells the int minimum without
    // the literal 2147483648, which does not fit in int; 9007199254740993 is 2^53 + 1, which a
    // double cannot hold exactly; -(2^120) has 37 digits, within precision 38; 9000 nvarchar
    // characters exceed the 8000 bytes a non-(max) column holds; and 8000 is the longest
    // varbinary(n).
    const std::vector<std::pair<TypeInfo, Value>> cases = {
        {{SqlType::SmallInt}, int64_t(-300)},
        {{SqlType::Int}, int64_t(-2147483647 - 1)},
        {{SqlType::BigInt}, int64_t(9007199254740993)},
        {{SqlType::Bit}, int64_t(1)},
        {{SqlType::Float}, 0.1},
        {{SqlType::Money}, int64_t(-922337203685477580)},
        {{SqlType::Numeric, 0, 38, 10}, Decimal{-(__int128(1) << 120)}},
        {{SqlType::DateTime}, DateTimeValue{-53690, 25919999, 0}},
        {{SqlType::DateTime2, 0, 0, 7}, DateTimeValue{45000, 0, 863999999999}},
        {{SqlType::NVarChar, 20}, std::string("\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xF0\x9F\x98\x80")},
        {{SqlType::VarChar, 20}, std::string("\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 Z")},
        {{SqlType::NVarChar, -1}, std::string(9000, 'n')},
        {{SqlType::VarBinary, 8000}, Bytes(8000, 0x5A)},
        {{SqlType::UniqueIdentifier}, Guid{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    };
    for (const auto& [type, value] : cases) {
        // Unlike encoded(), no TDS version is set here, so whatever layout the writer uses by
        // default is what gets read back.
        ByteWriter out;
        writeTypeInfo(out, type);
        writeValue(out, type, value);
        ByteReader in(out.data());
        WireType w = readTypeInfo(in);
        Value back = readValue(in, w);
        EXPECT_TRUE(in.atEnd());
        // Comparing type names checks that length, precision and scale survive the trip, not only
        // the SQL type.
        EXPECT_EQ(typeName(w.type), typeName(type));
        // Values are compared through formatValue, so two values count as equal when they print
        // the same.
        EXPECT_EQ(formatValue(w.type, back), formatValue(type, value)) << typeName(type);
    }
}

}  // namespace
}  // namespace standin::tds
