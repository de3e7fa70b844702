// Coercers of the datatypes "date", "edtf", "number" and "non-localized-string".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"
#include "type_coercion/result.hpp"

namespace brintel::type_coercion::scalars {

// Trims Unicode white space at both ends and answers the trimmed text when it
// is a date or date-time (see scalars.cpp for the accepted forms); none otherwise.
std::optional<std::string> normalize_date_string(std::string_view s);

CoercionResult coerce_date(const json::Value& value);
CoercionResult coerce_edtf(const json::Value& value);
CoercionResult coerce_number(const json::Value& value);
CoercionResult coerce_non_localized_string(const json::Value& value);

}  // namespace brintel::type_coercion::scalars
