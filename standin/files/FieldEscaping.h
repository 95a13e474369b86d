// Fields of the stand-in's line-oriented state files (the database list, the
// intent files): fields are separated by one blank, so bytes up to blank, '%'
// and DEL inside a field are written as %XX.
#pragma once

#include <string>
#include <string_view>

namespace standin::files {

std::string escapeField(std::string_view field);

enum class FieldError { None, CutShort, NotHexadecimal };

// The field's bytes in `out`; upper- or lower-case hexadecimal digits.
FieldError unescapeField(std::string_view field, std::string& out);

}  // namespace standin::files
