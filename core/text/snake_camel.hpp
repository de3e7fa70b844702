// Conversion of identifiers between snake case and camel case.
#pragma once

#include <string>
#include <string_view>

namespace brintel::text {

// Drops every "_" and upper-cases (ASCII a-z only) the character after a run of them.
std::string snake_to_camel(std::string_view s);

// Lower-cases every uppercase character (first code point of its lower-case
// mapping), putting "_" before it unless it is the first character or sits
// inside a run of capitals (previous uppercase and next uppercase or absent).
std::string camel_to_snake(std::string_view s);

}  // namespace brintel::text
