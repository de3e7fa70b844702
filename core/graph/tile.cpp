#include "graph/tile.hpp"

#include "json/record_macros.hpp"

namespace brintel::graph {

// The optional fields have no default: the array form needs all seven
// positions but the first, and they may hold null.
BRINTEL_RECORD(StaticTile, BRINTEL_DEFAULTED(data), BRINTEL_FIELD(nodegroup_id), BRINTEL_FIELD(resourceinstance_id),
               BRINTEL_FIELD(tileid, kOmit), BRINTEL_FIELD(parenttile_id, kOmit),
               BRINTEL_FIELD(provisionaledits, kOmit), BRINTEL_FIELD(sortorder, kOmit))

StaticTile StaticTile::new_empty(std::string nodegroup_id) {
  StaticTile t;
  t.nodegroup_id = std::move(nodegroup_id);
  return t;
}

}  // namespace brintel::graph
