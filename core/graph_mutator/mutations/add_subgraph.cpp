/*
 * Grafts a copy of a branch graph under a node of another graph. The work runs in strict stages:
 * place the branch, enter new ids in an IdRemapper, build all copies into a GraftRecords, compare
 * their ids with those in the graph, and append. The ids come first because the records refer to
 * one another, and a reference without a mapping ends the graft with an error. The branch's root
 * is not copied; the target node takes its place, so the root's edges, cards and bindings get
 * special treatment in each stage.
 */
#include <utility>
#include <vector>

#include "graph_mutator/branch_filters.hpp"
#include "graph_mutator/mutations/subgraph.hpp"
#include "json/record_macros.hpp"

namespace brintel::graph_mutator {

using graph::StaticCard;
using graph::StaticCardsXNodesXWidgets;
using graph::StaticEdge;
using graph::StaticGraph;
using graph::StaticNode;
using graph::StaticNodegroup;

// The last three fields may be left off the array form, so a branch, a target node id and an
// ontology property are enough there.
BRINTEL_RECORD(AddSubgraphParams, BRINTEL_FIELD(subgraph), BRINTEL_FIELD(target_node_id),
               BRINTEL_FIELD(ontology_property), BRINTEL_DEFAULTED(alias_suffix), BRINTEL_DEFAULTED(alias_prefix),
               BRINTEL_DEFAULTED(name_prefix))

namespace {

// Gives the copy steps one wording for a missing mapping: not_mapped("Edge", "e1") yields "Edge e1
// not mapped". The id is the one in the branch, not a new one, so it can be found in the request.
MutationError not_mapped(std::string_view what, std::string_view id) {
  std::string m(what);
  m += ' ';
  m += id;
  m += " not mapped";
  return MutationError::invalid_subgraph(std::move(m));
}

// The records of one graft, built in full before any is appended.
struct GraftRecords {
  std::vector<StaticNode> nodes;
  std::vector<StaticNodegroup> nodegroups;
  // Holds connecting edges and inner edges mixed, in the order of the branch's edge list.
  std::vector<StaticEdge> edges;
  std::vector<StaticCard> cards;
  std::vector<StaticCardsXNodesXWidgets> bindings;
};

// Every branch node but the root, in branch order.
std::vector<const StaticNode*> nodes_below_root(const StaticGraph& branch, const BranchPlacement& at) {
  // These pointers borrow from branch.nodes, so the branch must stay alive and its node list
  // unchanged while they are in use.
  std::vector<const StaticNode*> nodes;
  nodes.reserve(branch.nodes.size());
  for (const StaticNode& n : branch.nodes)
    if (n.nodeid != at.root->nodeid) nodes.push_back(&n);
  return nodes;
}

// Enters the new ids of every other record the graft copies, before any is
// built: the nodegroups but the root's, the edges but those from the root
// (they become connecting edges with ids of their own), the cards, and the
// bindings but the root's.
void remap_branch_records(const StaticGraph& branch, const BranchPlacement& at, IdRemapper& remapper) {
  const InlineText& root_id = at.root->nodeid;
  // The root's nodegroup stays without a new id, which is why copy_cards has to test for it before
  // it looks up a mapping.
  for (const StaticNodegroup& ng : branch.nodegroups)
    if (ng.nodegroupid != at.root_nodegroup_id) remapper.remap_nodegroup(ng.nodegroupid);
  // This test must stay the counterpart of the one in copy_edges: an edge skipped here has no
  // entry in edge_map, and copy_edges would report it as not mapped if it looked there.
  for (const StaticEdge& e : branch.edges)
    if (e.domainnode_id != root_id) remapper.remap_edge(e.edgeid);
  // Cards of the root's nodegroup are included, since they are copied as well and only change
  // their nodegroup.
  if (branch.cards)
    for (const StaticCard& c : *branch.cards) remapper.remap_card(c.cardid);
  // Skips the same bindings as copy_bindings does; the two conditions have to change together.
  if (branch.cards_x_nodes_x_widgets)
    for (const StaticCardsXNodesXWidgets& b : *branch.cards_x_nodes_x_widgets)
      if (b.node_id != root_id) remapper.remap_cxnxw(b.id);
}

// The branch's edges in the target: an edge from the root hangs the root's
// child under the target node; any other joins the copies of its two ends.
[[nodiscard]] std::expected<std::vector<StaticEdge>, MutationError> copy_edges(const StaticGraph& branch,
                                                                               const BranchPlacement& at,
                                                                               const IdRemapper& remapper,
                                                                               const std::string& graph_id,
                                                                               const std::string& ontology_property) {
  std::vector<StaticEdge> copies;
  // One branch edge gives at most one copy, so the list does not reallocate while it is filled.
  copies.reserve(branch.edges.size());
  for (const StaticEdge& e : branch.edges) {
    if (e.domainnode_id == at.root->nodeid) {
      const std::string* child = remapper.get_node(e.rangenode_id);
      if (!child) return std::unexpected(not_mapped("Child node", e.rangenode_id));
      // The id is formed from the target node, the child's new id and the suffix. With target
      // "t1", child copy "c9" and suffix "x" the text is "subgraph-connect-t1-c9-x", so a
      // different suffix gives a different text for the same pair of nodes.
      std::string id =
          remapper.graph_scoped_id("subgraph-connect-" + at.target_node_id + "-" + *child + "-" + remapper.suffix);
      copies.push_back(edge_under_target(std::move(id), at, *child, graph_id, &e, ontology_property));
      continue;
    }
    auto id = remapper.edge_map.find(e.edgeid);
    if (id == remapper.edge_map.end()) return std::unexpected(not_mapped("Edge", e.edgeid));
    const std::string* domain = remapper.get_node(e.domainnode_id);
    if (!domain) return std::unexpected(not_mapped("Domain node", e.domainnode_id));
    const std::string* range = remapper.get_node(e.rangenode_id);
    if (!range) return std::unexpected(not_mapped("Range node", e.rangenode_id));
    // The element is added only after all three lookups have succeeded. Unlike cards and bindings,
    // an edge is built field by field, so a member added to StaticEdge is not carried over until
    // it is assigned here.
    StaticEdge& copy = copies.emplace_back();
    copy.edgeid = id->second;
    copy.domainnode_id = *domain;
    copy.rangenode_id = *range;
    copy.graph_id = graph_id;
    copy.name = e.name;
    copy.ontologyproperty = e.ontologyproperty;
    copy.description = e.description;
  }
  return copies;
}

// The branch's cards with their constraints; a card of the root nodegroup
// moves to the target's nodegroup (the target node's id when it has none).
[[nodiscard]] std::expected<std::vector<StaticCard>, MutationError> copy_cards(const StaticGraph& branch,
                                                                               const BranchPlacement& at,
                                                                               IdRemapper& remapper,
                                                                               const std::string& graph_id) {
  std::vector<StaticCard> copies;
  // A branch without a card list gives an empty result, not an error.
  if (!branch.cards) return copies;
  for (const StaticCard& c : *branch.cards) {
    const std::string* id = remapper.get_card(c.cardid);
    if (!id) return std::unexpected(not_mapped("Card", c.cardid));
    // Starts from the whole record, so fields not overwritten below keep the branch's values.
    StaticCard copy = c;
    copy.cardid = *id;
    // Has to come before the mapping lookup: the root's nodegroup was given no new id, and its
    // cards would otherwise end in the "Card nodegroup" error.
    if (c.nodegroup_id == at.root_nodegroup_id) {
      copy.nodegroup_id = at.target_nodegroup_id.value_or(at.target_node_id);
    } else if (const std::string* ng = remapper.get_nodegroup(c.nodegroup_id)) {
      copy.nodegroup_id = *ng;
    } else {
      return std::unexpected(not_mapped("Card nodegroup", c.nodegroup_id));
    }
    // Needs the new card id, so copy.cardid must be set by now. The remapper is passed as mutable,
    // and the pointers obtained from it above have already been read.
    copy.constraints = remap_card_constraints(c.constraints, remapper, copy.cardid);
    copy.graph_id = graph_id;
    // An unset order becomes an explicit 0 in the copy.
    copy.sortorder = c.sortorder.value_or(0);
    // This id is not translated through the remapper, so the copy drops it.
    copy.source_identifier_id.reset();
    copies.push_back(std::move(copy));
  }
  return copies;
}

// The branch's card-node-widget bindings but the root's.
[[nodiscard]] std::expected<std::vector<StaticCardsXNodesXWidgets>, MutationError> copy_bindings(
    const StaticGraph& branch, const BranchPlacement& at, const IdRemapper& remapper) {
  std::vector<StaticCardsXNodesXWidgets> copies;
  if (!branch.cards_x_nodes_x_widgets) return copies;
  for (const StaticCardsXNodesXWidgets& b : *branch.cards_x_nodes_x_widgets) {
    // Must precede the lookup, because the root's bindings were given no new id and would be
    // reported as not mapped.
    if (b.node_id == at.root->nodeid) continue;
    auto id = remapper.cxnxw_map.find(b.id);
    if (id == remapper.cxnxw_map.end()) return std::unexpected(not_mapped("CXNXW", b.id));
    // Each card in the branch's list has been entered, so this catches a binding that names a card
    // outside that list.
    const std::string* card = remapper.get_card(b.card_id);
    if (!card) return std::unexpected(not_mapped("CXNXW card", b.card_id));
    const std::string* node = remapper.get_node(b.node_id);
    if (!node) return std::unexpected(not_mapped("CXNXW node", b.node_id));
    StaticCardsXNodesXWidgets copy = b;
    copy.id = id->second;
    copy.card_id = *card;
    copy.node_id = *node;
    copy.sortorder = b.sortorder.value_or(0);
    copy.source_identifier_id.reset();
    copies.push_back(std::move(copy));
  }
  return copies;
}

// Every record of the graft, built in branch order.
[[nodiscard]] std::expected<GraftRecords, MutationError> copy_branch(const StaticGraph& graph,
                                                                     const StaticGraph& branch,
                                                                     const BranchPlacement& at, IdRemapper& remapper,
                                                                     const std::vector<const StaticNode*>& nodes,
                                                                     const AddSubgraphParams& params) {
  // Collects the parts in a local result; the first failing step returns its error and everything
  // built so far is discarded, with the graph only read.
  GraftRecords out;
  auto node_copies = copy_branch_nodes(nodes, at, remapper, params.name_prefix, graph.graphid);
  if (!node_copies) return std::unexpected(std::move(node_copies.error()));
  out.nodes = std::move(*node_copies);
  // Returns a plain list, so there is no error to pass on, unlike in the steps around it.
  out.nodegroups = copy_mapped_nodegroups(branch, at, remapper);
  auto edges = copy_edges(branch, at, remapper, graph.graphid, params.ontology_property);
  if (!edges) return std::unexpected(std::move(edges.error()));
  out.edges = std::move(*edges);
  auto cards = copy_cards(branch, at, remapper, graph.graphid);
  if (!cards) return std::unexpected(std::move(cards.error()));
  out.cards = std::move(*cards);
  auto bindings = copy_bindings(branch, at, remapper);
  if (!bindings) return std::unexpected(std::move(bindings.error()));
  out.bindings = std::move(*bindings);
  return out;
}

// The id-collision rule in the graft's words.
template <class Record>
[[nodiscard]] std::optional<MutationError> refuse_held(std::string_view kind, const std::vector<Record>& copies,
                                                       const std::vector<Record>& held) {
  // The index refers to copies, so the message names the id the graft was about to add.
  const std::optional<std::size_t> i = first_held_id(copies, held);
  if (!i) return std::nullopt;
  return MutationError::invalid_subgraph(std::string(kind) + " " + std::string(record_id(copies[*i])) +
                                         " is already in the graph: the branch was grafted here before with the "
                                         "same alias_suffix");
}

// Reports only the first collision, checking nodes first and bindings last. A card or binding list
// the graph does not have holds no ids, so there is nothing to compare.
[[nodiscard]] std::optional<MutationError> check_new_ids(const StaticGraph& graph, const GraftRecords& r) {
  if (auto e = refuse_held("Node", r.nodes, graph.nodes)) return e;
  if (auto e = refuse_held("Nodegroup", r.nodegroups, graph.nodegroups)) return e;
  if (auto e = refuse_held("Edge", r.edges, graph.edges)) return e;
  if (graph.cards)
    if (auto e = refuse_held("Card", r.cards, *graph.cards)) return e;
  if (graph.cards_x_nodes_x_widgets)
    if (auto e = refuse_held("CXNXW", r.bindings, *graph.cards_x_nodes_x_widgets)) return e;
  return std::nullopt;
}

// Takes the records by value and moves them into the graph. It has no way to report an error, so
// every check that can refuse the graft must run before it.
void append(StaticGraph& graph, GraftRecords records) {
  for (StaticNode& n : records.nodes) graph.push_node(std::move(n));
  for (StaticNodegroup& ng : records.nodegroups) graph.push_nodegroup(std::move(ng));
  for (StaticEdge& e : records.edges) graph.push_edge(std::move(e));
  // Lists are created only when the branch has them, as the appends would.
  for (StaticCard& c : records.cards) graph.push_card(std::move(c));
  for (StaticCardsXNodesXWidgets& b : records.bindings) graph.push_card_x_node_x_widget(std::move(b));
}

}  // namespace

// Owns params for the whole call, which matters because branch refers to the subgraph it holds and
// nodes points into that branch. Every error return after placement comes before append, so a
// failed build or id check adds no records.
MutationResult apply_add_subgraph(StaticGraph& graph, AddSubgraphParams params) {
  auto placed = place_branch(graph, params.subgraph, params.target_node_id);
  if (!placed) return std::unexpected(std::move(placed.error()));
  const StaticGraph& branch = *params.subgraph;
  const BranchPlacement& at = *placed;

  const std::vector<const StaticNode*> nodes = nodes_below_root(branch, at);
  // Nodes are entered first, and the same remapper is then extended with the other records;
  // copy_branch needs both steps done.
  IdRemapper remapper = remap_copied_nodes(graph, at, params.alias_suffix, params.alias_prefix, nodes);
  remap_branch_records(branch, at, remapper);
  auto records = copy_branch(graph, branch, at, remapper, nodes, params);
  if (!records) return std::unexpected(std::move(records.error()));
  if (auto taken = check_new_ids(graph, *records)) return std::unexpected(std::move(*taken));
  append(graph, std::move(*records));
  return {};
}

// The graft writes to the underlying StaticGraph and not through the WorkingGraph's own push
// methods, so the working graph is invalidated afterwards. This happens on failure too, before the
// result is returned.
MutationResult apply(WorkingGraph& working, AddSubgraphParams params, const MutationContext&) {
  MutationResult r = apply_add_subgraph(working.graph(), std::move(params));
  working.invalidate();
  return r;
}

}  // namespace brintel::graph_mutator
