#include "graph/tile.hpp"

namespace brintel::graph {

const json::RecordInfo& StaticTile::json_record() {
  static const json::RecordInfo info = tile_record_info<StaticTile>();
  return info;
}

StaticTile StaticTile::new_empty(std::string nodegroup_id) {
  StaticTile t;
  t.nodegroup_id = std::move(nodegroup_id);
  return t;
}

}  // namespace brintel::graph
