// Serialiser of "date", "edtf" and "number".
#pragma once

#include "json/value.hpp"
#include "type_serialization/options.hpp"

namespace brintel::type_serialization::scalars {

// The tile data as stored, in either mode. Despite its name, the pass-through
// serializer of every datatype whose stored form is already its serialized
// one: number, date and edtf (and, through serialize_geojson, more).
SerializationResult serialize_date(const json::Value& tile_data, const SerializationOptions& options);

}  // namespace brintel::type_serialization::scalars
