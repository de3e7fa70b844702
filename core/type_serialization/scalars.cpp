/*
 * Hands the tile data back unchanged in both modes, null included, and never refuses.
 */
#include "type_serialization/scalars.hpp"

namespace brintel::type_serialization::scalars {

SerializationResult serialize_date(const json::Value& tile_data, const SerializationOptions&) {
  return SerializationResult::success(tile_data);
}

}  // namespace brintel::type_serialization::scalars
