// Serialiser of "resource-instance" and "resource-instance-list".
#pragma once

#include <string>

#include "json/value.hpp"
#include "type_serialization/options.hpp"

namespace brintel::type_serialization::resources {

// A resource id, a reference object, or an array of them. Display shows each
// reference by its name; a one-element result is unwrapped.
SerializationResult serialize_resource_instance(const json::Value& tile_data, const SerializationOptions& options);

// The readable form of one reference: its "displayName", else its
// descriptors' "name" (each a text, or a language map read at `language`,
// else at its first entry), else its "resourceId", else the value itself.
json::Value extract_resource_display(const json::Value& v, const std::string& language);

}  // namespace brintel::type_serialization::resources
