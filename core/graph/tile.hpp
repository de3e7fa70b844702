// One tile: the values of one nodegroup occurrence within a resource instance.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace brintel::graph {

struct StaticTile {
  json::Object data;  // node id -> tile-data value
  std::string nodegroup_id;
  std::string resourceinstance_id;
  std::optional<std::string> tileid;
  std::optional<std::string> parenttile_id;
  std::optional<std::vector<json::Value>> provisionaledits;
  std::optional<std::int32_t> sortorder;

  static const json::RecordInfo& json_record();

  // A tile of `nodegroup_id` with no data, no ids and no sort order.
  static StaticTile new_empty(std::string nodegroup_id);

  bool operator==(const StaticTile&) const = default;
};

// The record of a tile, for StaticTile and for any tile type with the same
// members whose `data` reads through a codec of its own (a tile read from
// text that keeps its data as text): one field list, so both read the same
// texts the same way.
template <class T>
json::RecordInfo tile_record_info() {
  using json::field;
  // The optional fields have no default: the array form needs all seven
  // positions but the first, and they may hold null.
  return json::record_info("StaticTile", {
                                             field<&T::data>("data", json::kDefault),
                                             field<&T::nodegroup_id>("nodegroup_id", json::kRequired),
                                             field<&T::resourceinstance_id>("resourceinstance_id", json::kRequired),
                                             field<&T::tileid>("tileid", json::kOmit),
                                             field<&T::parenttile_id>("parenttile_id", json::kOmit),
                                             field<&T::provisionaledits>("provisionaledits", json::kOmit),
                                             field<&T::sortorder>("sortorder", json::kOmit),
                                         });
}

}  // namespace brintel::graph
