#include "calendar/BackupTimeStamp.h"

#include "calendar/SolarCalendar.h"

#include <ctime>
#include <string_view>

namespace calendar {

namespace {

std::string TwoDigits(unsigned value)
{
    return value < 10 ? "0" + std::to_string(value) : std::to_string(value);
}

std::string SolarDateText(const LocalDateTime& now)
{
    const int32_t dayOfYear = GregorianDayOfYear(now.day, now.month, now.year);
    const SolarDate solar = SolarDateFromDayOfYear(now.year, dayOfYear);
    // The third and fourth digit of the year: 1404 gives 04.
    const std::string year = std::to_string(solar.year);
    const std::string yearPart = year.size() > 2 ? year.substr(2, 2) : std::string();
    return yearPart + "/" + TwoDigits(solar.month) + "/" + TwoDigits(solar.day);
}

std::string TimeText(const LocalDateTime& now)
{
    return TwoDigits(now.hour) + ":" + TwoDigits(now.minute) + ":" + TwoDigits(now.second);
}

// Cuts `text` at its first `separator`: returns the piece before it and keeps
// the rest after it in `text`.
std::string CutAt(std::string& text, char separator)
{
    const auto at = text.find(separator);
    std::string piece = text.substr(0, at);
    text = at == std::string::npos ? std::string() : text.substr(at + 1);
    return piece;
}

}  // namespace

namespace {

// The broken-down local time of `moment` through the platform's thread-safe call.
std::tm LocalCalendarTime(std::time_t moment)
{
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &moment);
#else
    localtime_r(&moment, &local);
#endif
    return local;
}

}  // namespace

LocalDateTime SystemLocalTime()
{
    const std::tm local = LocalCalendarTime(std::time(nullptr));
    return {static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
            static_cast<uint16_t>(local.tm_mday), static_cast<uint16_t>(local.tm_hour),
            static_cast<uint16_t>(local.tm_min), static_cast<uint16_t>(local.tm_sec)};
}

std::string CurrentSolarDateText(const LocalClock& clock) { return SolarDateText(clock()); }

std::string CurrentTimeText(const LocalClock& clock) { return TimeText(clock()); }

std::string BackupTimeStamp(const LocalClock& clock)
{
    const LocalDateTime now = clock();
    std::string working = SolarDateText(now) + "/" + TimeText(now);
    const std::string year = CutAt(working, '/');
    const std::string month = CutAt(working, '/');
    const std::string day = CutAt(working, '/');
    const std::string hour = CutAt(working, ':');
    const std::string minute = CutAt(working, ':');
    return year + "-" + month + "-" + day + " _" + hour + minute;
}

}  // namespace calendar
