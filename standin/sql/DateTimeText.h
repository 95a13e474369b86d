// Dates and times as SQL Server reads them from text and writes them as text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Cell.h"
#include "Engine.h"

namespace standin::sql {

// A point in time: days since 1900-01-01 and 100 ns units since midnight.
struct Moment {
    int64_t days = 0;
    int64_t nanos100 = 0;
};

// The forms SQL Server accepts: ISO (2020-01-31, 20200131, 2020-01-31T10:20:30.123), m/d/y,
// month names (Jan 31 2020), a time alone; blank text is 1900-01-01 00:00.
std::optional<Moment> parseMoment(std::string_view text);
// CONVERT styles: 0/100 (Jan  2 2020  1:04PM), 20/120, 21/121, 23, 101, 103, 108, 112, 126.
std::string dateText(int64_t days, int style);
std::string timeText(int64_t nanos, int fractionDigits);
std::string datetimeText(int64_t days, int64_t nanos, int style, bool small);
// Between stored cells of the date and time types and moments.
Moment momentOf(const Cell& value, SqlType type);
Cell momentCell(Moment moment, const TypeInfo& to, const std::string& fromWord);

}  // namespace standin::sql
