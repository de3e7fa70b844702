// Serialiser of "date", "edtf" and "number".
#pragma once

#include "json/value.hpp"
#include "type_serialization/options.hpp"

namespace brintel::type_serialization::scalars {

// The tile data as stored, in either mode.
SerializationResult serialize_date(const json::Value& tile_data, const SerializationOptions& options);

}  // namespace brintel::type_serialization::scalars
