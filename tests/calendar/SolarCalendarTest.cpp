#include "calendar/SolarCalendar.h"

#include <gtest/gtest.h>

#include <string>

using calendar::SolarDate;

namespace {

struct DateCase {
    uint16_t day, month, year;
    int32_t dayOfYear;
    SolarDate solar;
};

// Worked examples: Gregorian date, its day of year, and the Solar date.
const DateCase kDateCases[] = {
    {1, 1, 2025, 1, {12, 10, 1403}},
    {19, 2, 2025, 50, {1, 12, 1403}},
    {20, 3, 2025, 79, {30, 12, 1403}},
    {21, 3, 2025, 80, {1, 1, 1404}},
    {21, 4, 2025, 111, {1, 2, 1404}},
    {22, 9, 2025, 265, {31, 6, 1404}},
    {23, 9, 2025, 266, {1, 7, 1404}},
    {22, 12, 2025, 356, {1, 10, 1404}},
    {1, 1, 2026, 1, {11, 10, 1404}},
    {19, 2, 2026, 50, {30, 11, 1404}},
    {20, 2, 2026, 51, {1, 12, 1404}},
    {29, 2, 2024, 60, {10, 12, 1402}},
    {19, 3, 2024, 79, {29, 12, 1402}},
    {20, 3, 2024, 80, {1, 1, 1403}},
    {31, 12, 2024, 366, {11, 10, 1403}},
    // New year's day of a common and of a leap year.
    {21, 3, 2023, 80, {1, 1, 1402}},
    {20, 3, 2028, 80, {1, 1, 1407}},
    // 2100 counts as a leap year: 1 March is day 61, as in any leap year.
    {1, 3, 2100, 61, {11, 12, 1478}},
};

TEST(SolarCalendar, WorkedExamples)
{
    for (const auto& c : kDateCases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day));
        const int32_t n = calendar::GregorianDayOfYear(c.day, c.month, c.year);
        EXPECT_EQ(n, c.dayOfYear);
        EXPECT_EQ(calendar::SolarDateFromDayOfYear(c.year, n), c.solar);
    }
}

TEST(SolarCalendar, MonthBoundariesAfterNewYear)
{
    struct Case {
        int32_t n;
        SolarDate solar;
    } cases[] = {
        {1, {1, 1, 1404}},    {31, {31, 1, 1404}},  {32, {1, 2, 1404}},   {186, {31, 6, 1404}},
        {187, {1, 7, 1404}},  {216, {30, 7, 1404}}, {217, {1, 8, 1404}},  {336, {30, 11, 1404}},
        {337, {1, 12, 1404}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(calendar::SolarDateAfterNewYear(2025, c.n), c.solar);
    }
}

TEST(SolarCalendar, GregorianMonthLengthsHaveNoCenturyException)
{
    EXPECT_EQ(calendar::GregorianMonthDays(2, 1900), 29);
    EXPECT_EQ(calendar::GregorianMonthDays(2, 2100), 29);
    EXPECT_EQ(calendar::GregorianMonthDays(2, 2023), 28);
    EXPECT_EQ(calendar::GregorianMonthDays(4, 2023), 30);
    EXPECT_EQ(calendar::GregorianMonthDays(12, 2023), 31);
}

SolarDate NextSolarDay(SolarDate d)
{
    if (d.day < calendar::SolarMonthDays(d.month, d.year))
        return {static_cast<uint16_t>(d.day + 1), d.month, d.year};
    if (d.month < 12)
        return {1, static_cast<uint16_t>(d.month + 1), d.year};
    return {1, 1, static_cast<uint16_t>(d.year + 1)};
}

// Walks every day from 1 January 1900 to 31 December 2200 of the calendar the
// conversion assumes (every fourth year a leap year) and checks that each day
// maps to the day after the previous one's Solar date.
TEST(SolarCalendar, ConsecutiveDaysGiveConsecutiveSolarDays)
{
    SolarDate previous = calendar::SolarDateFromDayOfYear(1900, 1);
    int checked = 0;
    for (uint16_t year = 1900; year <= 2200; ++year) {
        for (uint16_t month = 1; month <= 12; ++month) {
            for (uint16_t day = 1; day <= calendar::GregorianMonthDays(month, year); ++day) {
                if (year == 1900 && month == 1 && day == 1)
                    continue;
                const SolarDate solar =
                    calendar::SolarDateFromDayOfYear(year, calendar::GregorianDayOfYear(day, month, year));
                const SolarDate expected = NextSolarDay(previous);
                ASSERT_EQ(solar, expected) << year << "-" << month << "-" << day << " gave " << solar.year
                                           << "/" << solar.month << "/" << solar.day;
                previous = solar;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 300 * 365);
}

}  // namespace
