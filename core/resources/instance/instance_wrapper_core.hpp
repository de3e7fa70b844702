// The per-resource engine behind the binding's resource-instance wrapper: it
// holds one resource's tiles and builds pseudo values nodegroup by nodegroup
// on demand, respecting nodegroup permissions, remembers the lists it built
// by alias and the nodegroups its owner marked loaded, and answers the
// read-only queries of semantic children and alias paths. Every graph index
// comes through ModelAccess.
//
// Threading: a wrapper is used from one thread at a time (calls come from
// Python with the interpreter lock held); its two guarded maps (load states,
// pseudo cache) are each locked only for the steps that read or write them,
// never while the model is called or values are built, and never together.
// A guarded map that a failed write left poisoned reads as empty and is not
// written again. Maps whose order shows (tiles, index, cache, results) keep
// insertion order.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "graph/nodes.hpp"
#include "graph/tile.hpp"
#include "resources/conversion/pseudo_value_core.hpp"
#include "resources/instance/model_access.hpp"
#include "resources/instance/path_resolution.hpp"
#include "resources/records/records.hpp"
#include "util/insertion_map.hpp"
#include "util/locked.hpp"

namespace brintel::resources {

// is_node_single_cardinality_with (prepared_graph.hpp) with the cardinalities
// of a nodegroup map (none: unknown).
bool is_node_single_cardinality(const graph::StaticNode& node, const NodegroupMap* nodegroups);

enum class LoadState { NotLoaded, Loading, Loaded };

struct SemanticChildError {
  enum class Kind { TilesNotLoaded, ChildNotFound, TilesNotInitialized, ModelNotInitialized, Other };

  Kind kind;
  std::string text;  // the nodegroup id, alias, model text or own text; empty otherwise

  std::string to_string() const;
  bool operator==(const SemanticChildError&) const = default;
};

// Alias -> the values built for it, in the order first built.
using PseudoLists = util::InsertionMap<PseudoListCore>;
// Alias -> true when its values exist and are not built again.
using ExistingValues = graph::TextMap<std::optional<bool>>;
// Nodegroup id -> true once loaded or processed, in the order first named.
using NodegroupFlags = util::InsertionMap<bool>;

struct PopulateResult {
  PseudoLists values;
  ExistingValues all_values_map;
  NodegroupFlags all_nodegroups_map;
};

struct EnsureNodegroupResult {
  PseudoLists values;
  std::vector<std::string> implied_nodegroups;
  NodegroupFlags all_nodegroups_map;
};

struct ValuesFromNodegroupResult {
  PseudoLists values;
  std::vector<std::string> implied_nodegroups;
};

// The values of a child below one parent: a list, one value, or nothing.
using SemanticChildResult = std::variant<PseudoListCore, PseudoValueCore, std::monostate>;

// Tile key -> tile, in load order. Tiles are shared read-only with the pseudo
// values built from them.
using TileMap = util::InsertionMap<TileHandle>;
using NodegroupIndex = util::InsertionMap<std::vector<std::string>>;

using LoadStates = util::Locked<graph::TextMap<LoadState>>;
using PseudoCacheMap = util::Locked<PseudoLists>;

struct ResourceInstanceWrapperCore {
  std::string graph_id;
  std::optional<StaticResourceMetadata> resource_instance;
  std::optional<TileMap> tiles;
  NodegroupIndex nodegroup_index;
  std::shared_ptr<LoadStates> loaded_nodegroups;
  std::shared_ptr<PseudoCacheMap> pseudo_cache;

  static ResourceInstanceWrapperCore new_(std::string graph_id);

  // Replaces the tiles and the index. A tile without id is keyed
  // "synthetic_{n}" with n the number of tiles kept so far; a key met again
  // replaces the earlier tile, which also leaves the index of its nodegroup.
  void load_tiles(std::vector<graph::StaticTile> tiles);
  std::size_t tile_count() const { return tiles ? tiles->size() : 0; }

  bool is_nodegroup_loaded(std::string_view nodegroup_id) const;
  // The load states and the pseudo cache are state shared behind their own
  // locks: changing them does not change the wrapper itself.
  void mark_nodegroup_loaded(std::string_view nodegroup_id) const;
  std::optional<PseudoListCore> get_cached_pseudo(std::string_view alias) const;
  std::size_t cache_size() const;
  // Empties the pseudo cache, then the load states.
  void clear_cache() const;

  [[nodiscard]] std::expected<PopulateResult, SemanticChildError> populate(
      bool lazy, const std::vector<std::string>& nodegroup_ids, std::string_view root_node_alias,
      const ModelAccess& model) const;
  [[nodiscard]] std::expected<EnsureNodegroupResult, SemanticChildError> ensure_nodegroup(
      const ExistingValues& all_values_map, NodegroupFlags& all_nodegroups, std::string_view nodegroup_id,
      bool add_if_missing, const PermissionMap& nodegroup_permissions, bool do_implied_nodegroups,
      const ModelAccess& model) const;
  [[nodiscard]] std::expected<ValuesFromNodegroupResult, SemanticChildError> values_from_resource_nodegroup(
      const ExistingValues& existing_values, const std::vector<std::string>& nodegroup_tile_ids,
      std::string_view nodegroup_id, const ModelAccess& model) const;

  // ---- queries: read only, no permissions, nothing cached ----
  [[nodiscard]] std::expected<SemanticChildResult, SemanticChildError> get_semantic_child_value(
      const std::optional<std::string>& parent_tile_id, std::string_view parent_node_id,
      const std::optional<std::string>& parent_nodegroup_id, std::string_view child_alias,
      const ModelAccess& model) const;
  [[nodiscard]] std::expected<PathResolutionInfo, PathError> resolve_path(std::string_view path,
                                                                          const ModelAccess& model) const;
  [[nodiscard]] std::expected<PseudoListCore, PathError> get_values_at_path(std::string_view path,
                                                                            const ModelAccess& model) const;
};

// One pseudo value per entry (a tile-less one for a null entry), all loaded.
PseudoListCore create_pseudo_list_from_tiles(const NodeHandle& node, const std::vector<TileHandle>& tiles,
                                             const EdgeMap& edges, bool is_single);

// Whether a tile holds a value of `child` below a parent tile (or, without
// one, below a parent in another nodegroup).
bool matches_semantic_child(const std::optional<std::string>& parent_tile_id,
                            const std::optional<std::string>& parent_nodegroup_id, const graph::StaticNode& child,
                            const graph::StaticTile& tile);

}  // namespace brintel::resources
