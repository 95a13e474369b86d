#include "tools/CanonicalText.h"

#include <gtest/gtest.h>

namespace {

using namespace fixtures;

TEST(CanonicalText, FixedPointHasExactlyTheScaleDigits)
{
    struct Case {
        int64_t unscaled;
        int scale;
        const char* text;
    };
    const Case cases[] = {
        {0, 4, "0.0000"}, {123400, 4, "12.3400"}, {-5000, 4, "-0.5000"}, {-5, 3, "-0.005"},
        {7, 0, "7"},      {-7, 0, "-7"},          {1230, 2, "12.30"},    {0, 0, "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecimalText(c.unscaled, c.scale), c.text) << c.unscaled << " scale " << c.scale;
}

TEST(CanonicalText, FloatsInShortestFixedNotation)
{
    EXPECT_EQ(FloatText(0.0), "0");
    EXPECT_EQ(FloatText(-0.0), "0");
    EXPECT_EQ(FloatText(12.25), "12.25");
    EXPECT_EQ(FloatText(-3.5), "-3.5");
    EXPECT_EQ(FloatText(1000000.0), "1000000");
    EXPECT_EQ(FloatText(0.125), "0.125");
}

TEST(CanonicalText, DatesBytesAndGuids)
{
    EXPECT_EQ(DateTimeText({1900, 1, 2, 0, 0, 0, 0}), "1900-01-02 00:00:00.000");
    EXPECT_EQ(DateTimeText({2023, 11, 5, 7, 8, 9, 120}), "2023-11-05 07:08:09.120");
    EXPECT_EQ(HexText({0x00, 0xFF, 0x1a}), "0x00FF1A");
    EXPECT_EQ(HexText({}), "0x");
    GuidValue guid;
    for (std::size_t i = 0; i < guid.bytes.size(); ++i)
        guid.bytes[i] = static_cast<uint8_t>(0xA0 + i);
    EXPECT_EQ(GuidText(guid), "A0A1A2A3-A4A5-A6A7-A8A9-AAABACADAEAF");
    EXPECT_EQ(GuidText(GuidValue{}), "00000000-0000-0000-0000-000000000000");
}

TEST(CanonicalText, FixedLengthTextIsPaddedByCharactersNotBytes)
{
    EXPECT_EQ(PaddedText("ab", 4), "ab  ");
    EXPECT_EQ(PaddedText("علی", 5), "علی  ");
    EXPECT_EQ(PaddedText("abcd", 4), "abcd");
    EXPECT_EQ(CharacterCount("کالا"), 4);

    ColumnDef nchar;
    nchar.type = ColumnType::NChar;
    nchar.length = 6;
    EXPECT_EQ(CanonicalText(nchar, std::string("چک")), "چک    ");
    EXPECT_EQ(CanonicalText(nchar, NullValue{}), std::nullopt);
    ColumnDef binary;
    binary.type = ColumnType::Binary;
    binary.length = 4;
    EXPECT_EQ(CanonicalText(binary, BytesValue{{1, 2}}), "0x01020000");
}

}  // namespace

namespace {

TEST(CanonicalText, FixedPointFromAClientsText)
{
    struct Case {
        const char* text;
        int scale;
        const char* canonical;
    };
    const Case cases[] = {
        {"-.5", 4, "-0.5000"}, {".5000", 4, "0.5000"}, {"12.3", 2, "12.30"}, {"+007", 0, "7"},
        {"0.00", 2, "0.00"},   {"-0.0000", 4, "0.0000"}, {"1234.5678", 4, "1234.5678"}, {"100", 3, "100.000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fixtures::FixedPointText(c.text, c.scale), c.canonical) << c.text;
}

}  // namespace
