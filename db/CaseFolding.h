#pragma once

namespace db {

// The simple (one code point to one) lowercase mapping of the whole Unicode range.
char32_t SimpleLowercase(char32_t c);

}  // namespace db
