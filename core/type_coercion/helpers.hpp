// Small helpers shared by the coercers.
#pragma once

#include <string>
#include <string_view>

#include "json/value.hpp"

namespace brintel::type_coercion::helpers {

// The JSON kind of `v`: "null", "boolean", "number", "string", "array" or "object".
std::string_view value_type_name(const json::Value& v);

// Null or the empty text: "no value", which the scalar and reference
// coercers answer with the null result before they look at the value.
bool is_blank(const json::Value& v);

// The kind name between double quotes, as coercion messages show what they got.
std::string quoted_type_name(const json::Value& v);

// The JSON text of a number value (decimal integer, or shortest float text);
// empty for other kinds.
std::string number_text(const json::Value& v);

}  // namespace brintel::type_coercion::helpers
