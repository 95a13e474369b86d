#include "calendar/BackupTimeStamp.h"

#include <gtest/gtest.h>

using calendar::LocalDateTime;

namespace {

calendar::LocalClock FixedClock(LocalDateTime moment)
{
    return [moment] { return moment; };
}

struct StampCase {
    LocalDateTime moment;
    const char* dateText;
    const char* timeText;
    const char* stamp;
};

// The worked examples, and the moments where a time cut from a regional
// 12-hour text goes wrong: noon exactly, the first second after midnight.
const StampCase kStampCases[] = {
    {{2025, 9, 23, 15, 30, 12}, "04/07/01", "15:30:12", "04-07-01 _1530"},
    {{2026, 1, 1, 9, 5, 0}, "04/10/11", "09:05:00", "04-10-11 _0905"},
    {{2025, 3, 20, 0, 30, 45}, "03/12/30", "00:30:45", "03-12-30 _0030"},
    {{2025, 3, 21, 12, 15, 0}, "04/01/01", "12:15:00", "04-01-01 _1215"},
    {{2024, 12, 31, 21, 7, 3}, "03/10/11", "21:07:03", "03-10-11 _2107"},
    {{2025, 3, 21, 12, 0, 0}, "04/01/01", "12:00:00", "04-01-01 _1200"},
    {{2025, 3, 21, 12, 0, 1}, "04/01/01", "12:00:01", "04-01-01 _1200"},
    {{2025, 3, 21, 0, 0, 0}, "04/01/01", "00:00:00", "04-01-01 _0000"},
    {{2025, 3, 21, 23, 59, 59}, "04/01/01", "23:59:59", "04-01-01 _2359"},
    {{2031, 3, 21, 13, 0, 0}, "10/01/01", "13:00:00", "10-01-01 _1300"},
};

TEST(BackupTimeStamp, TextsForFixedMoments)
{
    for (const auto& c : kStampCases) {
        SCOPED_TRACE(c.stamp);
        const auto clock = FixedClock(c.moment);
        EXPECT_EQ(calendar::CurrentSolarDateText(clock), c.dateText);
        EXPECT_EQ(calendar::CurrentTimeText(clock), c.timeText);
        const std::string stamp = calendar::BackupTimeStamp(clock);
        EXPECT_EQ(stamp, c.stamp);
        EXPECT_EQ(stamp.size(), 14u);
    }
}

TEST(BackupTimeStamp, ReadsTheClockOnce)
{
    // A clock that moves on with every reading: a stamp that read it twice
    // would mix the date of one moment with the time of the next.
    int readings = 0;
    const calendar::LocalClock clock = [&readings] {
        ++readings;
        return readings == 1 ? LocalDateTime{2025, 3, 20, 23, 59, 59} : LocalDateTime{2025, 3, 21, 0, 0, 0};
    };
    EXPECT_EQ(calendar::BackupTimeStamp(clock), "03-12-30 _2359");
    EXPECT_EQ(readings, 1);
}

TEST(BackupTimeStamp, SystemClockGivesAPlausibleMoment)
{
    const LocalDateTime now = calendar::SystemLocalTime();
    EXPECT_GE(now.year, 2024);
    EXPECT_LE(now.month, 12);
    EXPECT_LE(now.hour, 23);
    EXPECT_EQ(calendar::BackupTimeStamp(calendar::SystemLocalTime).size(), 14u);
}

}  // namespace
