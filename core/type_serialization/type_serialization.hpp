// Serialisation of a node's stored tile data by the Arches datatype name.
#pragma once

#include <optional>
#include <string_view>

#include "json/value.hpp"
#include "type_serialization/domain.hpp"
#include "type_serialization/options.hpp"
#include "type_serialization/rdm.hpp"
#include "type_serialization/resources.hpp"
#include "type_serialization/scalars.hpp"
#include "type_serialization/strings.hpp"

namespace brintel::type_serialization {

// Chooses the serialiser by exact datatype name. In display mode an extension
// serialiser of the context's registry goes first; a name without a built-in
// serialiser uses the registry in either mode, else gives the tile data back
// as stored. "semantic" gives null. `ctx` (null: none) lends resolvers and
// boolean labels. Never fails as an operation: a refused value comes back as
// a result with an error.
SerializationResult serialize_value(std::string_view datatype, const json::Value& tile_data,
                                    const SerializationOptions& options, const SerializationContext* ctx = nullptr);

// Whether serialize_value in tile-data mode (SerializationOptions::tile_data)
// with an empty context gives `tile_data` back as it is, so that a caller may
// use the value itself instead of the copy. Each built-in serialiser's entry
// states this rule beside it.
bool unchanged_as_tile_data(std::string_view datatype, const json::Value& tile_data);
// The same answer from the value's kind alone, for a caller that holds the
// value as text; none where the answer depends on the content (then ask
// unchanged_as_tile_data with the value). Numbers are any number kind.
std::optional<bool> unchanged_as_tile_data(std::string_view datatype, json::Value::Kind kind);

// serialize_value in display mode for `language`, without a context.
SerializationResult serialize_display(std::string_view datatype, const json::Value& tile_data, std::string language);

}  // namespace brintel::type_serialization
