// One tile: the values of one nodegroup occurrence within a resource instance.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/record.hpp"

namespace brintel::graph {

struct StaticTile {
  json::Object data;  // node id -> tile-data value
  std::string nodegroup_id;
  std::string resourceinstance_id;
  std::optional<std::string> tileid;
  std::optional<std::string> parenttile_id;
  // Edits under review, carried through unread: a list, or an object keyed
  // by the editing user's id as Arches stores them; written back as read.
  std::optional<json::Value> provisionaledits;
  std::optional<std::int32_t> sortorder;

  static const json::RecordInfo& json_record();

  // A tile of `nodegroup_id` with no data, no ids and no sort order.
  static StaticTile new_empty(std::string nodegroup_id);

  bool operator==(const StaticTile&) const = default;
};

// The codec of `provisionaledits`: a list or an object, null for none.
// Other values are refused as a list of them is ("expected a sequence").
struct ProvisionalEditsCodec : json::Codec<std::optional<json::Value>> {
  static std::optional<json::Value> read(json::Reader& r);
  static std::optional<json::Value> read(const json::Value& v);
};

}  // namespace brintel::graph
