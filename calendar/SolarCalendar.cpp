#include "calendar/SolarCalendar.h"

namespace calendar {

namespace {

constexpr int32_t kNewYearDayOfYear = 80;
constexpr int32_t kDaysInFirstHalf = 186;  // six months of 31 days
constexpr uint16_t kSolarYearOffset = 621;

bool IsLeapYear(uint16_t year) { return year % 4 == 0; }

}  // namespace

uint16_t GregorianMonthDays(uint16_t month, uint16_t year)
{
    switch (month) {
    case 4: case 6: case 9: case 11:
        return 30;
    case 2:
        return IsLeapYear(year) ? 29 : 28;
    default:
        return 31;
    }
}

int32_t GregorianDayOfYear(uint16_t day, uint16_t month, uint16_t year)
{
    int32_t result = day;
    for (int m = month - 1; m >= 1; --m)
        result += GregorianMonthDays(static_cast<uint16_t>(m), year);
    return result;
}

SolarDate SolarDateAfterNewYear(uint16_t gregorianYear, int32_t dayFromNewYear)
{
    int32_t month;
    int32_t day;
    if (dayFromNewYear <= kDaysInFirstHalf) {
        month = dayFromNewYear / 31 + 1;
        day = dayFromNewYear % 31;
        if (day == 0) {
            day = 31;
            --month;
        }
    } else {
        const int32_t m = dayFromNewYear - kDaysInFirstHalf;
        month = m / 30 + 7;
        day = m % 30;
        if (day == 0) {
            day = 30;
            --month;
        }
    }
    return {static_cast<uint16_t>(day), static_cast<uint16_t>(month),
            static_cast<uint16_t>(gregorianYear - kSolarYearOffset)};
}

SolarDate SolarDateFromDayOfYear(uint16_t gregorianYear, int32_t dayOfYear)
{
    if (dayOfYear >= kNewYearDayOfYear)
        return SolarDateAfterNewYear(gregorianYear, dayOfYear - (kNewYearDayOfYear - 1));

    // The last three months of the Solar year that began the year before. When
    // that Gregorian year was a leap year the Solar year has one day more and
    // its months 10 and 11 start a day earlier relative to 1 January.
    const bool afterLeapYear = IsLeapYear(static_cast<uint16_t>(gregorianYear - 1));
    const int32_t shift = afterLeapYear ? 0 : 1;
    const int32_t n = dayOfYear;
    int32_t month;
    int32_t day;
    if (n <= 19 + shift) {
        month = 10;
        day = n + 11 - shift;
    } else if (n <= 49 + shift) {
        month = 11;
        day = n - 19 - shift;
    } else {
        month = 12;
        day = n - 49 - shift;
    }
    return {static_cast<uint16_t>(day), static_cast<uint16_t>(month),
            static_cast<uint16_t>(gregorianYear - kSolarYearOffset - 1)};
}

uint16_t SolarMonthDays(uint16_t month, uint16_t solarYear)
{
    if (month <= 6)
        return 31;
    if (month <= 11)
        return 30;
    return IsLeapYear(static_cast<uint16_t>(solarYear + kSolarYearOffset)) ? 30 : 29;
}

}  // namespace calendar
