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
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "graph/static_graph.hpp"
#include "graph/tile.hpp"
#include "json/value.hpp"
#include "resources/conversion/prepared_graph.hpp"
#include "resources/conversion/read_marks.hpp"
#include "resources/conversion/tile_places.hpp"
#include "resources/conversion/tiles_to_tree_walk.hpp"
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

// The values of one list by the ids that matching compares (TilePlaces over
// the values with a tile), so that each parent finds its values without a
// scan of the whole list; on top, the nodegroup each value must stand in,
// the values without a tile and the order by tile sort order. Gives the
// same values in the same order as matching_entries. Points into the list,
// which must outlive it unchanged.
class MatchIndex {
 public:
  explicit MatchIndex(const PseudoListCore& list);
  // `parent_has_tile`: the parent value has a tile (see stands_under_ids).
  std::vector<const PseudoValueCore*> match(const std::optional<std::string>& parent_tile_id,
                                            const std::optional<InlineText>& nodegroup_id,
                                            const std::optional<InlineText>& parent_nodegroup_id,
                                            bool parent_has_tile = false) const;
  // The first value `match` gives, or null; each id's and each nodegroup's
  // best is found once and kept, so that many parents sharing one id, or
  // many values without a parent, cost each parent a few steps. Not for
  // use by two threads at once (the index belongs to one rendering).
  const PseudoValueCore* first(const std::optional<std::string>& parent_tile_id,
                               const std::optional<InlineText>& nodegroup_id,
                               const std::optional<InlineText>& parent_nodegroup_id,
                               bool parent_has_tile = false) const;
  // The values that stand under a parent value of tile `parent` for a node
  // of the parent's own nodegroup (stands_under_own), in list order. Not for
  // use by two threads at once.
  void own(const StaticTile& parent, std::vector<const PseudoValueCore*>& out) const;

 private:
  bool in_nodegroup(std::uint32_t i, std::string_view nodegroup_id) const {
    return list_->values[i].tile->nodegroup_id == nodegroup_id;
  }
  TilePlaces::Parent parent_of(const std::optional<std::string>& parent_tile_id,
                               const std::optional<InlineText>& nodegroup_id,
                               const std::optional<InlineText>& parent_nodegroup_id, bool parent_has_tile) const;
  // Whether value i comes before value j in `match`'s order.
  bool before(std::uint32_t i, std::uint32_t j) const;
  // The first in `match`'s order of the places in nodegroup `nodegroup_id`.
  std::uint32_t best_of(TilePlaces::Places places, std::string_view nodegroup_id) const;
  // The first of a list of places by id in a nodegroup, kept per id (the
  // id's number in its IdIndex) for the last nodegroup asked.
  struct Best {
    std::string_view in;
    bool made = false;
    std::uint32_t place = 0;
  };
  std::uint32_t best_by_id(std::vector<Best>& kept, std::uint32_t key, TilePlaces::Places places,
                           std::string_view nodegroup_id) const;
  // The first of the values without a tile id, and of those without a
  // parent, in a nodegroup (kept by `first`).
  struct Unlinked {
    std::uint32_t no_tileid, no_parent;
  };
  const Unlinked& unlinked(std::string_view nodegroup_id) const;

  const PseudoListCore* list_;
  // The values with a tile, placed by their position in the list.
  TilePlaces places_;
  std::vector<std::uint32_t> tileless_;
  mutable std::vector<Best> best_with_id_, best_children_;  // by id number
  mutable util::ViewMap<Unlinked> unlinked_;                // keys point into the graph's nodes
  mutable std::optional<std::uint32_t> best_tileless_;
  mutable std::unordered_map<const StaticTile*, std::uint32_t> by_tile_;  // made by the first `own`
};

// The values of a pseudo cache as the tree walk reads them (see
// tiles_to_tree_walk.hpp). Reads the cache and the graph, which must outlive
// it unchanged; belongs to one walk.
class PseudoSource {
 public:
  using Value = const PseudoValueCore*;
  using Found = const PseudoValueCore*;
  struct Parent {
    const StaticTile* tile;  // null for none
    const std::optional<std::string>* tile_id;
    const std::optional<InlineText>* nodegroup_id;
  };
  using Own = tree_walk::OwnValue<const json::Value*>;

  // Own values render with `options` and `context` (tile-data form and no
  // helpers unless given).
  PseudoSource(
      const PseudoCache& cache, const PreparedGraph& graph,
      const type_serialization::SerializationOptions& options = type_serialization::SerializationOptions::tile_data(),
      const type_serialization::SerializationContext& context = type_serialization::SerializationContext::empty());
  PseudoSource(const PseudoSource&) = delete;
  PseudoSource& operator=(const PseudoSource&) = delete;

  tree_walk::Shape shape(Value v) const;
  tree_walk::Shape root_shape(Value v) const { return shape(v); }
  static Value inner(Value v) { return v->inner.get(); }
  const std::vector<const PreparedNode*>& children(Value v) const { return graph_.rendered_children(v->node->nodeid); }
  static Parent parent(Value v) { return Parent{v->tile.get(), &v->tile_id(), &v->node->nodegroup_id}; }
  // The values of the child's list that belong under the parent (as
  // matching_entries gives them, and for a child of the parent's own
  // nodegroup by stands_under_own); false when there are none.
  bool match(const Parent& parent, const PreparedNode& child, std::vector<Found>& found, bool& single);
  static Value value(const PreparedNode&, Found found) { return found; }
  static void fetch_ahead(const std::vector<Found>&, std::size_t, std::size_t) {}
  // The value's tile data rendered in tile-data form: the data itself when
  // it renders unchanged; absent when it has none or renders as null.
  Own own(Value v) const {
    Own out = own_of(*v, options_, context_, plain_);
    if (marks_) mark_member(*v, out.kind != Own::Kind::Absent);
    return out;
  }
  const type_serialization::SerializationOptions& options() const { return options_; }
  void reached(Value v) const {
    if (marks_ && v->tile)
      if (const std::optional<std::uint32_t> at = position_of(*v->tile)) marks_->tile(*at);
  }
  // Marks in `marks` (reset here) what the walk reads of the tiles
  // `in_order` (the resource's tiles in its order, which the cache's values
  // share).
  void mark_reads(ReadMarks& marks, std::span<const TileHandle> in_order);
  // The same for any value and settings; `plain` says that the settings
  // render most values unchanged (see plain_).
  static Own own_of(const PseudoValueCore& v, const type_serialization::SerializationOptions& options,
                    const type_serialization::SerializationContext& context, bool plain);
  // Whether values of a datatype the serialisers keep unchanged in tile-data
  // form may be taken as stored under these settings: tile-data form, every
  // language kept, no extension serialisers.
  static bool renders_plain(const type_serialization::SerializationOptions& options,
                            const type_serialization::SerializationContext& context);

 private:
  // Per alias of the alias index: its list in the cache and that list's
  // match index, made when first needed.
  struct AliasList {
    const PseudoListCore* list = nullptr;
    const MatchIndex* index = nullptr;
  };
  std::optional<std::uint32_t> position_of(const StaticTile& tile) const;
  void mark_member(const PseudoValueCore& v, bool shown) const;
  // The values of a child of the parent tile's own nodegroup under it.
  void match_own(const Parent& parent, AliasList& at, std::vector<Found>& found, bool single);

  const PreparedGraph& graph_;
  ReadMarks* marks_ = nullptr;
  std::unordered_map<const StaticTile*, std::uint32_t> positions_;  // tile -> its place in the resource
  std::vector<AliasList> lists_;
  std::deque<MatchIndex> indices_;
  const type_serialization::SerializationOptions options_;
  const type_serialization::SerializationContext context_;
  const bool plain_;
};
static_assert(tree_walk::TileSource<PseudoSource>);

// A rendering of pseudo values: the cache, the graph, the render depth the
// value stands at and the settings own values render with. The functions
// below each run the tree walk with a JSON sink for one case of it; the
// tiles-to-tree routes run the walk directly and use no context.
struct VisitorContext {
  const PseudoCache* pseudo_cache;
  const PreparedGraph* graph;
  std::size_t depth = 0;
  std::size_t max_depth = tree_walk::kDepthLimit;
  type_serialization::SerializationOptions serialization_options =
      type_serialization::SerializationOptions::tile_data();
  type_serialization::SerializationContext serialization_context = type_serialization::SerializationContext::empty();

  // Tile-data options, an empty serialisation context, depth 0 of 50.
  static VisitorContext new_(const PseudoCache& cache, const PreparedGraph& graph);
  // One level deeper: the same cache, graph, limit and options, and an
  // empty serialisation context.
  VisitorContext child() const;
};

// The value rendered as a JSON value (the tree walk with a JSON sink); null
// for a value the tree does not show, and for any value past the depth limit.
// For callers rendering one pseudo value; the routes render whole trees
// (tree_to_json), so only the tests call this.
json::Value to_json_generic(const PseudoValueCore& value, const VisitorContext& ctx);
// The object of the value's rendered children, possibly empty. One case of
// to_json_generic, for a caller that knows the case; only the tests call it.
json::Value semantic_to_json(const PseudoValueCore& value, const VisitorContext& ctx);
// The value's own rendering joined with the children of its inner value
// (SerializationOptions::merge_outer_with_children); a value without an
// inner value has no such children and gives its own rendering. One case of
// to_json_generic, as semantic_to_json; only the tests call it.
json::Value outer_to_json(const PseudoValueCore& value, const VisitorContext& ctx);
// The value's own rendering joined with its own children. One case of
// to_json_generic, as semantic_to_json; only the tests call it.
json::Value non_semantic_with_children_to_json(const PseudoValueCore& value, const VisitorContext& ctx);
// The value's own tile data rendered with the context's settings; null when
// it has none or its rendering fails.
json::Value serialize_own_value(const PseudoValueCore& value, const VisitorContext& ctx);

// The tree of a resource from its pseudo cache and root value, with the
// resource-level members (see tiles_to_tree_walk.hpp): the reference form of
// every tiles-to-tree route.
// With `marks`, marks what the walk reads of the tiles `in_order` (see
// PseudoSource::mark_reads).
json::Value tree_to_json(const PseudoCache& cache, const PseudoValueCore& root, const PreparedGraph& graph,
                         const tree_walk::RootFields& fields, ReadMarks* marks = nullptr,
                         std::span<const TileHandle> in_order = {});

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
  std::shared_ptr<util::ViewSet> visited_aliases;
  // The values' tile data belongs to this collection alone (the tree walk
  // made it for it): data no other value shares is moved into the tiles
  // rather than copied.
  bool take_data = false;

  TileBuilderContext child() const;
};

void collect_tiles(const PseudoValueCore& value, const TileBuilderContext& ctx, TileBuilders& tiles);
void collect_tiles(const PseudoListCore& list, const TileBuilderContext& ctx, TileBuilders& tiles);

}  // namespace brintel::resources
