// file_names.h: a file's name as the front ends print and record it.
//   utf8Length  how long the valid UTF-8 sequence at a place is
//   isUtf8      whether a name is valid UTF-8 throughout
//   base64Of    bytes in the standard base64 alphabet, padded
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pageanalyzer {

// The length of the UTF-8 sequence starting at `at` (1 to 4), or 0 when
// the bytes there are none (a stray continuation byte, an overlong form, a
// surrogate, beyond U+10FFFF, cut short).
size_t utf8Length(std::string_view text, size_t at);

bool isUtf8(std::string_view text);

std::string base64Of(std::string_view bytes);

}  // namespace pageanalyzer
