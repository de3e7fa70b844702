/*
 * Brings the copies of a branch below a target node in line with the branch as given. The copies
 * are found by following edges from the target; if there are none, the request becomes a plain
 * apply_add_subgraph. Otherwise the aliases decide which copies are refreshed, which branch nodes
 * are added and, on request, which copies are removed. New nodes, edges and nodegroups are first
 * built in local vectors, and the error returns of this path all come before the first change to
 * the graph, an order that later edits must keep.
 */
#include "graph_mutator/update_subgraph.hpp"

#include <unordered_set>
#include <utility>
#include <vector>

#include "graph_mutator/record_table.hpp"

namespace brintel::graph_mutator {

using graph::StaticEdge;
using graph::StaticGraph;
using graph::StaticNode;
using graph::StaticNodegroup;

// The order of the fields is their position in the array form. The defaulted ones stand last, so
// that an array may end after ontology_property.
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
  // Stops cycles, and nodes reached over two edges, from being handled twice. The ids view the
  // graph's own text, which does not change during the search.
  std::unordered_set<std::string_view> visited;
  std::vector<const InlineText*> stack;
  // The search starts at the target's children, so the target itself needs no source publication.
  // A target without outgoing edges gives an empty result, not an error.
  if (auto* first = children(target_node_id)) stack = *first;
  while (!stack.empty()) {
    const InlineText& id = *stack.back();
    stack.pop_back();
    if (!visited.insert(id).second) continue;
    auto it = node_by_id.find(id);
    if (it == node_by_id.end()) continue;
    const StaticNode& n = *it->second;
    if (!n.sourcebranchpublication_id) continue;  // a host node: nothing below it is searched
    // One copy from another publication fails the whole search instead of being skipped: with P1
    // expected, a P2 node directly below the target or below a P1 copy ends it.
    if (*n.sourcebranchpublication_id != expected)
      return std::unexpected(
          MutationError::inconsistent_branch_publication(n.nodeid.str(), expected, std::optional<std::string>(n.sourcebranchpublication_id)));
    // A copy without an alias is recorded too, with an empty value, so it still counts as existing
    // and keeps the result from being empty.
    found.insert_or_assign(n.nodeid.str(), std::optional<std::string>(n.alias));
    if (auto* next = children(n.nodeid))
      for (const InlineText* r : *next)
        if (!visited.contains(*r)) stack.push_back(r);
  }
  return found;
}

namespace {

// The fields a copy takes over from its branch node on update.
void refresh_copy(StaticNode& copy, const StaticNode& from, const std::optional<std::string>& name_prefix) {
  // Edits made in the host graph to these fields are overwritten. The copy's id, alias, nodegroup
  // and source publication are left alone: edges refer to the id, and the next update finds and
  // matches the copy by its publication and alias.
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

}  // namespace

MutationResult apply_update_subgraph(StaticGraph& graph, UpdateSubgraphParams params) {
  auto placed = place_branch(graph, params.subgraph, params.target_node_id);
  if (!placed) return std::unexpected(std::move(placed.error()));
  const StaticGraph& branch = *params.subgraph;
  const std::string root_id(placed->root->nodeid);

  auto existing = find_branch_nodes_by_traversal(graph, placed->target_node_id, placed->publication_id);
  if (!existing) return std::unexpected(std::move(existing.error()));
  // remove_orphaned is not passed on, since without earlier copies nothing can be orphaned.
  // `branch` refers into params.subgraph, which is moved from here, so it must not be read on this
  // path.
  if (existing->empty()) {
    return apply_add_subgraph(graph, AddSubgraphParams{std::move(params.subgraph), std::move(params.target_node_id),
                                                       std::move(params.ontology_property),
                                                       std::move(params.alias_suffix), std::move(params.alias_prefix),
                                                       std::move(params.name_prefix)});
  }

  // Matching copies to branch nodes by (prefixed) alias.
  graph::TextMap<std::string> existing_by_alias;
  collect_reverse_map(*existing, existing_by_alias);
  TextSet branch_aliases;
  std::vector<const StaticNode*> branch_nodes;  // all but the root, in order
  // The root is left out because the target node stands in its place.
  for (const StaticNode& n : branch.nodes)
    if (n.nodeid != root_id) {
      branch_nodes.push_back(&n);
      if (n.alias) branch_aliases.insert(n.alias->str());
    }
  std::vector<std::pair<const StaticNode*, std::string>> to_update;
  std::vector<const StaticNode*> to_add;
  for (const StaticNode* n : branch_nodes) {
    // A branch node without an alias cannot be matched to a copy, so it is treated as one to add.
    if (n->alias) {
      auto it = existing_by_alias.find(prefixed_alias(*n->alias, params.alias_prefix));
      if (it != existing_by_alias.end()) {
        to_update.emplace_back(n, it->second);
        continue;
      }
    }
    to_add.push_back(n);
  }
  TextSet orphans;
  // Without a prefix, copies {id1: "name", id2: "old"} and a branch that only has the alias "name"
  // leave id2 as the orphan.
  if (params.remove_orphaned) {
    TextSet expected_aliases;
    if (params.alias_prefix)
      collect_prefixed(branch_aliases, *params.alias_prefix, expected_aliases);
    else
      expected_aliases = branch_aliases;
    collect_keys_without_known_value(*existing, expected_aliases, orphans);
  }

  // Positions of the copies to refresh (the first node of each id).
  graph::TextMap<std::size_t> position;
  // The positions stay right because the refreshes run before any node is pushed or removed. The
  // map also serves as the test for ids already taken.
  for (std::size_t i = 0; i < graph.nodes.size(); ++i) position.try_emplace(graph.nodes[i].nodeid.str(), i);

  std::vector<StaticNode> new_nodes;
  std::vector<StaticEdge> new_edges;
  std::vector<StaticNodegroup> new_nodegroups;
  if (!to_add.empty()) {
    auto target = position.find(placed->target_node_id);
    if (target == position.end()) return std::unexpected(MutationError::node_not_found(placed->target_node_id));
    TextSet existing_aliases;
    collect_aliases(graph.nodes, existing_aliases);
    IdRemapper remapper = IdRemapper::new_(graph.graphid, params.alias_suffix, placed->publication_id);
    assign_branch_aliases(to_add, params.alias_prefix, existing_aliases, remapper);
    TextSet added_nodegroups;
    // Aliases and ids are all entered in the remapper before the first copy is made, because
    // copying nodes and nodegroups works through it. The nodegroup of the branch's root is not
    // among those copied.
    for (const StaticNode* n : to_add) {
      remapper.remap_node(n->nodeid);
      if (n->nodegroup_id && *n->nodegroup_id != placed->root_nodegroup_id) added_nodegroups.insert(n->nodegroup_id->str());
    }
    for (const StaticNodegroup& ng : branch.nodegroups)
      if (added_nodegroups.contains(ng.nodegroupid)) remapper.remap_nodegroup(ng.nodegroupid);

    for (const StaticNode* n : to_add) {
      auto copy = copy_branch_node(*n, *placed, remapper, params.name_prefix, graph.graphid);
      if (!copy) return std::unexpected(std::move(copy.error()));
      // `position` covers the whole graph and not just the copies the search found, so an id held
      // by a renamed copy, or by one below a host node, is caught as well.
      if (position.contains(copy->nodeid))
        return std::unexpected(MutationError::invalid_subgraph(
            "Node " + n->nodeid + " cannot be added again: its earlier copy " + copy->nodeid +
            " is still in the graph but is not matched by alias"));
      // Every added node hangs directly under the target node.
      const StaticEdge* source = nullptr;
      // Only an edge straight from the branch's root lends its name, description and property. In
      // a branch root-A-B, A finds one but B does not, so B's new edge gets a property only from
      // params.ontology_property, which wins over the branch's own in either case.
      for (const StaticEdge& e : branch.edges)
        if (e.domainnode_id == root_id && e.rangenode_id == n->nodeid) {
          source = &e;
          break;
        }
      StaticEdge edge;
      edge.edgeid = remapper.graph_scoped_id("update-subgraph-edge-" + placed->target_node_id + "-" + copy->nodeid);
      edge.domainnode_id = placed->target_node_id;
      edge.rangenode_id = copy->nodeid;
      edge.graph_id = graph.graphid;
      if (source) {
        edge.name = source->name;
        edge.description = source->description;
      }
      if (!params.ontology_property.empty())
        edge.ontologyproperty = params.ontology_property;
      else if (source)
        edge.ontologyproperty = source->ontologyproperty;
      new_edges.push_back(std::move(edge));
      new_nodes.push_back(std::move(*copy));
    }
    std::unordered_set<std::string_view> held_nodegroups;
    for (const StaticNodegroup& ng : graph.nodegroups) held_nodegroups.insert(ng.nodegroupid);
    for (const StaticNodegroup& ng : branch.nodegroups) {
      if (!added_nodegroups.contains(ng.nodegroupid)) continue;
      auto copy = copy_branch_nodegroup(ng, *placed, remapper);
      if (!copy) return std::unexpected(std::move(copy.error()));
      if (held_nodegroups.contains(copy->nodegroupid))
        return std::unexpected(MutationError::invalid_subgraph(
            "Nodegroup " + ng.nodegroupid + " cannot be added again: its earlier copy " + copy->nodegroupid +
            " is still in the graph"));
      new_nodegroups.push_back(std::move(*copy));
    }
  }

  // Nothing below fails.
  if (!to_update.empty()) {
    // Runs in branch order: if two branch nodes share an alias, both lead to the same copy and the
    // later one's fields remain.
    for (const auto& [from, id] : to_update) {
      auto at = position.find(id);
      if (at != position.end()) refresh_copy(graph.nodes[at->second], *from, params.name_prefix);
    }
    graph.invalidate_indices();  // the alias index holds copies of the nodes
  }
  // Both vectors were filled in step, so index i holds a node and the edge that leads to it.
  for (std::size_t i = 0; i < new_nodes.size(); ++i) {
    graph.push_node(std::move(new_nodes[i]));
    graph.push_edge(std::move(new_edges[i]));
  }
  for (StaticNodegroup& ng : new_nodegroups) graph.push_nodegroup(std::move(ng));
  // Orphans were chosen among the copies found at the start, and the id of each added node was
  // checked to be new, so no node added above is removed here.
  if (!orphans.empty()) {
    remove_listed_nodes(graph, orphans);
    remove_edges_touching(graph, orphans);
    remove_bindings_of_listed_nodes(graph, orphans);
  }
  return {};
}

}  // namespace brintel::graph_mutator
