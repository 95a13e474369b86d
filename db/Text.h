#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace db {

// Equal when they differ at most in the letter case of A-Z; every other byte compares exactly.
bool SameTextIgnoringAsciiCase(std::string_view a, std::string_view b);

// Equal when their UTF-8 texts differ at most in letter case (simple case mapping of the
// whole Unicode range, as SQL Server's case-insensitive collations compare names).
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

// The number of UTF-16 code units the UTF-8 text occupies; an invalid byte counts as one.
std::int32_t Utf16Length(std::string_view utf8);

// The text in UTF-16, as the wide-character ODBC calls take it; a byte that begins no valid
// UTF-8 sequence becomes U+FFFD.
std::u16string Utf16FromUtf8(std::string_view utf8);

// The UTF-8 text of UTF-16 code units; a lone surrogate becomes U+FFFD.
std::string Utf8FromUtf16(std::u16string_view utf16);

}  // namespace db
