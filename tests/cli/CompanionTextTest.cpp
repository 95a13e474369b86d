// The companion's own texts: which column an error concerns, the masked
// connection string and the progress lines, without a server.
#include "cli/CheckCommand.h"
#include "cli/ErrorColumns.h"
#include "cli/ProgressDisplay.h"
#include "migration/ColumnExpression.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using cli::ColumnType;
namespace x = migration::xtype;

// One row of the error table. The name becomes the test's suffix through the naming lambda below.
// Expected is the exact list of column names ErrorColumns must return, and it is empty when the
// server text points at no column.
struct ErrorColumnCase {
    const char* name;
    std::string serverText;
    std::vector<std::string> expected;
};

class ErrorColumnsTest : public ::testing::TestWithParam<ErrorColumnCase> {};

TEST_P(ErrorColumnsTest, NamesTheColumnTheServerTextAllows)
{
    // Source and target differ in type only for Price (varchar to money), Code (varchar to int)
    // and Born (varchar to datetime). Id and Qty match, and Extra exists only in the target, so a
    // text naming a target type can single out just one column.
    const std::vector<ColumnType> source = {{"Id", x::Int}, {"Price", x::VarChar}, {"Code", x::VarChar},
                                            {"Born", x::VarChar}, {"Qty", x::Int}};
    const std::vector<ColumnType> target = {{"Id", x::Int}, {"Price", x::Money}, {"Code", x::Int},
                                            {"Born", x::DateTime}, {"Qty", x::Int}, {"Extra", x::Int}};
    EXPECT_EQ(cli::ErrorColumns(GetParam().serverText, source, target), GetParam().expected);
}

// In NamedColumn, Qty has the same type on both sides, so a column quoted in the message is taken
// from the text itself, not from the type comparison. Geography matches no target column, so
// UnknownType yields nothing.
INSTANTIATE_TEST_SUITE_P(
    Texts, ErrorColumnsTest,
    ::testing::Values(
        // Only Code is int in the target and not int in the source; Id, Qty and Extra are not suspects.
        ErrorColumnCase{"ConversionToInt", "Conversion failed when converting the varchar value 'abc' to data type int.",
                        {"Code"}},
        ErrorColumnCase{"ConversionToDatetime",
                        "Conversion failed when converting date and/or time from character string to data type "
                        "datetime.",
                        {"Born"}},
        ErrorColumnCase{"OverflowToMoney", "Arithmetic overflow error converting varchar to data type money.",
                        {"Price"}},
        ErrorColumnCase{"NamedColumn",
                        "Cannot insert the value NULL into column 'Qty', table 'DerevEvivEdoriv.dbo.T'; column "
                        "does not allow nulls. INSERT fails.",
                        {"Qty"}},
        ErrorColumnCase{"UnknownType", "Conversion failed when converting to data type geography.", {}},
        ErrorColumnCase{"NoColumnInText", "Exclusive access could not be obtained because the database is in use.",
                        {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct MaskCase {
    std::string connection;
    std::string masked;
};

class MaskedConnectionTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(MaskedConnectionTest, HidesEveryPasswordValue)
{
    EXPECT_EQ(cli::MaskedConnection(GetParam().connection), GetParam().masked);
}

// Every form keeps everything except the password value. Password and PWD are found in any letter
// case and with blanks around the keyword, and a braced value such as {Se;cret} is replaced whole
// despite its semicolon. A trailing semicolon survives, and the mask is four asterisks whatever
// the value's length.
INSTANTIATE_TEST_SUITE_P(
    Forms, MaskedConnectionTest,
    ::testing::Values(
        MaskCase{"Provider=SQLOLEDB.1;User ID=sa;Password=Secret#1", "Provider=SQLOLEDB.1;User ID=sa;Password=****"},
        MaskCase{"DRIVER={FreeTDS};UID=sa;PWD={Se;cret};DATABASE=master", "DRIVER={FreeTDS};UID=sa;PWD=****;DATABASE=master"},
        MaskCase{"Provider=SQLOLEDB.1;Password=x;User ID=sa", "Provider=SQLOLEDB.1;Password=****;User ID=sa"},
        MaskCase{"DRIVER={FreeTDS};SERVER=127.0.0.1;UID=sa;PWD=Secret#1;", "DRIVER={FreeTDS};SERVER=127.0.0.1;UID=sa;PWD=****;"},
        MaskCase{"Driver={FreeTDS};Server=h; pwd =abc", "Driver={FreeTDS};Server=h; pwd =****"},
        MaskCase{"Provider=SQLOLEDB.1;User ID=sa;Initial Catalog=master",
                 "Provider=SQLOLEDB.1;User ID=sa;Initial Catalog=master"}));

// A clock the test moves by hand.
struct ManualClock {
    // A default time_point is the clock's epoch, and tests move time only by adding to now.
    cli::ProgressDisplay::Clock::time_point now{};
    std::function<cli::ProgressDisplay::Clock::time_point()> Function()
    {
        // The lambda captures this, so the ManualClock must outlive the display holding it. Each
        // test declares the clock before the display, so the display is destroyed first.
        return [this] { return now; };
    }
};

// Beta is started at 00:15 and followed by Gamma's start with no TableCopied in between, so it
// prints no line. The expected 00:10 fits time counted from Alpha's start at 00:05: 30 s over
// three tables is 10 s each, with one table left. After a single table the display only says
// estimating.
TEST(ProgressDisplayTest, PlainLinesNameTableRowsElapsedTimeAndEstimate)
{
    std::ostringstream out;
    ManualClock clock;
    cli::ProgressDisplay progress(out, false, clock.Function());
    clock.now += std::chrono::seconds(5);
    progress.Step("restored DerevEvivEdoriv");
    progress.TableStarted(0, 4, "Alpha");
    clock.now += std::chrono::seconds(10);
    progress.TableCopied(120);
    progress.TableStarted(1, 4, "Beta");  // not in the source: no line of its own
    clock.now += std::chrono::seconds(10);
    progress.TableStarted(2, 4, "Gamma");
    clock.now += std::chrono::seconds(10);
    progress.TableCopied(30);
    progress.Finish();

    // The estimate: 30 s for 3 of 4 tables leaves 10 s.
    EXPECT_EQ(out.str(),
              "[00:05] restored DerevEvivEdoriv\n"
              "[00:15] table 1 of 4 Alpha: 120 rows; 120 rows copied, 00:15 elapsed, estimating\n"
              "[00:35] table 3 of 4 Gamma: 30 rows; 150 rows copied, 00:35 elapsed, about 00:10 left\n");
    EXPECT_EQ(progress.RowsCopied(), 150);
    // TablesCopied counts TableCopied calls (2), not TableStarted calls (3). RowsCopied sums their
    // counts, 120 + 30.
    EXPECT_EQ(progress.TablesCopied(), 2u);
}

TEST(ProgressDisplayTest, OnATerminalTheBarIsRedrawnInPlaceAndEndsItsLine)
{
    std::ostringstream out;
    ManualClock clock;
    // With the terminal flag set, the bar is rewritten in place after a carriage return and the
    // ANSI erase-to-end-of-line sequence.
    cli::ProgressDisplay progress(out, true, clock.Function());
    progress.TableStarted(0, 2, "Alpha");
    progress.TableCopied(7);
    progress.Step("backing up");
    const std::string text = out.str();
    // The first line break is the one just before the step's line, so the step closes the bar's
    // line before printing its own.
    EXPECT_EQ(text.find('\n'), text.find("\n[00:00] backing up"));  // no line break while the bar runs
    // One of two tables done fills 15 of the 30 cells.
    EXPECT_NE(text.find("\r\x1b[K[###############...............] table 1 of 2 Alpha | 7 rows copied"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.back(), '\n');
}

TEST(ProgressDisplayTest, DurationsPastAnHourShowHours)
{
    using std::chrono::seconds;
    // Under an hour the form is minutes:seconds. 3662 s is 1 h 1 min 2 s, shown with unpadded
    // hours.
    EXPECT_EQ(cli::ProgressDisplay::Duration(seconds(59)), "00:59");
    EXPECT_EQ(cli::ProgressDisplay::Duration(seconds(3599)), "59:59");
    EXPECT_EQ(cli::ProgressDisplay::Duration(seconds(3600 + 62)), "1:01:02");
}

}  // namespace
