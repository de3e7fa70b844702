/*
 * Builds the option presets and the success and error results, joins a node's own value with its
 * children's, and keeps the extension serialisers by name.
 */
#include "type_serialization/options.hpp"

#include <utility>

namespace brintel::type_serialization {

SerializationOptions SerializationOptions::display(std::string language) {
  SerializationOptions o;
  o.mode = SerializationMode::Display;
  o.language = std::move(language);
  o.include_all_languages = false;
  return o;
}

SerializationOptions SerializationOptions::tile_data() { return SerializationOptions{}; }

// With the default key, "A" and {"b": 1} give {"_": "A", "b": 1}. "A" and {} give "A" when empty
// outer nodes flatten, else {"_": "A"}.
json::Value SerializationOptions::merge_outer_with_children(json::Value own_value, json::Value children_json) const {
  json::Object* children = children_json.as_object();
  if (!children || own_value_alone(children->empty())) return own_value;
  // `children` points into children_json, so this edits the very value returned below.
  if (!own_value.is_null()) children->insert_or_assign(outer_value_key, std::move(own_value));
  return children_json;
}

SerializationResult SerializationResult::success(json::Value value) { return {std::move(value), std::nullopt}; }

SerializationResult SerializationResult::error_(std::string message) { return {json::Value(), std::move(message)}; }

json::Value SerializationResult::unwrap_or(json::Value fallback) const& { return error ? fallback : value; }

json::Value SerializationResult::unwrap_or(json::Value fallback) && {
  return error ? std::move(fallback) : std::move(value);
}

void DisplaySerializerRegistry::insert(std::string datatype,
                                       std::shared_ptr<const ExtensionDisplaySerializer> serializer) {
  serializers.insert_or_assign(std::move(datatype), std::move(serializer));
}

// The pointer is borrowed: replacing the entry or destroying the registry can free the serialiser
// behind it, unless another shared_ptr still holds it.
const ExtensionDisplaySerializer* DisplaySerializerRegistry::get(std::string_view datatype) const {
  auto it = serializers.find(datatype);
  return it == serializers.end() ? nullptr : it->second.get();
}

}  // namespace brintel::type_serialization
