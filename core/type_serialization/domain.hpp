// Serialisers of "boolean", "domain-value" and "domain-value-list".
#pragma once

#include "json/value.hpp"
#include "type_serialization/options.hpp"

namespace brintel::type_serialization::domain {

// Display: the label of the value (a text, or a language map searched for
// `language`, its base, then the first text in byte order); the boolean itself
// when there is no usable label. Labels are null when absent.
SerializationResult serialize_boolean(const json::Value& tile_data, const SerializationOptions& options,
                                      const json::Value* true_label = nullptr,
                                      const json::Value* false_label = nullptr);
// An option id (or a one-element array of one); display with a resolver shows
// its label.
SerializationResult serialize_domain_value(const json::Value& tile_data, const SerializationOptions& options,
                                           const Resolver* resolver = nullptr);
SerializationResult serialize_domain_value_list(const json::Value& tile_data, const SerializationOptions& options,
                                                const Resolver* resolver = nullptr);

}  // namespace brintel::type_serialization::domain
