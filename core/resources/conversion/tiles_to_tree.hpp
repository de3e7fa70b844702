// Tiles to tree: a resource's tiles as the nested tree keyed by node alias,
// and the pieces the tree builders share (the plain-resource readers, the
// tile table, the pseudo-value cache of a resource's tiles).
//
// Pure computation over their arguments: the graph is only read, the
// registries only through their read side, so many conversions may run at
// once on worker threads, each on its own input. Every function that takes a
// `PreparedGraph` uses the derived data of a graph computed once (see
// prepared_graph.hpp); the forms taking a `StaticGraph` prepare it per call.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "graph/static_graph.hpp"
#include "json/record.hpp"
#include "json/value_tape.hpp"
#include "resources/conversion/prepared_graph.hpp"
#include "resources/conversion/pseudo_value_core.hpp"
#include "resources/conversion/text_tile.hpp"
#include "resources/records/records.hpp"

namespace brintel::resources {

// One tree per resource of the input (a business-data envelope, or one
// resource), in input order, as a JSON array. `strict`: a resource with a
// value its tree does not show fails with first_unread_value's message.
[[nodiscard]] json::Result<json::Value> tiles_to_tree(const json::Value& input, const graph::StaticGraph& graph);
[[nodiscard]] json::Result<json::Value> tiles_to_tree(const json::Value& input, const PreparedGraph& graph,
                                                      bool strict = false);
// The tree of one resource, which the call takes over.
[[nodiscard]] json::Result<json::Value> resource_tiles_to_tree(StaticResource resource, const PreparedGraph& graph,
                                                               bool strict = false);

// A resource read straight from JSON text, for the callers that would parse
// the text and then read the resource from the value: only a text that is an
// object whose "resourceinstance" is an object, that has no "business_data",
// no key twice and no nesting the reader would refuse, so that the record is
// the one the value would give. None otherwise (the caller reads the value).
// `outer_depth` counts the arrays and objects the text sits in within a
// larger document whose nesting limit applies.
std::optional<StaticResource> read_plain_resource(std::string_view text, std::size_t outer_depth = 0);

// The same resource with tiles that keep their data as text (views into
// `text`, which must outlive them), every tile value read once into `values`
// as it was checked (each data member keeps the entry its value starts at): read from
// the same texts as read_plain_resource, none where it gives none.
// The tiles' data members stand in `members`. Of "resourceinstance" only
// what a tree shows is kept (the ids, descriptors, legacy id and principal
// user); its other texts are checked as the record reads them, then dropped.
struct TextResource {
  StaticResourceMetadata resourceinstance;
  std::optional<std::vector<TextTile>> tiles;
  json::ValueTape values;
  DataTextStore members;
};
// `repeats`, when given, learns the first key the text repeats within an
// object (see json::RepeatedKey).
std::optional<TextResource> read_text_resource(std::string_view text, std::size_t outer_depth = 0,
                                               json::RepeatedKey* repeats = nullptr);

// The bare form of a resource read the same way: an object with its
// "graph_id" (a text), its "resourceinstanceid" (a text or null) and its
// "tiles" (a list, or absent or null for none), with neither
// "resourceinstance" nor "business_data". The record holds the graph id;
// its resource id is `given_id` when the text gives one. None when the text
// is not of that form (the caller reads the value).
struct BareTextResource {
  TextResource resource;
  std::optional<std::string> given_id;
};
std::optional<BareTextResource> read_bare_text_resource(std::string_view text, std::size_t outer_depth = 0,
                                                        json::RepeatedKey* repeats = nullptr);

// The pseudo cache of a resource's tiles (taken over), ordered by sort order;
// with `in_order`, the tiles the cache's values share in the resource's order.
PseudoCache build_pseudo_cache_from_tiles(std::vector<graph::StaticTile> tiles, const PreparedGraph& graph,
                                          std::vector<TileHandle>* in_order = nullptr);

// The pseudo cache of a resource's tiles (taken over) with the root value
// put under the root's alias, and that root value: what the tree renders from.
// With `keep_order`, also the tiles in the resource's order (what a strict
// conversion checks the walk's reads against).
struct RootedCache {
  PseudoCache cache;
  PseudoValueCore root;
  std::vector<TileHandle> in_order;
};
RootedCache rooted_pseudo_cache(std::vector<graph::StaticTile> tiles, const PreparedGraph& graph,
                                bool keep_order = false);

// The tree of a rooted cache of the resource `meta`; with `strict`, the
// first value its walk leaves unread (first_unread_value) fails it. The
// cache must keep its tiles' order when strict.
[[nodiscard]] json::Result<json::Value> rooted_tree(const RootedCache& rooted, const PreparedGraph& graph,
                                                    const StaticResourceMetadata& meta, bool strict);

// The tiles of a resource as a tree over a graph with a tree plan reads
// them: in sort order, by nodegroup, and which grouping nodes stand without
// a tile. Gives the same tree as the rooted pseudo cache of the same tiles.
struct TileTable {
  TileTable() = default;
  // Takes over a resource's tiles with the tape and store they were read
  // into: the table's own tape starts as theirs rather than taking the
  // thread's spare storage only to swap it away.
  TileTable(std::vector<TextTile>&& read_tiles, json::ValueTape&& read_values, DataTextStore&& read_members) noexcept
      : tiles(std::move(read_tiles)), values(std::move(read_values)), members(std::move(read_members)) {}
  TileTable(TileTable&&) noexcept = default;
  TileTable& operator=(TileTable&&) noexcept = default;
  // Leaves the tiles' storage to the next resource read on this thread.
  ~TileTable();

  // The tiles where they were read: in a large resource they are far apart,
  // and moving them into sort order would cost more than all the reads of
  // them that follow. `order` holds their positions in sort order.
  std::vector<TextTile> tiles;
  std::vector<std::uint32_t> order;  // positions in `tiles`, by sort order (stable)
  json::ValueTape values;            // the tiles' values, at their members' entries
  DataTextStore members;             // the tiles' data members
  // Per plan group, its tiles' positions in sort order: group g's run is
  // group_tiles[group_start[g] .. group_start[g + 1]) (one block for all).
  std::vector<std::uint32_t> group_start;
  std::vector<std::uint32_t> group_tiles;
  std::span<const std::uint32_t> group(std::uint32_t g) const {
    return {group_tiles.data() + group_start[g], group_start[g + 1] - group_start[g]};
  }
  bool group_empty(std::uint32_t g) const { return group_start[g] == group_start[g + 1]; }
  // Per tile (by position): its group, TreePlan::kNone for a nodegroup the plan lacks.
  std::vector<std::uint32_t> tile_group;
  // Per tile (by position): kHasTileId | kHasParent as it holds a tile id and
  // a parent tile id, taken as the tiles are read in order, so that a walk
  // over a large group's tiles asks this small block rather than each tile.
  static constexpr std::uint8_t kHasTileId = 1, kHasParent = 2;
  std::vector<std::uint8_t> tile_ids;
  std::vector<std::uint8_t> tileless;  // per alias index: a tile-less value, 1 single, 2 in a list; 0 none
};
// `values` is the tape the tiles' values were read into, `members` the store
// of their data members (both taken over).
TileTable tile_table(std::vector<TextTile> tiles, const TreePlan& plan, json::ValueTape values = {},
                     DataTextStore members = {});

}  // namespace brintel::resources
