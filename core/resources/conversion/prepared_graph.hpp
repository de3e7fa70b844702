// What the resource conversions derive from a graph, computed once: shared
// node handles with their child ids and single-value flags, lookups by node
// id, alias and nodegroup, and the descriptor configuration.
//
// A registered graph never changes in place, so its prepared form is made
// once per registered graph object and shared by every call and thread
// (`prepared_graph_for`). A graph that a caller may still change is prepared
// per call. A prepared graph only reads; it is safe to share between threads.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "graph/static_graph.hpp"
#include "registry/registry.hpp"
#include "resources/conversion/tree_keys.hpp"
#include "resources/descriptors/descriptor_computation.hpp"
#include "util/id_key.hpp"
#include "util/text_map.hpp"

namespace brintel::resources {

// A node's child ids in edge order, shared by every value of the node.
using ChildIds = std::shared_ptr<const std::vector<std::string>>;

// Whether a nodegroup gives one group per parent (one tile under each
// parent tile, one value or object in a tree), from its cardinality when it
// gives one ("n": many, any other text: one) and, without one, from its own
// node (the node whose id is the nodegroup's): many when that node is a
// collector, one otherwise and when there is no such node. Every route, the
// strict checks and the merging of tiles ask this.
inline bool one_group_per_parent(std::optional<std::string_view> cardinality, const graph::StaticNode* own_node) {
  if (cardinality) return *cardinality != "n";
  return !own_node || !own_node->is_collector;
}

// Whether a node holds one value (true) or a list in a tree. The node that
// roots its nodegroup (nodegroup id equal to its own id) follows
// one_group_per_parent, with the cardinality `get_cardinality` gives. Every
// other node is single exactly when it is not a collector.
// `get_cardinality` maps a nodegroup id to its cardinality text, or none.
template <class F>
bool is_node_single_cardinality_with(const graph::StaticNode& node, F&& get_cardinality) {
  if (node.nodegroup_id && *node.nodegroup_id == node.nodeid)
    return one_group_per_parent(get_cardinality(std::string_view(*node.nodegroup_id)), &node);
  return !node.is_collector;
}

// Which tiles stand under a parent value in a tree, for a child node of
// another nodegroup than the parent node's (`other_group`), by ids: a tile
// whose id is the parent tile's id, one that names that id as its parent
// tile (two absent ids count as equal: below the root and below a grouping
// node without a tile, the parent tile id is absent), and below a parent
// tile with an id, of another nodegroup, a tile that names no parent. Below
// a parent value that has a tile (`parent_has_tile`) without an id, a tile
// without an id is not taken for it: each stands where its own parent puts it.
template <class Id, class ParentId>
bool stands_under_ids(const Id& tileid, const Id& parenttile_id, const ParentId& parent_tile_id, bool other_group,
                      bool parent_has_tile = false) {
  return (tileid == parent_tile_id && (parent_tile_id || !parent_has_tile)) || parenttile_id == parent_tile_id ||
         (other_group && parent_tile_id && !parenttile_id);
}

// For a child node of the parent node's own nodegroup, the tile `tile` of
// that nodegroup stands under the parent value of tile `parent` when it is
// that very tile, or names the parent tile's id as its parent tile: tiles
// that share an id, or have none, each show their own values. Under one
// parent, tiles come in sort order (a missing one last), ties in the
// resource's order.
template <class Tile>
bool stands_under_own(const Tile& tile, const Tile& parent) {
  return &tile == &parent || (parent.tileid && tile.parenttile_id == parent.tileid);
}

// A node whose configuration names a reference-data collection, for label
// resolution: its alias, its datatype and the first text among its
// configuration's "rdmCollection" and "controlledList".
struct CollectionNode {
  std::string alias;
  std::string datatype;
  std::string collection_id;
};

// Whether a tree gives `child` of `parent` no key of its own: its alias is
// "_", the key a tree shows the own value of a parent that is not semantic
// under, beside the parent's children. The walk does not visit such a
// child, and reads "_" in the parent's object as the parent's value alone.
bool own_value_takes_key(const graph::StaticNode& parent, const graph::StaticNode& child);

struct PreparedNode;

// What the tree walk reads of a node, made once per graph: the children it
// visits and the keys an element of the node may hold.
struct WalkPlan {
  // The node's rendered_children (kept by the prepared graph).
  const std::vector<const PreparedNode*>* children = nullptr;
  // Their aliases, plus "_" unless the node is semantic; looked up by view.
  using Keys = std::set<std::string, std::less<>>;
  Keys keys;
  // Whether `keys` holds "_".
  bool own_key = false;
  // The children's aliases in ascending byte order, each with its position
  // in `children` (two children with one alias have an entry each); views of the
  // graph's aliases.
  tree_keys::AliasPositions positions;
  // The camel forms of those aliases that differ from them, with the same
  // positions (see tree_keys): camel-case keys are looked up here.
  tree_keys::CamelPositions camels;
  // No two children share an alias and none is "_" or "_value": each member
  // of an element of the node names at most one child, and none of the
  // members that hold the node's own value.
  bool distinct = true;

  // Whether `key` is one of the children's aliases: `keys` less "_" (unless
  // a child has that alias), looked up in `positions`, one contiguous run.
  bool names_child(std::string_view key) const {
    auto it = std::lower_bound(positions.begin(), positions.end(), key,
                               [](const auto& p, std::string_view k) { return p.first < k; });
    return it != positions.end() && it->first == key;
  }
  // Calls f(position, form) for each child `key` names (tree_keys::each_named).
  template <class F>
  void each_named(std::string_view key, bool from_camel, F&& f) const {
    tree_keys::each_named(key, from_camel, positions, camels, f);
  }
};

struct PreparedNode {
  graph::NodeHandle node;
  ChildIds children;  // never null
  bool single = false;
  // Position among the alias index's nodes (`alias_node`); kNoAlias for the
  // nodes of the nodegroup lists and the root.
  std::uint32_t alias_index = kNoAlias;
  static constexpr std::uint32_t kNoAlias = 0xFFFFFFFFu;
  // The node's configuration as a JSON object; null when it is empty.
  std::shared_ptr<const json::Value> config;
  // Set on the alias index's nodes and on the root; null elsewhere.
  std::shared_ptr<const WalkPlan> walk;
};

// What the tree of a resource reads of a graph in which every alias names
// one node, so that a node's values are exactly one per tile of its
// nodegroup: dense nodegroup indices, each alias node's nodegroup, and the
// ancestors a tile's nodegroup reaches with their grouping nodes.
struct TreePlan {
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  // A nodegroup above another (in parent order, a loop cut at its first
  // repeat), with the alias index of its grouping node (kNone when that node
  // has no alias) and whether that node holds one value.
  struct Ancestor {
    std::uint32_t group = kNone;
    std::uint32_t grouping = kNone;
    bool single = true;
  };
  // Nodegroup id (of the graph's nodegroups and of its nodes) -> index.
  graph::TextMap<std::uint32_t> group_index;
  // Per alias index: the group whose tiles give the node its values, or kNone.
  std::vector<std::uint32_t> alias_group;
  // Per alias index: whether the node is semantic.
  std::vector<bool> semantic;
  // Per alias index: the node's id as a key of tile data.
  std::vector<util::IdKey> node_key;
  // Per group index: its ancestors in the graph's nodegroups.
  std::vector<std::vector<Ancestor>> ancestors;
  // How a node's tile value of one kind renders in tile-data form, which
  // the serialiser table answers from the datatype and the kind alone for
  // most values: kept as it stands, dropped (a null whose rendering is
  // null), or rendered from the value itself.
  enum class TileForm : std::uint8_t { Rendered, Kept, Dropped };
  // Per alias index, by json::Value::Kind of the value.
  std::vector<std::array<TileForm, 8>> tile_form;
};

class PreparedGraph {
 public:
  // Prepares a graph whose alias and edge indices are built. The graph must
  // outlive this object and stay unchanged meanwhile.
  explicit PreparedGraph(const graph::StaticGraph& graph);
  // Shares ownership of a (registered) graph.
  explicit PreparedGraph(registry::GraphHandle graph);
  PreparedGraph(const PreparedGraph&) = delete;
  PreparedGraph& operator=(const PreparedGraph&) = delete;

  const graph::StaticGraph& graph() const { return *graph_; }
  // Roughly the bytes this object holds beyond the graph (counted by the
  // registry while the graph's entry keeps it).
  std::size_t approximate_bytes() const;

  // Whether a graph has the alias and edge indices the conversions need;
  // a conversion over a graph without them fails with kNoIndices.
  static bool has_indices(const graph::StaticGraph& graph);
  static constexpr const char* kNoIndices = "Graph indices not built - call build_indices() first";

  // The node of the alias index whose id this is (child lookup by node id).
  const PreparedNode* by_id(std::string_view node_id) const;
  // The alias index's node for an alias.
  const PreparedNode* by_alias(std::string_view alias) const;
  // The nodes of a nodegroup that have an alias, in graph order, each as the
  // alias index holds it, with the child ids and flag of the graph's node.
  const std::vector<PreparedNode>& nodegroup_nodes(std::string_view nodegroup_id) const;
  // The graph's child ids of a node, in edge order, each id once (an edge
  // given twice is visited once); empty when it has none.
  const ChildIds& children_of(std::string_view node_id) const;
  // The children of a node that a tree renders, in edge order: for each
  // child id, the alias index's node found by `by_id`, when it has a
  // non-empty alias that the node's own value does not take
  // (own_value_takes_key).
  const std::vector<const PreparedNode*>& rendered_children(std::string_view node_id) const;
  // The first node of the graph's node list with this id, or null.
  const graph::StaticNode* first_node(std::string_view node_id) const;
  // The alias index's nodes, each at its `alias_index`.
  std::size_t alias_count() const { return alias_nodes_.size(); }
  const PreparedNode& alias_node(std::uint32_t index) const { return *alias_nodes_[index]; }
  // The root record as a shared node with its children.
  const PreparedNode& root() const { return root_; }
  // Cardinality of a nodegroup, when the graph knows it and gives one.
  std::optional<std::string_view> cardinality(std::string_view nodegroup_id) const;
  // Whether a nodegroup gives one group per parent (one_group_per_parent).
  bool one_group_per_parent(std::string_view nodegroup_id) const {
    return resources::one_group_per_parent(cardinality(nodegroup_id), first_node(nodegroup_id));
  }
  // The key a tree shows a node's values under: its alias, when it and
  // every node above it up to the root (the walk follows rendered_children)
  // has one; none otherwise.
  std::optional<std::string_view> shown_key(std::string_view node_id) const;
  // Of a node that no tree shows: the node that keeps it out, itself or the
  // nearest above it (by the graph's edges) without an alias; null when the
  // node is shown, or is kept out otherwise (not below the root).
  const graph::StaticNode* hidden_by(std::string_view node_id) const;
  // Of a node that no tree shows: the node, itself or the nearest above it
  // (by the graph's edges), whose key its parent's own value takes
  // (own_value_takes_key); null when there is none.
  const graph::StaticNode* key_taken_above(std::string_view node_id) const;
  // The node of a node's first incoming edge (the root included); null for none.
  const graph::StaticNode* parent_node(std::string_view node_id) const {
    auto it = parent_of_.find(node_id);
    return it == parent_of_.end() ? nullptr : it->second;
  }
  const DescriptorModel& descriptors() const { return descriptors_; }
  // The nodes with an alias whose configuration names a collection, in graph order.
  const std::vector<CollectionNode>& collection_nodes() const { return collection_nodes_; }
  // The tree plan, or null when the graph is not of that simple shape (an
  // alias shared by two nodes, a node id twice, a root that is not semantic
  // or is some node's child, a grouping node outside its own nodegroup).
  const TreePlan* tree_plan() const { return tree_plan_ ? &*tree_plan_ : nullptr; }

 private:
  void build();
  void build_tree_plan();
  void build_shown();
  void build_keepers(const graph::TextMap<const graph::StaticNode*>& parent_of);
  PreparedNode prepare(graph::NodeHandle handle, const graph::StaticNode& source) const;

  registry::GraphHandle owner_;
  const graph::StaticGraph* graph_;
  graph::TextMap<PreparedNode> by_alias_;
  graph::TextMap<const PreparedNode*> by_id_;
  graph::TextMap<std::vector<PreparedNode>> nodegroup_nodes_;
  graph::TextMap<ChildIds> children_;
  graph::TextMap<std::vector<const PreparedNode*>> rendered_children_;
  std::vector<const PreparedNode*> alias_nodes_;
  graph::TextMap<const graph::StaticNode*> first_nodes_;
  ChildIds no_children_;
  PreparedNode root_;
  DescriptorModel descriptors_;
  std::vector<CollectionNode> collection_nodes_;
  std::optional<TreePlan> tree_plan_;
  util::ViewSet shown_;                                 // ids of the nodes a tree shows
  graph::TextMap<const graph::StaticNode*> keepers_;    // node id no tree shows -> hidden_by's answer
  graph::TextMap<const graph::StaticNode*> parent_of_;  // node id -> the node of its first incoming edge
};

// The prepared form of a registered graph, shared: made on first use for
// that graph object and kept in its registry entry (registry::Derived), so it
// goes when the graph is replaced. A graph that is no longer registered is
// prepared for this call only. The graph needs its indices (registered
// graphs have them).
std::shared_ptr<const PreparedGraph> prepared_graph_for(const registry::GraphHandle& graph);

// A registered graph with its prepared form, from one registry lookup when
// that form is made, and (asked for by the binding, under the interpreter
// lock) the entry's Binding slot, made from that prepared form; null members
// when the graph is not registered, and a null slot when not made yet.
struct RegisteredPrepared {
  registry::GraphHandle graph;
  std::shared_ptr<const PreparedGraph> prepared;
  registry::DerivedHandle binding;
};
RegisteredPrepared registered_prepared(std::string_view graph_id, bool with_binding = false);

}  // namespace brintel::resources
