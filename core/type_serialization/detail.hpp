// Helpers shared by the per-datatype serialisers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"
#include "type_serialization/options.hpp"

namespace brintel::type_serialization::detail {

// The refusal "Expected <what>, got <value in debug notation>".
SerializationResult refused(std::string_view what, const json::Value& got);

// The part of a regional language code before its first '-'; none when the
// code has no '-'.
std::optional<std::string_view> base_language(std::string_view language);

// The member `key` of a language map when it is a text, else null.
const std::string* text_member(const json::Object& map, std::string_view key);

// The resolver's label for `id`, when there is a resolver and it answers.
std::optional<json::Value> resolve(const Resolver* resolver, const std::string& id, std::string_view language);
// The resolver's label for `id`, or `id` itself when there is no resolver or
// it has no label.
json::Value resolve_or_id(const Resolver* resolver, const std::string& id, std::string_view language);

// Display mode with a resolver: the ids of a list are worth resolving.
inline bool resolving(const SerializationOptions& options, const Resolver* resolver) {
  return options.is_display() && resolver != nullptr;
}

}  // namespace brintel::type_serialization::detail
