#pragma once

#include <string>
#include <string_view>

namespace migration {

// The text without its leading and trailing characters of code 32 or lower;
// nothing inside changes. In UTF-8 every byte of a multi-byte character is
// above 127, so cutting bytes here never splits a character.
inline std::string Trimmed(std::string_view text)
{
    const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return std::string(text.substr(begin, end - begin));
}

}  // namespace migration
