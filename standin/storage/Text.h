// Text rules of the server's default collation (Arabic_CI_AS): names and
// character values compare without regard to letter case, accents matter,
// and trailing blanks are ignored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace standin::storage {

// The collation registered on every connection under this name.
inline constexpr const char* kCollationName = "TSQL_CI";

std::string foldCase(std::string_view text);
// <0, 0, >0 as text compares under the default collation.
int compareText(std::string_view a, std::string_view b);
inline bool equalText(std::string_view a, std::string_view b) { return compareText(a, b) == 0; }
// Number of characters (code points) of UTF-8 text.
size_t characterCount(std::string_view text);
// The first `count` characters of UTF-8 text.
std::string_view leadingCharacters(std::string_view text, size_t count);
std::string_view trimTrailingBlanks(std::string_view text);

char32_t decodeUtf8(std::string_view text, size_t& pos);
void appendUtf8(std::string& out, char32_t c);

}  // namespace standin::storage
