// Serialisers of "string", "url", "non-localized-string" and
// "geojson-feature-collection".
#pragma once

#include "json/value.hpp"
#include "type_serialization/options.hpp"

namespace brintel::type_serialization::strings {

// A localised string (a language map, or a bare text in tile-data mode).
// Display: the text of `language`, else of its base language, else of the
// first language in byte order, else "".
SerializationResult serialize_string(const json::Value& tile_data, const SerializationOptions& options);
// A URL object {"url", "url_label"} or a bare URL text.
SerializationResult serialize_url(const json::Value& tile_data, const SerializationOptions& options);
// The tile data as stored, in either mode (serialize_date's pass-through under
// another name): despite its name, the serializer of non-localized strings
// as well as of GeoJSON feature collections.
SerializationResult serialize_geojson(const json::Value& tile_data, const SerializationOptions& options);

// A text gives itself, an object whose "value" is a text gives that text,
// anything else the empty text.
json::Value extract_string_value(const json::Value& v);

}  // namespace brintel::type_serialization::strings
