// Serialisers of "concept", "concept-value" and "concept-list".
#pragma once

#include "json/value.hpp"
#include "type_serialization/options.hpp"

namespace brintel::type_serialization::rdm {

// A concept value id, or an object with an "id" (and perhaps a "value").
// Display: the resolver's label, else the object's "value", else the id.
SerializationResult serialize_concept(const json::Value& tile_data, const SerializationOptions& options,
                                      const Resolver* resolver = nullptr);
SerializationResult serialize_concept_list(const json::Value& tile_data, const SerializationOptions& options,
                                           const Resolver* resolver = nullptr);

}  // namespace brintel::type_serialization::rdm
