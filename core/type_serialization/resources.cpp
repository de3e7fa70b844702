/*
 * Renders references to resources using only what the tile data holds, since no resolver is
 * involved. Tile-data mode brings a lone id or object into the stored shape, an array of reference
 * objects, and returns arrays as they are. Display mode goes the other way, reducing each
 * reference to a name through extract_resource_display and unwrapping an array of one.
 */
#include "type_serialization/resources.hpp"

#include "type_serialization/detail.hpp"

namespace brintel::type_serialization::resources {

namespace {

// A name member: a text, or a language map whose `language` entry or else
// first entry is a text.
const std::string* name_text(const json::Value* name, const std::string& language) {
  if (!name) return nullptr;
  if (const std::string* text = name->as_string()) return text;
  const json::Object* map = name->as_object();
  if (!map) return nullptr;
  if (const std::string* text = detail::text_member(*map, language)) return text;
  // Only the first entry is tried, and there is no step to the base language: {"de": "Haus", "en":
  // "House"} read at "en-GB" gives "Haus". If that entry is not a text the result is null and the
  // caller moves on to its next source.
  if (!map->empty()) return map->begin()->value.as_string();
  return nullptr;
}

}  // namespace

json::Value extract_resource_display(const json::Value& v, const std::string& language) {
  // Ids given as plain texts, and other values that are not objects, pass through unchanged.
  if (!v.is_object()) return v;
  if (const std::string* text = name_text(v.get("displayName"), language)) return *text;
  if (const json::Value* descriptors = v.get("descriptors"); descriptors && descriptors->is_object()) {
    if (const std::string* text = name_text(descriptors->get("name"), language)) return *text;
  }
  if (const json::Value* id = v.get("resourceId"); id && id->is_string()) return *id;
  return v;
}

SerializationResult serialize_resource_instance(const json::Value& tile_data, const SerializationOptions& options) {
  if (tile_data.is_null()) return SerializationResult::success(nullptr);
  const bool display = options.is_display();
  if (const std::string* id = tile_data.as_string()) {
    // A bare id carries no name, so display can only show the id.
    if (display) return SerializationResult::success(*id);
    json::Object reference;
    // "r1" becomes [{"resourceId": "r1"}].
    reference.insert_or_assign("resourceId", *id);
    json::Array out;
    out.push_back(json::Value(std::move(reference)));
    return SerializationResult::success(json::Value(std::move(out)));
  }
  if (tile_data.is_object()) {
    if (display) return SerializationResult::success(extract_resource_display(tile_data, options.language));
    json::Array out;
    out.push_back(tile_data);
    return SerializationResult::success(json::Value(std::move(out)));
  }
  const json::Array* items = tile_data.as_array();
  if (!items) return detail::refused("resource instance", tile_data);
  if (!display) return SerializationResult::success(tile_data);
  // An array of one shows as a bare value, while an empty array stays an empty array and longer
  // ones keep their order.
  if (items->size() == 1)
    return SerializationResult::success(extract_resource_display(items->front(), options.language));
  json::Array out;
  out.reserve(items->size());
  for (const json::Value& item : *items) out.push_back(extract_resource_display(item, options.language));
  return SerializationResult::success(json::Value(std::move(out)));
}

}  // namespace brintel::type_serialization::resources
