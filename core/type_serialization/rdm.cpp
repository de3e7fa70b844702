/*
 * Renders one concept or a list of them, each given as an id text or as an object. Display asks
 * the resolver first and falls back on what the object itself carries, while tile-data mode
 * reduces a single object to its id but leaves an array as stored. The list serialiser hands a
 * lone text or object to the single one and wraps the outcome; arrays go element by element
 * through display_element, which refuses nothing.
 */
#include "type_serialization/rdm.hpp"

#include <string>

#include "type_serialization/detail.hpp"

namespace brintel::type_serialization::rdm {

namespace {

// One element of a concept list in display mode with a resolver.
json::Value display_element(const json::Value& item, const Resolver* resolver, std::string_view language) {
  if (const std::string* id = item.as_string()) return detail::resolve_or_id(resolver, *id, language);
  if (!item.is_object()) return item;
  const json::Value* id = item.get("id");
  if (id && id->is_string()) {
    if (auto label = detail::resolve(resolver, *id->as_string(), language)) return std::move(*label);
  }
  if (const json::Value* value = item.get("value")) return *value;
  // An object with neither a label nor a "value" stays whole here, where serialize_concept would
  // show its id.
  return item;
}

}  // namespace

SerializationResult serialize_concept(const json::Value& tile_data, const SerializationOptions& options,
                                      const Resolver* resolver) {
  if (tile_data.is_null()) return SerializationResult::success(nullptr);
  if (const std::string* id = tile_data.as_string()) {
    if (!options.is_display()) return SerializationResult::success(*id);
    return SerializationResult::success(detail::resolve_or_id(resolver, *id, options.language));
  }
  if (!tile_data.is_object()) return detail::refused("concept UUID or object", tile_data);
  const json::Value* id = tile_data.get("id");
  // Without a text "id" there is nothing to resolve or reduce to, so the object goes back whole in
  // both modes.
  if (!id || !id->is_string()) return SerializationResult::success(tile_data);
  // Tile-data mode drops the other members: {"id": "c1", "value": "Oak"} gives "c1".
  if (!options.is_display()) return SerializationResult::success(*id);
  if (auto label = detail::resolve(resolver, *id->as_string(), options.language))
    return SerializationResult::success(std::move(*label));
  if (const json::Value* value = tile_data.get("value")) return SerializationResult::success(*value);
  return SerializationResult::success(*id);
}

SerializationResult serialize_concept_list(const json::Value& tile_data, const SerializationOptions& options,
                                           const Resolver* resolver) {
  if (tile_data.is_null()) return SerializationResult::success(nullptr);
  // Null was answered above, so it stays null and does not become a list holding null.
  if (tile_data.is_string() || tile_data.is_object()) {
    SerializationResult one = serialize_concept(tile_data, options, resolver);
    // serialize_concept accepts both kinds let in here; the check keeps a refusal, should it ever
    // make one, from being wrapped as a null element.
    if (one.error) return one;
    json::Array wrapped;
    wrapped.push_back(std::move(one.value));
    return SerializationResult::success(json::Value(std::move(wrapped)));
  }
  const json::Array* items = tile_data.as_array();
  if (!items) return detail::refused("concept list", tile_data);
  // Outside display mode or without a resolver the array is returned as stored, so its objects are
  // not reduced to their "value" either.
  if (!detail::resolving(options, resolver)) return SerializationResult::success(tile_data);
  json::Array out;
  out.reserve(items->size());
  for (const json::Value& item : *items) out.push_back(display_element(item, resolver, options.language));
  return SerializationResult::success(json::Value(std::move(out)));
}

}  // namespace brintel::type_serialization::rdm
