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

}  // namespace brintel::graph
