// A resource-model graph as an Arches graph export holds it, with six
// in-memory lookup indices that are never read from or written to JSON.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "graph/cards.hpp"
#include "graph/nodes.hpp"
#include "graph/translatable.hpp"
#include "json/record.hpp"
#include "util/position_index.hpp"
#include "util/text_map.hpp"

namespace brintel::graph {

using util::TextHash;
using util::TextMap;

using NodeHandle = std::shared_ptr<const StaticNode>;

// The key of an element in each index (none: the element is not indexed),
// and what a group of the two list indices hands out for an element.
namespace index_keys {
struct NodeId {
  std::optional<std::string_view> operator()(const StaticNode& n) const noexcept { return n.nodeid; }
};
struct NodeAlias {
  std::optional<std::string_view> operator()(const StaticNode& n) const noexcept {
    if (!n.alias || n.alias->empty()) return std::nullopt;
    return *n.alias;
  }
};
struct NodeNodegroup {
  std::optional<std::string_view> operator()(const StaticNode& n) const noexcept {
    if (!n.nodegroup_id || n.nodegroup_id->empty()) return std::nullopt;
    return *n.nodegroup_id;
  }
};
struct NodegroupId {
  std::optional<std::string_view> operator()(const StaticNodegroup& g) const noexcept { return g.nodegroupid; }
};
struct EdgeDomain {
  std::optional<std::string_view> operator()(const StaticEdge& e) const noexcept { return e.domainnode_id; }
};
struct EdgeRange {
  std::string_view operator()(const StaticEdge& e, std::size_t) const noexcept { return e.rangenode_id; }
};
struct Position {
  std::size_t operator()(const StaticNode&, std::size_t position) const noexcept { return position; }
};
}  // namespace index_keys

// Read-only views of the indices, bound to the graph's lists (see
// util/position_index.hpp); valid while the graph is not changed.
using NodeByIdIndex = util::PositionMapView<StaticNode, index_keys::NodeId>;
using NodeByAliasIndex = util::PositionMapView<StaticNode, index_keys::NodeAlias>;
using NodegroupByIdIndex = util::PositionMapView<StaticNodegroup, index_keys::NodegroupId>;
// Nodegroup id -> positions in `nodes`, ascending.
using NodesByNodegroupIndex = util::GroupMapView<StaticNode, index_keys::NodeNodegroup, index_keys::Position>;
// Domain node id -> range node ids, in edge order (repeats kept).
using EdgesMapIndex = util::GroupMapView<StaticEdge, index_keys::EdgeDomain, index_keys::EdgeRange>;
// The range node ids of one domain node, as text views into `edges`.
using ChildIdList = EdgesMapIndex::Group;

class AliasArc;

// Room for the three record lists every graph has (empty lists with
// capacity), handed to a read so that the lists it fills need not grow.
struct GraphListRoom {
  std::vector<StaticNode> nodes;
  std::vector<StaticNodegroup> nodegroups;
  std::vector<StaticEdge> edges;
  // Taken by the card and binding lists when the text has them.
  std::vector<StaticCard> cards;
  std::vector<StaticCardsXNodesXWidgets> bindings;
};

struct StaticGraph {
  std::string graphid;
  StaticTranslatableString name;
  std::optional<std::string> author;
  std::optional<StaticTranslatableString> subtitle;
  std::optional<StaticTranslatableString> description;
  std::vector<StaticNode> nodes;
  std::vector<StaticNodegroup> nodegroups;
  std::vector<StaticEdge> edges;
  StaticNode root;
  std::optional<std::string> version;
  std::optional<std::string> iconclass;
  std::optional<std::string> color;
  std::optional<bool> isresource;
  std::optional<std::string> slug;
  std::optional<bool> is_editable;
  std::optional<std::string> ontology_id;
  std::optional<std::string> template_id;
  std::optional<std::string> deploymentdate;
  std::optional<std::string> deploymentfile;
  std::optional<std::string> jsonldcontext;
  json::Value config;
  std::vector<std::string> relatable_resource_model_ids;
  std::optional<json::Value> publication;
  std::optional<std::vector<json::Value>> resource_2_resource_constraints;
  std::optional<std::string> source_identifier_id;
  std::optional<bool> is_active;
  std::optional<bool> has_unpublished_changes;
  std::optional<bool> is_copy_immutable;
  std::optional<json::Value> resource_instance_lifecycle;
  std::optional<json::Value> spatial_views;
  std::optional<json::Value> group_permissions;
  std::optional<json::Value> user_permissions;
  std::optional<std::vector<StaticCard>> cards;
  std::optional<std::vector<StaticCardsXNodesXWidgets>> cards_x_nodes_x_widgets;
  std::optional<std::vector<StaticFunctionsXGraphs>> functions_x_graphs;

  static const json::RecordInfo& json_record();

  // A graph, or a {"graph": [...]} envelope whose first graph is taken; the
  // result has its indices built.
  [[nodiscard]] static json::Result<StaticGraph> from_json_string(std::string_view json_str);
  // The same for a batch of mutations, which keeps lookups of its own: the
  // lists read into the room given where the text is read as one graph or
  // envelope at the first try (as a rule), and of the indices only the alias
  // index built (the one a batch asks the graph itself for).
  [[nodiscard]] static json::Result<StaticGraph> from_json_string(std::string_view json_str, GraphListRoom room);
  // The same, with the graph made in a shared block, for callers that keep it
  // shared (registration) and need not move it there.
  [[nodiscard]] static json::Result<std::shared_ptr<StaticGraph>> shared_from_json_string(std::string_view json_str);

  std::string serialize() const;
  json::Value serialize_value() const;
  // Appends the pretty text of serialize_value() (keys sorted at every depth,
  // two-space indent), written straight from the records.
  void write_pretty(std::string& out) const;

  // ---- indices ----
  // Six lookup indices, built only here and dropped by the appends below.
  // Code that changes `nodes`, `edges` or `nodegroups` (or a node's alias or
  // nodegroup) in place must call invalidate_indices or build_indices itself.
  // Five store positions and read their keys from the lists when looked up: a
  // position past the end, or one whose element no longer has the key, is
  // not found, so a stale index finds less, never a wrong element.
  //
  // The sixth, the alias handles (shared copies of the nodes), is made on
  // first use of nodes_by_alias_arc(), from the nodes as they then stand;
  // build_indices only marks it as to be made. First use is thread-safe, so a
  // graph shared read-only may be asked from any thread.
  void build_indices();
  // The alias index alone; every other index is dropped.
  void build_alias_index();
  void invalidate_indices();
  // Read-only views of the whole indices; none when not built.
  std::optional<NodeByIdIndex> node_by_id() const { return bind<NodeByIdIndex>(node_by_id_, nodes); }
  std::optional<NodeByAliasIndex> node_by_alias() const { return bind<NodeByAliasIndex>(node_by_alias_, nodes); }
  std::optional<EdgesMapIndex> edges_map() const { return bind<EdgesMapIndex>(edges_map_, edges); }
  std::optional<NodesByNodegroupIndex> nodes_by_nodegroup() const {
    return bind<NodesByNodegroupIndex>(nodes_by_nodegroup_, nodes);
  }
  std::optional<NodegroupByIdIndex> nodegroup_by_id() const {
    return bind<NodegroupByIdIndex>(nodegroup_by_id_, nodegroups);
  }
  // Alias -> shared read-only copy of the node; null when not built. Made on
  // first call (which may throw std::bad_alloc; a later call tries again).
  const TextMap<NodeHandle>* nodes_by_alias_arc() const;

  // ---- lookups: never build indices; none/empty when an index is absent ----
  const StaticNode* get_node_by_alias(std::string_view alias) const;
  // The index first, then a scan of `nodes` for the first node with that alias.
  const StaticNode* find_node_by_alias(std::string_view alias) const;
  const StaticNodegroup* get_nodegroup_by_id(std::string_view nodegroup_id) const;
  std::vector<const StaticNode*> get_nodes_in_nodegroup(std::string_view nodegroup_id) const;
  // For callers of the graph model; the library's walks take the edge index
  // whole (edges_map), so only the tests call this.
  std::optional<ChildIdList> get_child_ids(std::string_view node_id) const;
  const StaticCard* find_card_by_nodegroup(std::string_view nodegroup_id) const;
  std::optional<std::string> get_model_class_name() const;
  // The root node under the graph model's accessor name, for callers of the
  // model; the library's own code reads `root`.
  const StaticNode& get_root() const { return root; }
  std::string_view graph_id() const { return graphid; }

  // ---- appends: each drops the indices its change can invalidate ----
  // A record handed over is moved once, into its list; any other is copied.
  void push_node(StaticNode&& node);
  void push_edge(StaticEdge&& edge);
  void push_nodegroup(StaticNodegroup&& nodegroup);
  void push_card(StaticCard&& card);
  void push_card_x_node_x_widget(StaticCardsXNodesXWidgets&& binding);
  void push_node(const StaticNode& node) { push_node(StaticNode(node)); }
  void push_edge(const StaticEdge& edge) { push_edge(StaticEdge(edge)); }
  void push_nodegroup(const StaticNodegroup& nodegroup) { push_nodegroup(StaticNodegroup(nodegroup)); }
  void push_card(const StaticCard& card) { push_card(StaticCard(card)); }
  void push_card_x_node_x_widget(const StaticCardsXNodesXWidgets& binding) {
    push_card_x_node_x_widget(StaticCardsXNodesXWidgets(binding));
  }

  // ---- copies ----
  // Every field as it stands, indices included. The alias handles are shared
  // with the source, made or still to be made: whichever graph asks first
  // makes them from its own nodes, so a copy that is to be changed in place
  // should drop or rebuild its indices before its first change (deep_clone
  // does).
  StaticGraph clone() const { return *this; }
  // A copy whose indices are freshly built from its own lists.
  StaticGraph deep_clone() const;

  // Stores a descriptor template under `descriptor_type` in the config of the
  // descriptor function binding, creating the binding when there is none. All
  // placeholders must name nodes of one nodegroup; on error the graph is
  // left unchanged.
  [[nodiscard]] json::Result<void> set_descriptor_template(std::string_view descriptor_type,
                                                           std::string_view string_template);

  // The node tree below the root as a JSON object keyed by alias.
  json::Value get_schema() const;

 private:
  template <class View, class Map, class T>
  static std::optional<View> bind(const std::optional<Map>& index, const std::vector<T>& list) {
    if (!index) return std::nullopt;
    return View(*index, list);
  }

  // Absent = not built. Positions refer to the lists as they stood at the
  // last build.
  std::optional<util::PositionMap<StaticNode, index_keys::NodeId>> node_by_id_;
  std::optional<util::PositionMap<StaticNode, index_keys::NodeAlias>> node_by_alias_;
  std::optional<util::GroupMap<StaticEdge, index_keys::EdgeDomain>> edges_map_;
  std::optional<util::GroupMap<StaticNode, index_keys::NodeNodegroup>> nodes_by_nodegroup_;
  std::optional<util::PositionMap<StaticNodegroup, index_keys::NodegroupId>> nodegroup_by_id_;
  // Null = not built; otherwise the handles, made on first use.
  std::shared_ptr<AliasArc> nodes_by_alias_arc_;
};

// The range node ids of the edges under their domain node id, in edge order
// (repeats kept). With `Text` = std::string the map owns its texts; with
// std::string_view it refers into `edges`, which must outlive it.
template <class Text>
std::unordered_map<Text, std::vector<Text>, TextHash, std::equal_to<>> child_ids_by_node(
    const std::vector<StaticEdge>& edges) {
  std::unordered_map<Text, std::vector<Text>, TextHash, std::equal_to<>> children;
  for (const StaticEdge& e : edges) {
    auto it = children.find(std::string_view(e.domainnode_id));
    if (it == children.end()) it = children.emplace(Text(e.domainnode_id), std::vector<Text>{}).first;
    it->second.emplace_back(e.rangenode_id);
  }
  return children;
}

// The envelope of a graph export; only read.
struct GraphWrapper {
  std::vector<StaticGraph> graph;

  static const json::RecordInfo& json_record();
};

}  // namespace brintel::graph
