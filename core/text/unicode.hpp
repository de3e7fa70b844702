// Unicode text helpers over UTF-8 (ICU, root locale).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/utf8.hpp"

namespace brintel::text {

// Full default lower-case mapping of the whole text (final sigma, U+0130 -> i + U+0307).
std::string to_lower(std::string_view s);
// Removes leading and trailing characters with the White_Space property.
std::string_view trim(std::string_view s);
// The White_Space property of one code point.
bool is_white_space(char32_t c);

// Decodes one code point at s[i] and advances i; ill-formed bytes decode as U+FFFD.
char32_t next_code_point(std::string_view s, std::size_t& i);
// Whether the bytes are well-formed UTF-8 (no surrogates, nothing past U+10FFFF).
bool is_valid_utf8(std::string_view s);

// The Uppercase property of one code point, as identifier case conversion uses it.
bool is_uppercase(char32_t c);
// The first code point of the full lower-case mapping of one code point
// (U+0130 -> i); the code point itself when it has no mapping.
char32_t first_lowercase_code_point(char32_t c);

}  // namespace brintel::text
