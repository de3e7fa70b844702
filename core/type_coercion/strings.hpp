// Coercers of the datatypes "url", "string" and "geojson-feature-collection".
#pragma once

#include <optional>
#include <string_view>

#include "json/value.hpp"
#include "type_coercion/result.hpp"

namespace brintel::type_coercion::strings {

CoercionResult coerce_url(const json::Value& value);
// Without a language, the process-wide current language is used.
CoercionResult coerce_string(const json::Value& value, std::optional<std::string_view> language = std::nullopt);
CoercionResult coerce_geojson(const json::Value& value);

}  // namespace brintel::type_coercion::strings
