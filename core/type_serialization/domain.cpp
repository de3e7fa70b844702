/*
 * Renders booleans, single option ids and lists of option ids. In each serialiser null gives a
 * successful null, and a value of an unusable kind gives a refusal that quotes it. Display swaps
 * ids for the resolver's labels and a boolean for its label text; where no label is found the id
 * or the boolean stands in, so a missing label is not an error.
 */
#include "type_serialization/domain.hpp"

#include <string>

#include "type_serialization/detail.hpp"

namespace brintel::type_serialization::domain {

namespace {

// The text a label shows in `language`, or null when it has none.
const std::string* label_text(const json::Value* label, const std::string& language) {
  if (!label) return nullptr;
  if (const std::string* text = label->as_string()) return text;
  const json::Object* map = label->as_object();
  if (!map) return nullptr;
  if (const std::string* text = detail::text_member(*map, language)) return text;
  if (auto base = detail::base_language(language)) {
    if (const std::string* text = detail::text_member(*map, *base)) return text;
  }
  // Last resort, skipping entries that are not texts: {"de": null, "fr": "Oui"} read at "en-GB" is
  // tried at "en-GB", then "en", and then gives "Oui".
  for (const json::Member& m : *map)
    if (const std::string* text = m.value.as_string()) return text;
  return nullptr;
}

SerializationResult domain_text(const std::string& id, const SerializationOptions& options, const Resolver* resolver) {
  if (options.is_display()) return SerializationResult::success(detail::resolve_or_id(resolver, id, options.language));
  return SerializationResult::success(id);
}

}  // namespace

SerializationResult serialize_boolean(const json::Value& tile_data, const SerializationOptions& options,
                                      const json::Value* true_label, const json::Value* false_label) {
  if (tile_data.is_null()) return SerializationResult::success(nullptr);
  const bool* b = tile_data.as_bool();
  if (!b) return detail::refused("boolean", tile_data);
  // Only the label matching the value is consulted, so true with just a false label stays true. An
  // empty label text still counts as a label.
  if (options.is_display()) {
    if (const std::string* text = label_text(*b ? true_label : false_label, options.language))
      return SerializationResult::success(*text);
  }
  return SerializationResult::success(*b);
}

SerializationResult serialize_domain_value(const json::Value& tile_data, const SerializationOptions& options,
                                           const Resolver* resolver) {
  if (tile_data.is_null()) return SerializationResult::success(nullptr);
  if (const std::string* id = tile_data.as_string()) return domain_text(*id, options, resolver);
  if (const json::Array* items = tile_data.as_array()) {
    // The single id is unwrapped in both modes. An empty or longer array, or one holding something
    // other than a text, goes back whole with nothing resolved, even in display mode.
    if (items->size() == 1 && items->front().is_string())
      return domain_text(*items->front().as_string(), options, resolver);
    return SerializationResult::success(tile_data);
  }
  return detail::refused("domain value UUID", tile_data);
}

SerializationResult serialize_domain_value_list(const json::Value& tile_data, const SerializationOptions& options,
                                                const Resolver* resolver) {
  if (tile_data.is_null()) return SerializationResult::success(nullptr);
  if (const std::string* id = tile_data.as_string()) {
    json::Array one;
    // domain_text only returns successes, so its value can be taken without checking for an error.
    one.push_back(domain_text(*id, options, resolver).value);
    return SerializationResult::success(json::Value(std::move(one)));
  }
  const json::Array* items = tile_data.as_array();
  if (!items) return detail::refused("domain value list", tile_data);
  if (!detail::resolving(options, resolver)) return SerializationResult::success(tile_data);
  json::Array out;
  out.reserve(items->size());
  for (const json::Value& item : *items) {
    const std::string* id = item.as_string();
    // Elements that are not texts are copied in place, so the output keeps the length and order of
    // the input.
    out.push_back(id ? detail::resolve_or_id(resolver, *id, options.language) : item);
  }
  return SerializationResult::success(json::Value(std::move(out)));
}

}  // namespace brintel::type_serialization::domain
