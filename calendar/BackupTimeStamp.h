// The backup time stamp "YY-MM-DD _HHMM": the Solar Hijri date and the local
// time in 24-hour form. The clock is passed in so that callers (and tests)
// decide what "now" is; each stamp reads it exactly once, so the date and the
// time always belong to the same moment.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace calendar {

struct LocalDateTime {
    uint16_t year = 1900;
    uint16_t month = 1;
    uint16_t day = 1;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
};

using LocalClock = std::function<LocalDateTime()>;

// The machine's local date and time.
LocalDateTime SystemLocalTime();

// "04/07/01": two-digit Solar year, month and day.
std::string CurrentSolarDateText(const LocalClock& clock);

// "15:30:12": hour 00-23, minute, second.
std::string CurrentTimeText(const LocalClock& clock);

// "04-07-01 _1530"
std::string BackupTimeStamp(const LocalClock& clock);

}  // namespace calendar
