#include "app/ApplicationTitle.h"
#include "app/ErrorDisplay.h"
#include "app/TrimmedText.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

struct TextCase {
    const char16_t* input;
    const char16_t* expected;
};

std::string Utf8(const char16_t* text) { return QString::fromUtf16(text).toStdString(); }

void PrintTo(const TextCase& textCase, std::ostream* out) { *out << '"' << Utf8(textCase.input) << '"'; }

class ApplicationTitleTest : public testing::TestWithParam<TextCase> {};

TEST_P(ApplicationTitleTest, FromTheExecutableName)
{
    EXPECT_EQ(app::ApplicationTitle(QString::fromUtf16(GetParam().input)).toStdString(), Utf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Names, ApplicationTitleTest,
    testing::Values(TextCase{u"/opt/vodarezurev/VodareZurev", u"Vodarezurev"},
                    TextCase{u"C:\\Program Files\\VodareZurev.exe", u"Vodarezurev"},
                    TextCase{u"/usr/local/bin/VodareZurev.tar.gz", u"Vodarezurev"},  // cut at the first period
                    TextCase{u"/opt/dir.with.periods/VodareZurev", u"Vodarezurev"},  // periods of folders don't count
                    TextCase{u"/opt/vodareZurev", u"vodarezurev"},                   // the first character stays as it is
                    TextCase{u"/opt/ABC", u"Abc"},
                    TextCase{u"VodareZurev", u"Vodarezurev"},                        // no folder at all
                    TextCase{u"/opt/.VodareZurev", u""},                             // nothing before the first period
                    TextCase{u"/opt/\u00C9COLE", u"\u00C9cole"}));

class ErrorDisplayTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(ErrorDisplayTextTest, PeriodRule)
{
    EXPECT_EQ(app::ErrorDisplayText(QString::fromUtf16(GetParam().input)).toStdString(), Utf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ErrorDisplayTextTest,
    testing::Values(TextCase{u"Invalid object name 'x'", u"Invalid object name 'x'"},  // apostrophe (39)
                    TextCase{u"The backup set is damaged.", u"The backup set is damaged."},
                    TextCase{u"Field 'name' not found", u"Field 'name' not found."},
                    TextCase{u"\u062E\u0637\u0627", u"\u062E\u0637\u0627."},                // Arabic letter
                    TextCase{u"Error (3201)", u"Error (3201)"},                             // ')' is 41
                    TextCase{u"ends in a blank ", u"ends in a blank "},
                    TextCase{u"ends in a slash/", u"ends in a slash/."},                    // '/' is 47
                    TextCase{u"ends in a digit 0", u"ends in a digit 0."},                   // '0' is 48
                    TextCase{u"ends in a hyphen -", u"ends in a hyphen -"},                  // '-' is 45
                    TextCase{u"", u""}));

class TrimmedTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(TrimmedTextTest, CutsCodeUnitsOf32AndLowerAtBothEnds)
{
    EXPECT_EQ(app::TrimmedText(QString::fromUtf16(GetParam().input)).toStdString(), Utf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Texts, TrimmedTextTest,
                         testing::Values(TextCase{u"  a b  ", u"a b"}, TextCase{u"\t\r\na\x01", u"a"},
                                         TextCase{u"\u00A0a\u00A0", u"\u00A0a\u00A0"},  // no-break space is 160
                                         TextCase{u"\u2003a", u"\u2003a"}, TextCase{u" \x1F ", u""},
                                         TextCase{u"", u""}));

TEST(CurrentErrorMessage, TakesTheTextOfTheErrorAsUtf8)
{
    try {
        throw std::runtime_error("\xD8\xAE\xD8\xB7\xD8\xA7");
    } catch (...) {
        EXPECT_EQ(app::CurrentErrorMessage().toStdString(), Utf8(u"\u062E\u0637\u0627"));
    }
    try {
        throw 42;
    } catch (...) {
        EXPECT_EQ(app::CurrentErrorMessage().toStdString(), "Unknown error");
    }
}

}  // namespace
