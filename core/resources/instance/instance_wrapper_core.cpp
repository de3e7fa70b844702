/*
 * Keeps a resource's tiles and turns them into pseudo lists, one per node alias, with the graph's
 * structure supplied by a ModelAccess on each call. load_tiles stores the tiles with an index by
 * nodegroup; populate then has ensure_nodegroup build the requested nodegroups through
 * values_from_resource_nodegroup, follows the nodegroups these imply, adds the root and writes the
 * lists to the shared cache. get_semantic_child_value and get_values_at_path answer single
 * questions straight from the tiles, without that cache. All lists built here come from
 * create_pseudo_list_from_tiles, whose values share the tiles instead of copying their data.
 */
#include "resources/instance/instance_wrapper_core.hpp"

#include <set>
#include <utility>

#include "datatypes/datatypes.hpp"

namespace brintel::resources {

// Supplies the cardinality lookup and leaves the decision to is_node_single_cardinality_with. No
// map, an unknown nodegroup and a nodegroup without a cardinality all give the same answer, none.
// The view returned points into the nodegroup the map holds.
bool is_node_single_cardinality(const graph::StaticNode& node, const NodegroupMap* nodegroups) {
  return is_node_single_cardinality_with(node, [nodegroups](std::string_view id) -> std::optional<std::string_view> {
    if (!nodegroups) return std::nullopt;
    auto it = nodegroups->find(id);
    if (it == nodegroups->end() || !it->second->cardinality) return std::nullopt;
    return std::string_view(*it->second->cardinality);
  });
}

// The switch has no default; the return after it serves a value outside the listed kinds.
std::string SemanticChildError::to_string() const {
  switch (kind) {
    case Kind::TilesNotLoaded:
      return "Tiles not loaded for nodegroup: " + text;
    case Kind::ChildNotFound:
      return "Child node not found: " + text;
    case Kind::TilesNotInitialized:
      return "Tiles not initialized";
    case Kind::ModelNotInitialized:
      return "Model not initialized: " + text;
    case Kind::Other:
      return text;
  }
  return text;
}

namespace {

// Returns the bare unexpected, which converts to any std::expected with this error type, so
// methods with different results can share it.
std::unexpected<SemanticChildError> model_error(std::string text) {
  return std::unexpected(SemanticChildError{SemanticChildError::Kind::ModelNotInitialized, std::move(text)});
}

std::unexpected<PathError> path_model_error(std::string text) {
  return std::unexpected(PathError{PathError::Kind::ModelNotInitialized, std::move(text), std::nullopt});
}

// Null when the id has no entry. The pointer leads into the map and holds only while the map is
// unchanged.
const std::vector<std::string>* list_in(const EdgeMap& map, std::string_view id) {
  auto it = map.find(id);
  return it == map.end() ? nullptr : &it->second;
}

// An insertion-ordered set of texts.
class TextSet {
 public:
  // Answers whether the text was new. A repeated text keeps its first place, because the map is
  // not touched again.
  bool insert(std::string_view text) {
    if (map_.contains(text)) return false;
    map_.insert_or_assign(std::string(text), {});
    return true;
  }
  bool empty() const { return map_.empty(); }
  void clear() { map_.clear(); }
  // A copy, so a caller can clear or extend the set while walking the list, as populate does.
  std::vector<std::string> list() const {
    std::vector<std::string> out;
    out.reserve(map_.size());
    for (const auto& [text, unused] : map_) out.push_back(text);
    return out;
  }

 private:
  util::InsertionMap<std::monostate> map_;
};

// Only an entry that is present and true counts. A missing alias, an entry without a value and
// false all mean that the values still have to be built.
bool existing_true(const ExistingValues& existing, std::string_view alias) {
  auto it = existing.find(alias);
  return it != existing.end() && it->second == std::optional<bool>(true);
}

// Moves every list of `from` into `into`, a later list replacing one of the same alias.
void take_lists(PseudoLists& into, PseudoLists&& from) {
  for (auto& [alias, list] : from) into.insert_or_assign(alias, std::move(list));
}

}  // namespace

// Both shared stores must exist from the start, as the methods below use them without a null
// check. Because they sit behind pointers, const methods can write to them.
ResourceInstanceWrapperCore ResourceInstanceWrapperCore::new_(std::string graph_id) {
  ResourceInstanceWrapperCore w;
  w.graph_id = std::move(graph_id);
  w.loaded_nodegroups = std::make_shared<LoadStates>();
  w.pseudo_cache = std::make_shared<PseudoCacheMap>();
  return w;
}

// ---- tiles and state ----

void ResourceInstanceWrapperCore::load_tiles(std::vector<graph::StaticTile> input) {
  // The map and index are built aside and replace the old ones together at the end, since keys
  // found in the index are looked up in the map.
  TileMap map;
  NodegroupIndex index;
  map.reserve(input.size());
  for (graph::StaticTile& tile : input) {
    // A tile without an id is keyed by the number of tiles stored so far: ids "a", none, none give
    // "a", "synthetic_1", "synthetic_2".
    std::string key = tile.tileid ? *tile.tileid : "synthetic_" + std::to_string(map.size());
    // When an id repeats, the later tile wins. The earlier one may stand in another nodegroup, so
    // its key must leave the index before the new one is added.
    if (TileHandle* earlier = map.find(key)) {
      // The index lists each key once, under the nodegroup of the tile kept.
      std::vector<std::string>& old = *index.find((*earlier)->nodegroup_id);
      // The list was dereferenced without a check because a key in the map was put in the index,
      // under its tile's nodegroup, when that tile was stored.
      std::erase(old, key);
      if (old.empty()) index.erase((*earlier)->nodegroup_id);
    }
    std::vector<std::string>* keys = index.find(tile.nodegroup_id);
    if (!keys) keys = index.insert_or_assign(tile.nodegroup_id, {}).first;
    // Must come before the next line, which moves both the key and the tile away.
    keys->push_back(key);
    map.insert_or_assign(std::move(key), std::make_shared<const graph::StaticTile>(std::move(tile)));
  }
  // The cached lists and load states stay as they are; clear_cache empties those.
  tiles = std::move(map);
  nodegroup_index = std::move(index);
}

// A nodegroup with no entry and one in any state other than Loaded both count as not loaded.
bool ResourceInstanceWrapperCore::is_nodegroup_loaded(std::string_view nodegroup_id) const {
  return loaded_nodegroups->read(
      [&](const graph::TextMap<LoadState>& states) {
        auto it = states.find(nodegroup_id);
        return it != states.end() && it->second == LoadState::Loaded;
      },
      false);
}

void ResourceInstanceWrapperCore::mark_nodegroup_loaded(std::string_view nodegroup_id) const {
  std::string key(nodegroup_id);
  (void)loaded_nodegroups->write(
      [&](graph::TextMap<LoadState>& states) { states[std::move(key)] = LoadState::Loaded; });
}

// Hands out a copy made inside the read, so the caller keeps no reference into the shared cache.
std::optional<PseudoListCore> ResourceInstanceWrapperCore::get_cached_pseudo(std::string_view alias) const {
  return pseudo_cache->read(
      [&](const PseudoLists& cache) -> std::optional<PseudoListCore> {
        const PseudoListCore* list = cache.find(alias);
        if (!list) return std::nullopt;
        return *list;
      },
      std::optional<PseudoListCore>());
}

std::size_t ResourceInstanceWrapperCore::cache_size() const {
  return pseudo_cache->read([](const PseudoLists& cache) { return cache.size(); }, std::size_t{0});
}

// The two are emptied together: a nodegroup still marked loaded would be skipped by a later
// populate although its lists are gone.
void ResourceInstanceWrapperCore::clear_cache() const {
  (void)pseudo_cache->write([](PseudoLists& cache) { cache.clear(); });
  (void)loaded_nodegroups->write([](graph::TextMap<LoadState>& states) { states.clear(); });
}

// ---- building values ----

PseudoListCore create_pseudo_list_from_tiles(const NodeHandle& node, const std::vector<TileHandle>& tiles,
                                             const EdgeMap& edges, bool is_single) {
  // The child ids are copied once and shared by all values of the list; for a node without
  // outgoing edges the handle stays null.
  ChildIds children;
  if (const std::vector<std::string>* ids = list_in(edges, node->nodeid))
    children = std::make_shared<const std::vector<std::string>>(*ids);
  std::vector<PseudoValueCore> values;
  values.reserve(tiles.size());
  // One value per tile, in the given order, even when the tile has no entry for the node. A null
  // tile also gives a value, without data; the root and nodegroups without tiles rely on this.
  for (const TileHandle& tile : tiles) {
    DataHandle data;
    if (tile)
      if (const json::Value* entry = tile->data.find(node->nodeid))
        data = DataHandle(tile, entry);  // shares the tile, copies nothing
    values.push_back(PseudoValueCore::from_node_and_tile(node, tile, std::move(data), children));
  }
  return PseudoListCore::from_values_with_cardinality(std::string(node->alias.value_or("")), std::move(values),
                                                      is_single);
}

std::expected<ValuesFromNodegroupResult, SemanticChildError>
ResourceInstanceWrapperCore::values_from_resource_nodegroup(const ExistingValues& existing_values,
                                                            const std::vector<std::string>& nodegroup_tile_ids,
                                                            std::string_view nodegroup_id,
                                                            const ModelAccess& model) const {
  // The first four maps are required, and the first one missing ends the call. The nodegroups may
  // be null, which only leaves the cardinality unknown.
  const NodeMap* nodes = model.get_nodes();
  if (!nodes) return model_error("Model nodes not initialized");
  const EdgeMap* edges = model.get_edges();
  if (!edges) return model_error("Model edges not initialized");
  const EdgeMap* reverse_edges = model.get_reverse_edges();
  if (!reverse_edges) return model_error("Model reverse edges not initialized");
  const NodesByNodegroup* by_nodegroup = model.get_nodes_by_nodegroup();
  if (!by_nodegroup) return model_error("Model nodes-by-nodegroup not initialized");
  const NodegroupMap* nodegroups = model.get_nodegroups();

  ValuesFromNodegroupResult result;
  // Before tiles are loaded the result is empty and implies no nodegroups; this is not an error.
  if (!tiles) return result;

  struct AliasGroup {
    NodeHandle node;
    std::vector<TileHandle> tiles;
  };
  // Tiles are gathered by alias, so nodes sharing an alias feed one list, built for the first of
  // them.
  util::InsertionMap<AliasGroup> groups;
  // The alias must be set, which both callers check first. Use the returned reference at once: a
  // later insertion may move the groups.
  auto group_of = [&](const NodeHandle& node) -> std::vector<TileHandle>& {
    AliasGroup* g = groups.find(*node->alias);
    if (!g) g = groups.insert_or_assign(node->alias->str(), AliasGroup{node, {}}).first;
    return g->tiles;
  };
  struct ImpliedNode {
    NodeHandle parent;
    TileHandle tile;
  };
  // Two sets of (node id, tile id) pairs: `implied_keys` lets several children ask for their
  // parent only once per tile, and `seen` records the pairs the nodegroup's own nodes cover.
  std::set<std::pair<std::string, std::string>> implied_keys;
  std::vector<ImpliedNode> implied_nodes;
  std::set<std::pair<std::string, std::string>> seen;
  TextSet implied_nodegroups;

  static const std::vector<NodeHandle> kNoNodes;
  auto listed = by_nodegroup->find(nodegroup_id);
  const std::vector<NodeHandle>& ng_nodes = listed == by_nodegroup->end() ? kNoNodes : listed->second;

  for (const std::string& tile_id : nodegroup_tile_ids) {
    // An id without a stored tile, such as the empty one ensure_nodegroup passes, leaves the
    // handle null, and the nodes get values without a tile.
    TileHandle tile;
    if (const TileHandle* stored = tiles->find(tile_id)) tile = *stored;
    for (const NodeHandle& node : ng_nodes) {
      if (!node->alias || node->alias->empty()) continue;
      // Recorded before the check for existing values, so a node skipped there is not added again
      // as an intermediate node.
      if (!tile_id.empty()) seen.emplace(node->nodeid, tile_id);
      if (existing_true(existing_values, *node->alias)) continue;
      group_of(node).push_back(tile);

      // Only the first parent listed is followed.
      const std::vector<std::string>* parents = list_in(*reverse_edges, node->nodeid);
      if (!parents || parents->empty()) continue;
      auto parent_it = nodes->find(parents->front());
      if (parent_it == nodes->end()) continue;
      const NodeHandle& parent = parent_it->second;
      if (!parent->nodegroup_id) continue;
      const InlineText& parent_group = *parent->nodegroup_id;
      // A parent in another nodegroup is not built here; its nodegroup is reported for the caller
      // to process.
      if (!parent_group.empty() && parent_group != nodegroup_id) implied_nodegroups.insert(parent_group);
      // The parent qualifies when it lies in the tile's nodegroup without being its root, whose id
      // equals the nodegroup's. In group "g1" with the chain g1, n5, n6, a tile "t1" implies (n5,
      // t1) through n6, while n5 implies nothing for g1. They wait until the loop is over, because
      // n5 may come later in the list and take the tile itself.
      if (tile && parent_group == tile->nodegroup_id && parent->nodeid != parent_group && !tile_id.empty() &&
          implied_keys.emplace(parent->nodeid, tile_id).second)
        implied_nodes.push_back(ImpliedNode{parent, tile});
    }
  }

  // An intermediate node of the nodegroup gets a value in each tile that
  // holds values of its children, unless its own pass gave it one.
  for (const ImpliedNode& implied : implied_nodes) {
    // The tile handle is never null here, as only entries with a tile were added. Tiles without an
    // id of their own are passed over.
    if (!implied.tile->tileid) continue;
    const NodeHandle& parent = implied.parent;
    if (!parent->alias || parent->alias->empty()) continue;
    if (!seen.emplace(parent->nodeid, *implied.tile->tileid).second) continue;
    if (existing_true(existing_values, *parent->alias)) continue;
    group_of(parent).push_back(implied.tile);
  }

  // The lists are built only now, since both passes may add tiles to the same group.
  for (auto& [alias, group] : groups)
    result.values.insert_or_assign(alias,
                                   create_pseudo_list_from_tiles(group.node, group.tiles, *edges,
                                                                 is_node_single_cardinality(*group.node, nodegroups)));
  result.implied_nodegroups = implied_nodegroups.list();
  return result;
}

std::expected<EnsureNodegroupResult, SemanticChildError> ResourceInstanceWrapperCore::ensure_nodegroup(
    const ExistingValues& all_values_map, NodegroupFlags& all_nodegroups, std::string_view nodegroup_id,
    bool add_if_missing, const PermissionMap& nodegroup_permissions, bool do_implied_nodegroups,
    const ModelAccess& model) const {
  // An existing flag decides alone: true means done, false means still to build. `add` counts only
  // for a nodegroup without an entry. The flags are the caller's map, read afresh each time, so
  // marks set during the walk are seen.
  auto should_process = [&](std::string_view id, bool add) {
    const bool* entry = all_nodegroups.find(id);
    return entry ? !*entry : add;
  };
  // Builds one nodegroup's values into `values`; answers the nodegroups it implies.
  PseudoLists values;
  auto process = [&](std::string_view id, bool add) -> std::expected<std::vector<std::string>, SemanticChildError> {
    std::vector<std::string> tile_ids;
    // A nodegroup without a permission entry is permitted; only an explicit false hides its tiles.
    auto permission = nodegroup_permissions.find(id);
    const bool permitted = permission == nodegroup_permissions.end() || permission->second;
    if (tiles && permitted)
      for (const auto& [key, tile] : *tiles)
        if (tile->nodegroup_id == id) tile_ids.push_back(key);
    // The one empty id stands for no tile, so that each aliased node still gets an empty value.
    // This also happens when a denied permission hid the tiles.
    if (tile_ids.empty() && add) tile_ids.emplace_back();
    auto built = values_from_resource_nodegroup(all_values_map, tile_ids, id, model);
    if (!built) return std::unexpected(std::move(built.error()));
    take_lists(values, std::move(built->values));
    // Set only after a successful build, in the caller's own map. When a later nodegroup fails,
    // the marks already made remain.
    all_nodegroups.insert_or_assign(std::string(id), true);
    return std::move(built->implied_nodegroups);
  };

  EnsureNodegroupResult result;
  if (!should_process(nodegroup_id, add_if_missing)) {
    result.all_nodegroups_map = all_nodegroups;
    return result;
  }
  auto implied = process(nodegroup_id, add_if_missing);
  if (!implied) return std::unexpected(std::move(implied.error()));

  if (do_implied_nodegroups) {
    // Depth first, as nested calls would visit them, on an explicit stack:
    // each implied nodegroup is processed (when not yet true) before the
    // next one of its parent's list. Marking before visiting ends the walk.
    struct Frame {
      std::vector<std::string> implied;
      std::size_t next = 0;
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{std::move(*implied), 0});
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next == top.implied.size()) {
        stack.pop_back();
        continue;
      }
      // The id is copied and the position advanced before the push below, which may move the
      // frames and leave `top` dangling. If A implies B and C, and B implies D, the order is A, B,
      // D, C.
      std::string id = top.implied[top.next++];
      if (!should_process(id, true)) continue;
      auto more = process(id, true);
      if (!more) return std::unexpected(std::move(more.error()));
      stack.push_back(Frame{std::move(*more), 0});
    }
  } else {
    // Handed to the caller only when they were not followed here.
    result.implied_nodegroups = std::move(*implied);
  }
  result.values = std::move(values);
  result.all_nodegroups_map = all_nodegroups;
  return result;
}

std::expected<PopulateResult, SemanticChildError> ResourceInstanceWrapperCore::populate(
    bool lazy, const std::vector<std::string>& nodegroup_ids, std::string_view root_node_alias,
    const ModelAccess& model) const {
  const PermissionMap permissions = model.get_permitted_nodegroups();
  // Fewer than two cached lists count as nothing loaded: a lazy populate on an empty cache stores
  // the root's list alone, which says nothing about nodegroups.
  const std::size_t cached = cache_size();
  graph::TextMap<bool> loaded;
  if (cached >= 2)
    loaded = loaded_nodegroups->read(
        [](const graph::TextMap<LoadState>& states) {
          graph::TextMap<bool> out;
          for (const auto& [id, state] : states)
            if (state == LoadState::Loaded) out.emplace(id, true);
          return out;
        },
        graph::TextMap<bool>());

  PopulateResult result;
  std::vector<std::string> to_process;
  for (const std::string& id : nodegroup_ids) {
    const bool is_loaded = loaded.contains(id);
    if (!is_loaded) to_process.push_back(id);
    // Nodegroups already loaded enter as true, so that ensure_nodegroup leaves them alone when
    // another one implies them. In a lazy run the false flags tell what is still to be built.
    result.all_nodegroups_map.insert_or_assign(id, is_loaded);
  }
  // False does not count as existing, so this entry suppresses no values.
  result.all_values_map.emplace(std::string(root_node_alias), false);
  // Starts from the cached lists, which stand in for the nodegroups not built again; a list built
  // below replaces the cached one of its alias.
  if (!loaded.empty())
    result.values = pseudo_cache->read([](const PseudoLists& cache) { return cache; }, PseudoLists());

  if (!lazy) {
    // First pass: the requested nodegroups are built without following what they imply. The
    // implied ones are collected and wait until all requested ones are done.
    TextSet pending;
    for (const std::string& id : to_process) {
      auto ensured =
          ensure_nodegroup(result.all_values_map, result.all_nodegroups_map, id, true, permissions, false, model);
      if (!ensured) return std::unexpected(std::move(ensured.error()));
      take_lists(result.values, std::move(ensured->values));
      for (const std::string& implied : ensured->implied_nodegroups)
        if (implied != id) pending.insert(implied);
    }
    while (!pending.empty()) {
      // The round works on a copy, as the set is emptied and may be filled again meanwhile.
      // Nodegroups marked true are skipped, so the rounds come to an end.
      std::vector<std::string> members = pending.list();
      pending.clear();
      for (const std::string& id : members) {
        const bool* done = result.all_nodegroups_map.find(id);
        if (done && *done) continue;
        auto ensured =
            ensure_nodegroup(result.all_values_map, result.all_nodegroups_map, id, true, permissions, true, model);
        if (!ensured) return std::unexpected(std::move(ensured.error()));
        take_lists(result.values, std::move(ensured->values));
        for (const std::string& implied : ensured->implied_nodegroups) pending.insert(implied);
      }
    }
  }

  auto root = model.get_root_node();
  if (!root) return model_error(std::move(root.error()));
  const EdgeMap* edges = model.get_edges();
  if (!edges) return model_error("Model edges not initialized");
  // The single null handle gives the root exactly one value, without a tile; an empty vector would
  // give it none.
  PseudoListCore root_list = create_pseudo_list_from_tiles(*root, std::vector<TileHandle>{nullptr}, *edges, true);
  // The list goes by the alias the caller passed, which may differ from the node's own.
  root_list.node_alias = std::string(root_node_alias);
  result.values.insert_or_assign(std::string(root_node_alias), std::move(root_list));

  (void)pseudo_cache->write([&](PseudoLists& cache) {
    // Reached only on success, so a failed populate leaves the cache as it was. Lists under other
    // aliases stay, and no nodegroup is marked loaded here; that takes mark_nodegroup_loaded.
    for (const auto& [alias, list] : result.values) cache.insert_or_assign(alias, list);
  });
  return result;
}

// ---- queries ----

bool matches_semantic_child(const std::optional<std::string>& parent_tile_id,
                            const std::optional<std::string>& parent_nodegroup_id, const graph::StaticNode& child,
                            const graph::StaticTile& tile) {
  // A missing nodegroup is compared as the empty text, on the parent's side as on the child's.
  const std::string_view parent_group = parent_nodegroup_id ? std::string_view(*parent_nodegroup_id) : "";
  const std::string_view child_group = child.nodegroup_id ? std::string_view(*child.nodegroup_id) : "";
  if (tile.nodegroup_id != child_group) return false;
  // A semantic node needs no entry in the tile's data, so it counts as held by any tile of its
  // nodegroup. Other nodes need an entry, unless they are the root of the nodegroup.
  const bool holds_child = datatypes::is_semantic(child.datatype) || tile.data.contains(child.nodeid);
  const bool roots_group = child.nodegroup_id && *child.nodegroup_id == child.nodeid;
  if (!roots_group && !holds_child) return false;
  const bool in_parent_group = tile.nodegroup_id == parent_group;
  if (parent_tile_id) {
    // In another nodegroup the tile must hang below the parent's tile or name no parent: for
    // parent "t1", tiles with parent "t1" or none match and one with parent "t9" does not.
    if (!in_parent_group) return !tile.parenttile_id || *tile.parenttile_id == *parent_tile_id;
    // Within the parent's own nodegroup, parent and child share one tile, so only the parent's
    // tile itself can match.
    return tile.tileid == parent_tile_id && !child.is_collector && holds_child;
  }
  // Without a parent tile, only a collector child in a nodegroup other than the parent's matches.
  return !in_parent_group && child.is_collector;
}

std::expected<SemanticChildResult, SemanticChildError> ResourceInstanceWrapperCore::get_semantic_child_value(
    const std::optional<std::string>& parent_tile_id, std::string_view parent_node_id,
    const std::optional<std::string>& parent_nodegroup_id, std::string_view child_alias,
    const ModelAccess& model) const {
  auto children = model.get_child_nodes(parent_node_id);
  if (!children) return model_error(std::move(children.error()));
  auto found = children->find(child_alias);
  if (found == children->end())
    return std::unexpected(SemanticChildError{SemanticChildError::Kind::ChildNotFound, std::string(child_alias)});
  const NodeHandle& child = found->second;
  // Checked after the child lookup, so an unknown alias is reported as such even before tiles are
  // loaded.
  if (!tiles) return std::unexpected(SemanticChildError{SemanticChildError::Kind::TilesNotInitialized, {}});

  std::vector<TileHandle> matching;
  for (const auto& [key, tile] : *tiles)
    if (matches_semantic_child(parent_tile_id, parent_nodegroup_id, *child, *tile)) matching.push_back(tile);
  // No matching tile is a valid answer, the empty alternative, and not an error.
  if (matching.empty()) return SemanticChildResult(std::monostate{});

  const EdgeMap* edges = model.get_edges();
  if (!edges) return model_error("Model edges not initialized");
  const bool is_single = is_node_single_cardinality(*child, model.get_nodegroups());
  PseudoListCore list = create_pseudo_list_from_tiles(child, matching, *edges, is_single);
  // A single-cardinality child with one matching tile is returned as the bare value. With several
  // tiles it stays a list, so callers must handle both forms.
  if (is_single && list.values.size() == 1) return SemanticChildResult(std::move(list.values.front()));
  list.node_alias = std::string(child_alias);
  return SemanticChildResult(std::move(list));
}

// Needs only the model, so a path can be resolved before tiles are loaded. The nodegroups may be
// null, unlike the root, nodes and edges.
std::expected<PathResolutionInfo, PathError> ResourceInstanceWrapperCore::resolve_path(std::string_view path,
                                                                                       const ModelAccess& model) const {
  auto root = model.get_root_node();
  if (!root) return path_model_error(std::move(root.error()));
  const NodeMap* nodes = model.get_nodes();
  if (!nodes) return path_model_error("Nodes not initialized");
  const EdgeMap* edges = model.get_edges();
  if (!edges) return path_model_error("Edges not initialized");
  return resolve_path_segments(path, *root, *nodes, *edges, model.get_nodegroups());
}

std::expected<PseudoListCore, PathError> ResourceInstanceWrapperCore::get_values_at_path(
    std::string_view path, const ModelAccess& model) const {
  auto info = resolve_path(path, model);
  if (!info) return std::unexpected(std::move(info.error()));
  const EdgeMap* edges = model.get_edges();
  if (!edges) return path_model_error("Edges not initialized");
  if (!tiles) return std::unexpected(PathError{PathError::Kind::TilesNotInitialized, {}, std::nullopt});
  // The index avoids a scan of all tiles and gives the keys in its own order. A nodegroup without
  // tiles leads to an empty list, not an error.
  std::vector<TileHandle> found;
  if (const std::vector<std::string>* keys = nodegroup_index.find(info->nodegroup_id))
    for (const std::string& key : *keys)
      if (const TileHandle* tile = tiles->find(key)) found.push_back(*tile);
  // Each tile of the target's nodegroup gives a value, including those that hold no data for the
  // target node.
  return create_pseudo_list_from_tiles(info->target_node, found, *edges, info->is_single);
}

}  // namespace brintel::resources
