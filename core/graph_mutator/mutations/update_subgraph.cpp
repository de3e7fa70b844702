#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "graph_mutator/mutations/subgraph.hpp"
#include "json/record_macros.hpp"
#include "util/text_map.hpp"

namespace brintel::graph_mutator {

using graph::StaticEdge;
using graph::StaticGraph;
using graph::StaticNode;
using graph::StaticNodegroup;

BRINTEL_RECORD(UpdateSubgraphParams, BRINTEL_FIELD(subgraph), BRINTEL_FIELD(target_node_id),
               BRINTEL_FIELD(ontology_property), BRINTEL_DEFAULTED(alias_suffix), BRINTEL_DEFAULTED(remove_orphaned),
               BRINTEL_DEFAULTED(alias_prefix), BRINTEL_DEFAULTED(name_prefix))

std::expected<OptionalValueMap, MutationError> find_branch_nodes_by_traversal(const StaticGraph& graph,
                                                                              const std::string& target_node_id,
                                                                              const std::string& expected) {
  // Lookups built once: the first node of each id, the ranges of each domain.
  graph::TextMap<const StaticNode*> node_by_id;
  for (const StaticNode& n : graph.nodes) node_by_id.try_emplace(n.nodeid.str(), &n);
  graph::TextMap<std::vector<const InlineText*>> ranges;
  for (const StaticEdge& e : graph.edges) ranges[e.domainnode_id.str()].push_back(&e.rangenode_id);
  auto children = [&](std::string_view id) -> const std::vector<const InlineText*>* {
    auto it = ranges.find(id);
    return it == ranges.end() ? nullptr : &it->second;
  };

  OptionalValueMap found;
  util::ViewSet visited;
  std::vector<const InlineText*> stack;
  if (auto* first = children(target_node_id)) stack = *first;
  while (!stack.empty()) {
    const InlineText& id = *stack.back();
    stack.pop_back();
    if (!visited.insert(id).second) continue;
    auto it = node_by_id.find(id);
    if (it == node_by_id.end()) continue;
    const StaticNode& n = *it->second;
    if (!n.sourcebranchpublication_id) continue;  // a host node: nothing below it is searched
    if (*n.sourcebranchpublication_id != expected)
      return std::unexpected(MutationError::inconsistent_branch_publication(
          n.nodeid.str(), expected, std::optional<std::string>(n.sourcebranchpublication_id)));
    found.insert_or_assign(n.nodeid.str(), std::optional<std::string>(n.alias));
    if (auto* next = children(n.nodeid))
      for (const InlineText* r : *next)
        if (!visited.contains(*r)) stack.push_back(r);
  }
  return found;
}

namespace {

// What the update does with each branch node, worked out by alias before
// anything is built: copies to refresh (branch node, copy's id), branch nodes
// to add (branch order), and the copies to remove.
struct UpdatePlan {
  std::vector<std::pair<const StaticNode*, std::string>> to_update;
  std::vector<const StaticNode*> to_add;
  TextSet orphans;
};

// A branch node (the root excepted) whose prefixed alias names a copy is
// refreshed; any other (no alias, or no match) is added. With
// `remove_orphaned`, a copy is an orphan when its alias is none or not a
// branch alias (prefixed as the branch nodes' are).
UpdatePlan match_copies(const StaticGraph& branch, const BranchPlacement& at, const OptionalValueMap& copies,
                        const UpdateSubgraphParams& params) {
  graph::TextMap<std::string> copy_by_alias;
  collect_reverse_map(copies, copy_by_alias);
  UpdatePlan plan;
  TextSet branch_aliases;
  for (const StaticNode& n : branch.nodes) {
    if (n.nodeid == at.root->nodeid) continue;
    if (n.alias) {
      branch_aliases.insert(n.alias->str());
      auto it = copy_by_alias.find(prefixed_alias(*n.alias, params.alias_prefix));
      if (it != copy_by_alias.end()) {
        plan.to_update.emplace_back(&n, it->second);
        continue;
      }
    }
    plan.to_add.push_back(&n);
  }
  if (params.remove_orphaned) {
    TextSet expected_aliases;
    if (params.alias_prefix)
      collect_prefixed(branch_aliases, *params.alias_prefix, expected_aliases);
    else
      expected_aliases = std::move(branch_aliases);
    collect_keys_without_known_value(copies, expected_aliases, plan.orphans);
  }
  return plan;
}

// The records of the nodes to add, each hung directly under the target node
// by an edge of its own, and of the nodegroups they bring.
struct Additions {
  std::vector<StaticNode> nodes;
  std::vector<StaticEdge> edges;  // one per node, in the same order
  std::vector<StaticNodegroup> nodegroups;
};

// The first branch edge from the root to `node_id`, or null.
const StaticEdge* edge_from_root(const StaticGraph& branch, const BranchPlacement& at, std::string_view node_id) {
  for (const StaticEdge& e : branch.edges)
    if (e.domainnode_id == at.root->nodeid && e.rangenode_id == node_id) return &e;
  return nullptr;
}

// Enters the nodegroups that the nodes to add bring with them (any but the
// root's) and returns their old ids in branch order, the order of their copies.
std::vector<std::string_view> remap_brought_nodegroups(const StaticGraph& branch, const BranchPlacement& at,
                                                       const std::vector<const StaticNode*>& to_add,
                                                       IdRemapper& remapper) {
  TextSet brought;
  for (const StaticNode* n : to_add)
    if (n->nodegroup_id && *n->nodegroup_id != at.root_nodegroup_id) brought.insert(n->nodegroup_id->str());
  std::vector<std::string_view> old_ids;
  for (const StaticNodegroup& ng : branch.nodegroups)
    if (brought.contains(ng.nodegroupid)) {
      remapper.remap_nodegroup(ng.nodegroupid);
      old_ids.push_back(ng.nodegroupid);
    }
  return old_ids;
}

// Builds the additions and applies the id-collision rule to them: a node
// added again under the id its earlier copy still holds (its alias changed,
// it has none, or its copy's alias was made unique), or a nodegroup the
// earlier graft already copied, is refused.
[[nodiscard]] std::expected<Additions, MutationError> build_additions(const StaticGraph& graph,
                                                                      const StaticGraph& branch,
                                                                      const BranchPlacement& at,
                                                                      const std::vector<const StaticNode*>& to_add,
                                                                      const UpdateSubgraphParams& params) {
  Additions out;
  if (to_add.empty()) return out;
  const auto is_target = [&](const StaticNode& n) { return n.nodeid == at.target_node_id; };
  if (std::ranges::none_of(graph.nodes, is_target))
    return std::unexpected(MutationError::node_not_found(at.target_node_id));
  IdRemapper remapper = remap_copied_nodes(graph, at, params.alias_suffix, params.alias_prefix, to_add);
  const std::vector<std::string_view> added_nodegroups = remap_brought_nodegroups(branch, at, to_add, remapper);

  auto nodes = copy_branch_nodes(to_add, at, remapper, params.name_prefix, graph.graphid);
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  out.nodes = std::move(*nodes);
  if (auto i = first_held_id(out.nodes, graph.nodes))
    return std::unexpected(
        MutationError::invalid_subgraph("Node " + to_add[*i]->nodeid + " cannot be added again: its earlier copy " +
                                        out.nodes[*i].nodeid + " is still in the graph but is not matched by alias"));
  out.nodegroups = copy_mapped_nodegroups(branch, at, remapper);
  if (auto i = first_held_id(out.nodegroups, graph.nodegroups))
    return std::unexpected(MutationError::invalid_subgraph("Nodegroup " + std::string(added_nodegroups[*i]) +
                                                           " cannot be added again: its earlier copy " +
                                                           out.nodegroups[*i].nodegroupid + " is still in the graph"));
  for (std::size_t i = 0; i < to_add.size(); ++i) {
    const std::string id(out.nodes[i].nodeid);
    std::string edge_id = remapper.graph_scoped_id("update-subgraph-edge-" + at.target_node_id + "-" + id);
    out.edges.push_back(edge_under_target(std::move(edge_id), at, id, graph.graphid,
                                          edge_from_root(branch, at, to_add[i]->nodeid), params.ontology_property));
  }
  return out;
}

// The fields a copy takes over from its branch node on update.
void refresh_copy(StaticNode& copy, const StaticNode& from, const std::optional<std::string>& name_prefix) {
  copy.name = prefixed_name(from.name, name_prefix);
  copy.datatype = from.datatype;
  copy.ontologyclass = from.ontologyclass;
  copy.config = from.config;
  copy.description = from.description;
  copy.isrequired = from.isrequired;
  copy.issearchable = from.issearchable;
  copy.exportable = from.exportable;
  copy.sortorder = from.sortorder;
  copy.is_collector = from.is_collector;
  copy.is_immutable = from.is_immutable;
}

// Refreshes the first node of each paired id; drops the lookup indices, as
// the alias index holds copies of the nodes.
void refresh_copies(StaticGraph& graph, const std::vector<std::pair<const StaticNode*, std::string>>& to_update,
                    const std::optional<std::string>& name_prefix) {
  if (to_update.empty()) return;
  graph::TextMap<std::size_t> position;
  for (std::size_t i = 0; i < graph.nodes.size(); ++i) position.try_emplace(graph.nodes[i].nodeid.str(), i);
  for (const auto& [from, id] : to_update) {
    auto at = position.find(id);
    if (at != position.end()) refresh_copy(graph.nodes[at->second], *from, name_prefix);
  }
  graph.invalidate_indices();
}

}  // namespace

MutationResult apply_update_subgraph(StaticGraph& graph, UpdateSubgraphParams params) {
  auto placed = place_branch(graph, params.subgraph, params.target_node_id);
  if (!placed) return std::unexpected(std::move(placed.error()));
  const StaticGraph& branch = *params.subgraph;
  const BranchPlacement& at = *placed;

  auto copies = find_branch_nodes_by_traversal(graph, at.target_node_id, at.publication_id);
  if (!copies) return std::unexpected(std::move(copies.error()));
  if (copies->empty()) {
    return apply_add_subgraph(graph,
                              AddSubgraphParams{std::move(params.subgraph), std::move(params.target_node_id),
                                                std::move(params.ontology_property), std::move(params.alias_suffix),
                                                std::move(params.alias_prefix), std::move(params.name_prefix)});
  }

  const UpdatePlan plan = match_copies(branch, at, *copies, params);
  auto additions = build_additions(graph, branch, at, plan.to_add, params);
  if (!additions) return std::unexpected(std::move(additions.error()));

  // Nothing below fails.
  refresh_copies(graph, plan.to_update, params.name_prefix);
  for (std::size_t i = 0; i < additions->nodes.size(); ++i) {
    graph.push_node(std::move(additions->nodes[i]));
    graph.push_edge(std::move(additions->edges[i]));
  }
  for (StaticNodegroup& ng : additions->nodegroups) graph.push_nodegroup(std::move(ng));
  if (!plan.orphans.empty()) {
    remove_listed_nodes(graph, plan.orphans);
    remove_edges_touching(graph, plan.orphans);
    remove_bindings_of_listed_nodes(graph, plan.orphans);
  }
  return {};
}

MutationResult apply(WorkingGraph& working, UpdateSubgraphParams params, const MutationContext&) {
  MutationResult r = apply_update_subgraph(working.graph(), std::move(params));
  working.invalidate();
  return r;
}

}  // namespace brintel::graph_mutator
