// Gregorian to Solar Hijri conversion by plain arithmetic on the day of the
// year. The Solar new year is taken to fall on day 80 of the Gregorian year,
// and every Gregorian year divisible by 4 counts as a leap year (no century
// exception), so 1900 and 2100 have a 29 February here.
#pragma once

#include <cstdint>

namespace calendar {

struct SolarDate {
    uint16_t day = 0;
    uint16_t month = 0;
    uint16_t year = 0;

    friend bool operator==(const SolarDate&, const SolarDate&) = default;
};

uint16_t GregorianMonthDays(uint16_t month, uint16_t year);

// 1 for 1 January.
int32_t GregorianDayOfYear(uint16_t day, uint16_t month, uint16_t year);

// dayFromNewYear counts from the Solar new year's day, which is 1.
SolarDate SolarDateAfterNewYear(uint16_t gregorianYear, int32_t dayFromNewYear);

SolarDate SolarDateFromDayOfYear(uint16_t gregorianYear, int32_t dayOfYear);

// Length of a Solar month as the conversion produces it: months 1-6 have 31
// days, 7-11 have 30, and 12 has 30 when the Solar year began in a Gregorian
// year divisible by 4, else 29.
uint16_t SolarMonthDays(uint16_t month, uint16_t solarYear);

}  // namespace calendar
