#include "graph/tile.hpp"

namespace brintel::graph {

using json::field;

const json::RecordInfo& StaticTile::json_record() {
  using T = StaticTile;
  // The optional fields have no default: the array form needs all seven
  // positions but the first, and they may hold null.
  static const json::RecordInfo info = json::record_info(
      "StaticTile", {
                        field<&T::data>("data", json::kDefault),
                        field<&T::nodegroup_id>("nodegroup_id", json::kRequired),
                        field<&T::resourceinstance_id>("resourceinstance_id", json::kRequired),
                        field<&T::tileid>("tileid", json::kOmit),
                        field<&T::parenttile_id>("parenttile_id", json::kOmit),
                        field<&T::provisionaledits>("provisionaledits", json::kOmit),
                        field<&T::sortorder>("sortorder", json::kOmit),
                    });
  return info;
}

StaticTile StaticTile::new_empty(std::string nodegroup_id) {
  StaticTile t;
  t.nodegroup_id = std::move(nodegroup_id);
  return t;
}

}  // namespace brintel::graph
