#include <gtest/gtest.h>

#include "db/Text.h"

namespace db {
namespace {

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

TEST(Utf16Length, CountsCharactersOfTheUnicodeForm)
{
    EXPECT_EQ(Utf16Length(""), 0);
    EXPECT_EQ(Utf16Length("BeforVaviDB"), 11);
    EXPECT_EQ(Utf16Length("\xD9\x86\xD8\xA7\xD9\x85"), 3);
    EXPECT_EQ(Utf16Length("\xF0\x9F\x98\x80"), 2);
    EXPECT_EQ(Utf16Length("\xD9"), 1);  // a truncated sequence counts its byte
}

}  // namespace
}  // namespace db
