// Pseudo values: one node's value within one tile (or a tile-less placeholder
// for a node that groups others), and all values of one alias. The tile-tree
// conversions fill a cache of them by alias and then render it as a nested
// tree or collect the tiles back out of it.
//
// Values share their node, tile and tile data by reference count; nothing
// here changes them, so values built on one thread may be read on another.
// A rendering or a collection (and its contexts) belongs to one thread.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "graph/static_graph.hpp"
#include "graph/tile.hpp"
#include "json/value.hpp"
#include "resources/conversion/prepared_graph.hpp"
#include "type_serialization/options.hpp"
#include "util/text_map.hpp"

namespace brintel::resources {

using graph::NodeHandle;
using graph::StaticTile;

using TileHandle = std::shared_ptr<const StaticTile>;
// A node's raw value; may point into a shared tile's data, which it keeps alive.
using DataHandle = std::shared_ptr<const json::Value>;

// The sort key of a tile: its sort order, a missing one (or no tile) last.
inline constexpr std::int32_t kMissingSortOrder = 2147483647;

struct PseudoValueCore {
  NodeHandle node;
  ChildIds child_node_ids;  // never null
  bool is_collector = false;
  std::unique_ptr<PseudoValueCore> inner;  // present: this value is the outer half of a pair
  bool is_inner = false;
  TileHandle tile;
  DataHandle tile_data;
  bool independent = false;
  TileHandle original_tile;

  PseudoValueCore() = default;
  PseudoValueCore(PseudoValueCore&&) noexcept = default;
  PseudoValueCore& operator=(PseudoValueCore&&) noexcept = default;
  // Node, tiles and data stay shared; the inner value is copied.
  PseudoValueCore(const PseudoValueCore& other);
  PseudoValueCore& operator=(const PseudoValueCore& other);

  static PseudoValueCore from_node_and_tile(NodeHandle node, TileHandle tile, DataHandle tile_data,
                                            ChildIds child_node_ids);

  const std::optional<InlineText>& node_alias() const { return node->alias; }
  // "semantic" for the inner half of a pair, else the node's datatype.
  std::string_view datatype() const;
  bool has_tile() const { return tile != nullptr; }
  const std::optional<std::string>& tile_id() const;
  bool is_outer() const { return inner != nullptr; }
  const std::vector<std::string>& children() const { return *child_node_ids; }
  // Whether the graph gives the node children.
  bool has_children(const PreparedGraph& graph) const;
  std::int32_t sort_key() const;
};

struct PseudoListCore {
  std::string node_alias;
  std::vector<PseudoValueCore> values;
  bool is_loaded = false;
  bool is_single = false;

  static PseudoListCore new_with_cardinality(std::string alias, bool is_single);
  static PseudoListCore from_values_with_cardinality(std::string alias, std::vector<PseudoValueCore> values,
                                                     bool is_single);
  // Appends the other list's values; this list's alias and flags stay.
  void merge(PseudoListCore&& other);

  // The values that belong under one parent, sorted stably by tile sort order.
  std::vector<const PseudoValueCore*> matching_entries(const std::optional<std::string>& parent_tile_id,
                                                       const std::optional<InlineText>& nodegroup_id,
                                                       const std::optional<InlineText>& parent_nodegroup_id) const;
};

// Node alias to the values of that alias.
using PseudoCache = graph::TextMap<PseudoListCore>;

// Whether a tile belongs under a parent (see matching_entries).
bool matches_tile_filter(const StaticTile& tile, const std::optional<std::string>& parent_tile_id,
                         const std::optional<InlineText>& nodegroup_id,
                         const std::optional<InlineText>& parent_nodegroup_id);

// ---- rendering ----

inline constexpr std::size_t kRenderDepthLimit = 50;

// The values of one list bucketed by the ids that matching compares, so that
// each parent finds its values without a scan of the whole list. Gives the
// same values in the same order as matching_entries. Points into the list,
// which must outlive it unchanged.
class MatchIndex {
 public:
  explicit MatchIndex(const PseudoListCore& list);
  std::vector<const PseudoValueCore*> match(const std::optional<std::string>& parent_tile_id,
                                            const std::optional<InlineText>& nodegroup_id,
                                            const std::optional<InlineText>& parent_nodegroup_id) const;
  // The first value `match` gives, or null; each id's and each nodegroup's
  // best is found once and kept, so that many parents sharing one id, or
  // many values without a parent, cost each parent a few steps. Not for
  // use by two threads at once (the index belongs to one rendering).
  const PseudoValueCore* first(const std::optional<std::string>& parent_tile_id,
                               const std::optional<InlineText>& nodegroup_id,
                               const std::optional<InlineText>& parent_nodegroup_id) const;

 private:
  void add(std::vector<std::uint32_t>& hits, const std::vector<std::uint32_t>& bucket,
           const std::optional<InlineText>& nodegroup_id) const;
  bool in_nodegroup(std::uint32_t i, std::string_view nodegroup_id) const {
    return list_->values[i].tile->nodegroup_id == nodegroup_id;
  }

  void add_chain(std::vector<std::uint32_t>& hits, std::uint32_t first, const std::vector<std::uint32_t>& next,
                 std::string_view nodegroup_id) const;

  // For each id, the first position whose tile has it as tile id and the
  // first whose tile has it as parent tile id; each position links to the
  // next one with the same id. One lookup serves both.
  struct Heads {
    std::uint32_t by_tileid;
    std::uint32_t by_parent;
    // The first of each chain in nodegroup `best_in` (kept by `first`).
    std::string_view best_in = {};
    bool best_made = false;
    std::uint32_t best_by_tileid = 0, best_by_parent = 0;
  };
  // The first of the values without a tile id, and of those without a
  // parent, in a nodegroup (kept by `first`).
  struct Unlinked {
    std::uint32_t no_tileid, no_parent;
  };
  // Whether value i comes before value j in `match`'s order.
  bool before(std::uint32_t i, std::uint32_t j) const;
  std::uint32_t best_of_chain(std::uint32_t first, const std::vector<std::uint32_t>& next,
                              std::string_view nodegroup_id) const;
  std::uint32_t best_of(const std::vector<std::uint32_t>& bucket, std::string_view nodegroup_id) const;
  const Unlinked& unlinked(std::string_view nodegroup_id) const;
  const PseudoListCore* list_;
  std::vector<std::uint32_t> tileless_, no_tileid_, no_parent_;
  mutable util::ViewMap<Heads> heads_;  // keys point into the values' tiles
  mutable util::ViewMap<Unlinked> unlinked_;  // keys point into the graph's nodes
  mutable std::optional<std::uint32_t> best_tileless_;
  std::vector<std::uint32_t> next_by_tileid_, next_by_parent_;
};

// The state of one rendering. Contexts of one rendering share the cache, the
// graph and the match indices of the lists.
struct VisitorContext {
  const PseudoCache* pseudo_cache;
  const PreparedGraph* graph;
  std::size_t depth = 0;
  std::size_t max_depth = kRenderDepthLimit;
  type_serialization::SerializationOptions serialization_options;
  type_serialization::SerializationContext serialization_context;
  // Per-list indices for matching, built on first use; owned by the root context.
  std::shared_ptr<graph::TextMap<MatchIndex>> indices;

  // Tile-data options, an empty serialisation context, depth 0 of 50.
  static VisitorContext new_(const PseudoCache& cache, const PreparedGraph& graph);
  VisitorContext child() const;
};

json::Value to_json_generic(const PseudoValueCore& value, const VisitorContext& ctx);
json::Value semantic_to_json(const PseudoValueCore& value, const VisitorContext& ctx);
json::Value outer_to_json(const PseudoValueCore& value, const VisitorContext& ctx);
json::Value non_semantic_with_children_to_json(const PseudoValueCore& value, const VisitorContext& ctx);
// The value's own tile data rendered in the context's options; null when it
// has none or its rendering fails.
json::Value serialize_own_value(const PseudoValueCore& value, const VisitorContext& ctx);

// ---- tile collection ----

// A tile under assembly.
struct TileBuilder {
  std::optional<std::string> tileid;
  std::string nodegroup_id;
  std::optional<std::string> parenttile_id;
  std::string resourceinstance_id;
  std::optional<std::int32_t> sortorder;
  json::Object data;

  // The tile's ids and sort order, with empty data.
  static TileBuilder from_tile(const StaticTile& tile);
  StaticTile to_static_tile() const&;
  StaticTile to_static_tile() &&;
};

// Tile builders by key (the tile id, or "new_{nodegroup}_{sort order}"), in
// the order they were first reached.
class TileBuilders {
 public:
  // The builder of a tile's key, added from the tile when new.
  TileBuilder& get_or_add(const StaticTile& tile);
  std::vector<TileBuilder>& builders() { return builders_; }
  std::size_t size() const { return builders_.size(); }

 private:
  std::vector<TileBuilder> builders_;
  // Keys point into the tiles (alive while they are collected) or into
  // `made_keys_`, which holds the keys made for tiles without an id.
  util::ViewMap<std::size_t> by_key_;
  std::deque<std::string> made_keys_;
  // Tiles already met, so that the values sharing a tile find its builder
  // without building and hashing the key again.
  std::unordered_map<const StaticTile*, std::size_t> by_tile_;
};

inline constexpr std::size_t kCollectDepthLimit = 100;

struct TileBuilderContext {
  const PseudoCache* pseudo_cache;
  const PreparedGraph* graph;
  std::string resourceinstance_id;
  std::size_t depth = 0;
  std::size_t max_depth = kCollectDepthLimit;
  // Shared by every context of one collection: each alias's list is entered
  // at most once, which also cuts cycles. The aliases are the graph's, which
  // outlives the collection.
  std::shared_ptr<std::unordered_set<std::string_view>> visited_aliases;
  // The values' tile data belongs to this collection alone (the tree walk
  // made it for it): data no other value shares is moved into the tiles
  // rather than copied.
  bool take_data = false;

  TileBuilderContext child() const;
};

void collect_tiles(const PseudoValueCore& value, const TileBuilderContext& ctx, TileBuilders& tiles);
void collect_tiles(const PseudoListCore& list, const TileBuilderContext& ctx, TileBuilders& tiles);

}  // namespace brintel::resources
