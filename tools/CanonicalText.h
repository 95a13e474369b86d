// The canonical text forms in which fixture values are compared. A test reads
// a table through a client and turns each value into these forms; the
// expected rows of a copy are given in them.
//
//   NULL                      no text (std::nullopt)
//   tinyint..bigint           decimal integer: "-12", "0", "5000000000"
//   bit                       "0" or "1"
//   real, float               shortest round-trip decimal in fixed notation: "12.25", "-3.5", "0", "1000000"
//   money, smallmoney         exactly 4 decimals: "12.3400", "0.0000", "-0.5000"
//   decimal(p,s), numeric     exactly s decimals (none and no point for s = 0): "0.500", "-12.30", "7"
//   datetime, smalldatetime   "YYYY-MM-DD hh:mm:ss.mmm" (CONVERT style 121): "1900-01-02 00:00:00.000"
//   char(n), nchar(n)         the text padded with blanks to n characters
//   varchar, nvarchar,
//   text, ntext               the text as stored, UTF-8
//   binary(n), image          "0x" and two upper-case hex digits per byte: "0x00FF10"
//   uniqueidentifier          upper-case 8-4-4-4-12 hex: "6F9619FF-8B86-D011-B42D-00C04FC964FF"
#pragma once

#include "FixtureModel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fixtures {

std::string IntegerText(int64_t value);
std::string FloatText(double value);
std::string DecimalText(int64_t unscaled, int scale);
// A fixed-point number as a client prints it ("-.5", "12.3", "+007") in the
// canonical form with exactly `scale` decimals.
std::string FixedPointText(const std::string& text, int scale);
std::string DateTimeText(const DateTimeValue& value);
std::string HexText(const std::vector<uint8_t>& bytes);
std::string GuidText(const GuidValue& guid);
// The text padded with blanks to `length` characters (UTF-8 aware).
std::string PaddedText(const std::string& text, int length);
int CharacterCount(const std::string& utf8);

using Cell = std::optional<std::string>;

// A value of the given column definition in its canonical form. The value
// must already be of the column's type.
Cell CanonicalText(const ColumnDef& column, const Value& value);

}  // namespace fixtures
