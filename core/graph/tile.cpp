#include "graph/tile.hpp"

#include "json/record_macros.hpp"

namespace brintel::graph {

// The optional fields have no default: the array form needs all seven
// positions but the first, and they may hold null.
BRINTEL_RECORD(StaticTile, BRINTEL_DEFAULTED(data), BRINTEL_FIELD(nodegroup_id), BRINTEL_FIELD(resourceinstance_id),
               BRINTEL_FIELD(tileid, kOmit), BRINTEL_FIELD(parenttile_id, kOmit),
               BRINTEL_CODEC(provisionaledits, ProvisionalEditsCodec, kOmit), BRINTEL_FIELD(sortorder, kOmit))

// Null reads as none, and a list or an object as its value, as the
// optional value codec reads them.
std::optional<json::Value> ProvisionalEditsCodec::read(json::Reader& r) {
  const int c = r.peek_ws();
  if (c != 'n' && c != '[' && c != '{') r.invalid_type("a sequence");
  return Codec::read(r);
}

std::optional<json::Value> ProvisionalEditsCodec::read(const json::Value& v) {
  if (!v.is_null() && !v.is_array() && !v.is_object()) json::invalid_type(v, "a sequence");
  return Codec::read(v);
}

StaticTile StaticTile::new_empty(std::string nodegroup_id) {
  StaticTile t;
  t.nodegroup_id = std::move(nodegroup_id);
  return t;
}

}  // namespace brintel::graph
