/*
 * Checks the text helpers: two name comparisons, one that folds case across Unicode letters and
 * one that folds only ASCII letters, a count of UTF-16 code units in a UTF-8 string, and
 * conversions between UTF-8 and UTF-16. Row tables drive the comparison and round-trip tests, so
 * each row runs both helpers on the same input. Separate tests pin down how text that does not
 * form valid characters is treated: a broken UTF-8 sequence or a lone surrogate becomes U+FFFD,
 * and a truncated sequence counts as one unit.
 */
#include <gtest/gtest.h>

#include "db/Text.h"

namespace db {
namespace {

// Expected results for both comparisons. Rows where the two differ hold non-ASCII letters that
// differ in case, which only the full Unicode comparison folds.
struct CaseRow {
    const char* a;
    const char* b;
    bool ignoringCase;
    bool ignoringAsciiCase;
};

class CaseRows : public ::testing::TestWithParam<CaseRow> {};

TEST_P(CaseRows, CompareAsTheirRuleSays)
{
    const auto& row = GetParam();
    EXPECT_EQ(SameTextIgnoringCase(row.a, row.b), row.ignoringCase) << row.a << " / " << row.b;
    EXPECT_EQ(SameTextIgnoringAsciiCase(row.a, row.b), row.ignoringAsciiCase) << row.a << " / " << row.b;
}

INSTANTIATE_TEST_SUITE_P(
    Names, CaseRows,
    ::testing::Values(CaseRow{"Title", "TITLE", true, true}, CaseRow{"Title", "Titles", false, false},
                      CaseRow{"\xC3\x89mile", "\xC3\xA9MILE", true, false},          // E acute
                      CaseRow{"\xD0\x98\xD0\xBC\xD1\x8F", "\xD0\xB8\xD0\x9C\xD0\xaf", true, false},  // Cyrillic
                      CaseRow{"\xD9\x86\xD8\xA7\xD9\x85", "\xD9\x86\xD8\xA7\xD9\x85", true, true},  // Persian
                      CaseRow{"\xD9\x86\xD8\xA7\xD9\x85", "\xD9\x86\xD8\xA7", false, false},
                      CaseRow{"a\xFF", "A\xFF", true, true},  // an invalid byte compares as itself
                      CaseRow{"", "", true, true}));

// The count is of UTF-16 code units. Eleven ASCII letters give 11, three two-byte sequences give
// 3, and one four-byte sequence gives 2 because it needs a surrogate pair.
TEST(Utf16Length, CountsCharactersOfTheUnicodeForm)
{
    EXPECT_EQ(Utf16Length(""), 0);
    EXPECT_EQ(Utf16Length("BeforVaviDB"), 11);
    EXPECT_EQ(Utf16Length("\xD9\x86\xD8\xA7\xD9\x85"), 3);
    EXPECT_EQ(Utf16Length("\xF0\x9F\x98\x80"), 2);
    EXPECT_EQ(Utf16Length("\xD9"), 1);  // a truncated sequence counts its byte
}

struct Utf16Row {
    const char* utf8;
    std::u16string utf16;
};

class Utf16Rows : public ::testing::TestWithParam<Utf16Row> {};

// Converting each row both ways must give the other column exactly, so the two conversions undo
// each other on valid text.
TEST_P(Utf16Rows, GoThereAndBackUnchanged)
{
    const auto& row = GetParam();
    EXPECT_EQ(Utf16FromUtf8(row.utf8), row.utf16);
    EXPECT_EQ(Utf8FromUtf16(row.utf16), row.utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Utf16Rows,
    ::testing::Values(Utf16Row{"", u""}, Utf16Row{"BeforVaviDB", u"BeforVaviDB"},
                      // A folder with a blank and Persian letters, and a file name holding U+06CC.
                      Utf16Row{"/srv/\u0641\u0631\u0648\u0634 \u06af\u0627\u0647/\u0645\u0634\u062a\u0631\u06cc.bqz",
                               u"/srv/\u0641\u0631\u0648\u0634 \u06af\u0627\u0647/\u0645\u0634\u062a\u0631\u06cc.bqz"},
                      Utf16Row{"\xC3\xA9\xE2\x82\xAC", u"\u00e9\u20ac"},
                      // Beyond the basic plane: a surrogate pair.
                      Utf16Row{"\xF0\x9F\x98\x80", u"\U0001F600"}));

// Each sequence that does not form a valid character becomes one U+FFFD, and the bytes around it
// are kept. The three-byte encoding of a surrogate is treated as invalid too.
TEST(Utf16FromUtf8, ABrokenSequenceBecomesTheReplacementCharacter)
{
    EXPECT_EQ(Utf16FromUtf8("a\xFF" "b"), u"a\uFFFDb");
    EXPECT_EQ(Utf16FromUtf8("\xD9"), u"\uFFFD");
    EXPECT_EQ(Utf16FromUtf8("\xED\xA0\x80"), u"\uFFFD");  // an encoded surrogate
}

// An unpaired high or low surrogate becomes U+FFFD, whose UTF-8 form is the three bytes EF BF BD.
TEST(Utf8FromUtf16, ALoneSurrogateBecomesTheReplacementCharacter)
{
    EXPECT_EQ(Utf8FromUtf16(u"a\xD800" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(Utf8FromUtf16(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace db
