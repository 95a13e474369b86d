// Text at the wire boundary: UCS-2/UTF-16LE for N-types and names, the
// collation's code page for char types. Inside the stand-in text is UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace standin::tds {

// Invalid sequences become U+FFFD rather than failing: the text is the
// client's, and the statement still deserves an answer.
std::string utf16leToUtf8(const uint8_t* data, size_t byteCount);
void appendUtf16le(std::vector<uint8_t>& out, std::string_view utf8);
// Number of UTF-16 code units the text needs.
size_t utf16Length(std::string_view utf8);

// Conversion between UTF-8 and a Windows code page through glibc's iconv.
// Characters the code page lacks become '?', as SQL Server does.
std::string codePageToUtf8(std::string_view bytes, int codePage);
std::string utf8ToCodePage(std::string_view utf8, int codePage);

// The code page a 5-byte TDS collation stands for; 65001 for UTF-8 collations.
int codePageOfCollation(const uint8_t* collation);

}  // namespace standin::tds
