/*
 * Renders localised strings, URLs and GeoJSON. Tile-data mode expands a plain text into the stored
 * shape, a language map or a URL object, while display mode reduces that shape to one readable
 * value. Null stays null, and strings and URLs of an unusable kind are refused. GeoJSON passes
 * through untouched by way of serialize_date.
 */
#include "type_serialization/strings.hpp"

#include <string>

#include "type_serialization/detail.hpp"
#include "type_serialization/scalars.hpp"

namespace brintel::type_serialization::strings {

namespace {

// The display text of a language map: `language`, its base, the first entry.
json::Value pick_language(const json::Object& map, const std::string& language) {
  // The first entry found decides, even when it holds no usable text: {"en": null, "fr": "Oui"}
  // read at "en" gives an empty text, not "Oui".
  if (const json::Value* v = map.find(language)) return extract_string_value(*v);
  if (auto base = detail::base_language(language)) {
    if (const json::Value* v = map.find(*base)) return extract_string_value(*v);
  }
  if (!map.empty()) return extract_string_value(map.begin()->value);
  return json::Value(std::string());
}

json::Value single_language(const std::string& language, json::Value text) {
  json::Object out;
  out.insert_or_assign(language, std::move(text));
  return json::Value(std::move(out));
}

}  // namespace

json::Value extract_string_value(const json::Value& v) {
  if (v.is_string()) return v;
  // Reads the object form of an entry, so {"value": "Oak"} gives "Oak"; a "value" that is not a
  // text gives an empty text.
  if (const json::Value* inner = v.get("value"); inner && inner->is_string()) return *inner;
  return json::Value(std::string());
}

SerializationResult serialize_string(const json::Value& tile_data, const SerializationOptions& options) {
  if (tile_data.is_null()) return SerializationResult::success(nullptr);
  if (const std::string* text = tile_data.as_string()) {
    if (options.is_display()) return SerializationResult::success(*text);
    return SerializationResult::success(single_language(options.language, *text));
  }
  const json::Object* map = tile_data.as_object();
  if (!map) return detail::refused("string language map", tile_data);
  if (options.is_display()) return SerializationResult::success(pick_language(*map, options.language));
  const json::Value* own = map->find(options.language);
  // A map lacking the wanted language is returned whole, so narrowing to one language never loses
  // the stored texts.
  if (options.include_all_languages || !own) return SerializationResult::success(tile_data);
  // The entry is copied as it stands, so an object with a "value" remains an object under its
  // language.
  return SerializationResult::success(single_language(options.language, *own));
}

SerializationResult serialize_url(const json::Value& tile_data, const SerializationOptions& options) {
  if (tile_data.is_null()) return SerializationResult::success(nullptr);
  if (const std::string* text = tile_data.as_string()) {
    if (options.is_display()) return SerializationResult::success(*text);
    json::Object url;
    // The text serves as both address and label, which gives a later display call a label to show.
    url.insert_or_assign("url", *text);
    url.insert_or_assign("url_label", *text);
    return SerializationResult::success(json::Value(std::move(url)));
  }
  if (!tile_data.is_object()) return detail::refused("URL object or string", tile_data);
  if (!options.is_display()) return SerializationResult::success(tile_data);
  if (const json::Value* label = tile_data.get("url_label")) {
    // An empty or non-text label does not count, so display falls through to "url", which is
    // returned whatever its kind.
    if (const std::string* text = label->as_string(); text && !text->empty())
      return SerializationResult::success(*text);
  }
  if (const json::Value* url = tile_data.get("url")) return SerializationResult::success(*url);
  // An object with neither a usable label nor a "url" shows as null and is not refused.
  return SerializationResult::success(nullptr);
}

SerializationResult serialize_geojson(const json::Value& tile_data, const SerializationOptions& options) {
  return scalars::serialize_date(tile_data, options);
}

}  // namespace brintel::type_serialization::strings
