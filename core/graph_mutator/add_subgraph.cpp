/*
 * Grafts a copy of a published branch graph under one node of another graph. The target and the
 * branch's root are resolved first, then new aliases and ids are put into an IdRemapper, and only
 * then are the records copied, because the copies find each other's new ids through it. The
 * branch's root is not copied: the target node stands in for it, so references to the root's
 * nodegroup go to the target's nodegroup, and edges leaving the root start at the target. Copies
 * gather in a GraftRecords and are checked against the ids the graph holds before any is appended,
 * so an error returned on the way leaves the graph as it was.
 */
#include "graph_mutator/add_subgraph.hpp"

#include <unordered_set>

#include "graph_mutator/branch_filters.hpp"
#include "graph_mutator/identifiers.hpp"
#include "graph_mutator/record_table.hpp"

namespace brintel::graph_mutator {

using graph::StaticCard;
using graph::StaticCardsXNodesXWidgets;
using graph::StaticEdge;
using graph::StaticGraph;
using graph::StaticNode;
using graph::StaticNodegroup;

BRINTEL_RECORD(AddSubgraphParams, BRINTEL_FIELD(subgraph), BRINTEL_FIELD(target_node_id),
               BRINTEL_FIELD(ontology_property), BRINTEL_DEFAULTED(alias_suffix), BRINTEL_DEFAULTED(alias_prefix),
               BRINTEL_DEFAULTED(name_prefix))

namespace {

// The text under "publicationid" in the branch's publication, or the error
// that the branch is not published.
std::expected<std::string, MutationError> branch_publication_id(const StaticGraph& branch) {
  // No publication, no such key and a value that is not a string all fall through to the same
  // error.
  if (branch.publication)
    if (const json::Value* id = branch.publication->get("publicationid"))
      if (const std::string* s = id->as_string()) return *s;
  return std::unexpected(MutationError::invalid_subgraph(
      "Subgraph '" + branch.graphid +
      "' has no publication.publicationid \xE2\x80\x94 the branch must be published before it can be added as a "
      "subgraph"));
}

}  // namespace

// Resolves the target node and the branch's root, checking in order that a branch is given, that
// it is published and that the target exists; the first failure is returned. The result's `root`
// points into the branch, so the branch must outlive the placement.
std::expected<BranchPlacement, MutationError> place_branch(const StaticGraph& graph, const BranchGraph& subgraph,
                                                           std::string_view target) {
  if (!subgraph) return std::unexpected(MutationError::invalid_subgraph("no branch graph given"));
  const StaticGraph& branch = *subgraph;
  auto publication_id = branch_publication_id(branch);
  if (!publication_id) return std::unexpected(std::move(publication_id.error()));
  // An alias match wins: the target is tried as a node id only when no node has it as its alias.
  const StaticNode* t = graph.find_node_by_alias(target);
  if (!t)
    for (const StaticNode& n : graph.nodes)
      if (n.nodeid == target) {
        t = &n;
        break;
      }
  if (!t) return std::unexpected(MutationError::node_not_found(std::string(target)));
  BranchPlacement at;
  at.publication_id = std::move(*publication_id);
  at.target_node_id = t->nodeid;
  at.target_nodegroup_id = t->nodegroup_id;
  // The first node flagged as top node replaces this default, so `root` is never null, even for a
  // branch whose node list flags none.
  at.root = &branch.root;
  for (const StaticNode& n : branch.nodes)
    if (n.istopnode) {
      at.root = &n;
      break;
    }
  // A root without a nodegroup is taken to head one under its own node id, so records naming that
  // id still count as the root's.
  at.root_nodegroup_id = at.root->nodegroup_id ? *at.root->nodegroup_id : at.root->nodeid;
  return at;
}

// Gives the new id for a branch nodegroup. The root's nodegroup is tested first because
// apply_add_subgraph registers no mapping for it. An empty result means either that the target has
// no nodegroup or that the id was never mapped; the caller cannot tell which.
std::optional<std::string> map_nodegroup_ref(std::string_view nodegroup_id, const BranchPlacement& at,
                                             const IdRemapper& remapper) {
  if (nodegroup_id == at.root_nodegroup_id) return at.target_nodegroup_id;
  if (const std::string* mapped = remapper.get_nodegroup(nodegroup_id)) return *mapped;
  return std::nullopt;
}

// Joined by a space: prefix "Site" and name "Address" give "Site Address"; with no prefix the name
// is unchanged.
std::string prefixed_name(std::string_view name, const std::optional<std::string>& name_prefix) {
  return name_prefix ? *name_prefix + " " + std::string(name) : std::string(name);
}

// Joined by an underscore: prefix "site" and alias "address" give "site_address".
std::string prefixed_alias(std::string_view alias, const std::optional<std::string>& alias_prefix) {
  return alias_prefix ? *alias_prefix + "_" + std::string(alias) : std::string(alias);
}

// Goes through the nodes in order and adds each chosen alias to `existing`, so later nodes are
// weighed against earlier ones as well as against the graph's own aliases. Nodes without an alias
// are passed over, and an alias that comes out unchanged is not registered. Must run before
// copy_branch_node, which looks the aliases up.
void assign_branch_aliases(const std::vector<const StaticNode*>& nodes, const std::optional<std::string>& alias_prefix,
                           TextSet& existing, IdRemapper& remapper) {
  for (const StaticNode* n : nodes) {
    if (!n->alias) continue;
    std::string unique = make_name_unique(prefixed_alias(*n->alias, alias_prefix), existing);
    if (unique != *n->alias) remapper.register_alias(n->alias->str(), unique);
    existing.insert(std::move(unique));
  }
}

// Copies the whole node, then overwrites what ties it to the branch, so fields not named here
// carry over as they are. The remapper must already hold the node's id and alias; a missing id is
// an error.
std::expected<StaticNode, MutationError> copy_branch_node(const StaticNode& node, const BranchPlacement& at,
                                                          const IdRemapper& remapper,
                                                          const std::optional<std::string>& name_prefix,
                                                          const std::string& graph_id) {
  const std::string* new_id = remapper.get_node(node.nodeid);
  if (!new_id) return std::unexpected(MutationError::invalid_subgraph("Node " + node.nodeid + " not mapped"));
  StaticNode copy = node;
  copy.nodeid = *new_id;
  copy.name = prefixed_name(node.name, name_prefix);
  copy.alias = remapper.get_alias(node.alias);
  // A reference that map_nodegroup_ref cannot resolve clears the field instead of failing the
  // graft.
  if (node.nodegroup_id) copy.nodegroup_id = map_nodegroup_ref(*node.nodegroup_id, at, remapper);
  copy.graph_id = graph_id;
  // The copy hangs below the target, so it must not claim to be a top node of the receiving graph.
  copy.istopnode = false;
  copy.sourcebranchpublication_id = remapper.branch_publication_id;
  return copy;
}

// Unlike copy_branch_node, this starts from a blank record: a field is carried over only if it is
// assigned here, so one added to StaticNodegroup needs its own line.
std::expected<StaticNodegroup, MutationError> copy_branch_nodegroup(const StaticNodegroup& nodegroup,
                                                                    const BranchPlacement& at,
                                                                    const IdRemapper& remapper) {
  const std::string* new_id = remapper.get_nodegroup(nodegroup.nodegroupid);
  if (!new_id)
    return std::unexpected(MutationError::invalid_subgraph("Nodegroup " + nodegroup.nodegroupid + " not mapped"));
  StaticNodegroup copy;
  copy.nodegroupid = *new_id;
  copy.cardinality = nodegroup.cardinality;
  copy.legacygroupid = nodegroup.legacygroupid;
  if (nodegroup.parentnodegroup_id) copy.parentnodegroup_id = map_nodegroup_ref(*nodegroup.parentnodegroup_id, at, remapper);
  // A grouping node without a mapping, such as the branch's root, leaves the field as the blank
  // record has it.
  if (nodegroup.grouping_node_id)
    if (const std::string* g = remapper.get_node(*nodegroup.grouping_node_id)) copy.grouping_node_id = *g;
  return copy;
}

namespace {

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
  std::vector<StaticEdge> edges;
  std::vector<StaticCard> cards;
  std::vector<StaticCardsXNodesXWidgets> bindings;
};

// A copy whose id the graph already holds: an earlier graft of this branch
// with the same suffix. Appending it again would leave two records with one id.
template <class Record, class Existing, class IdOf>
std::optional<MutationError> taken_id(std::string_view kind, const std::vector<Record>& copies,
                                      const Existing& existing, IdOf id_of) {
  // The views point into the graph's own records, so those must not change while the set is in
  // use.
  std::unordered_set<std::string_view> held;
  for (const auto& r : existing) held.insert(id_of(r));
  for (const Record& c : copies)
    if (held.contains(id_of(c)))
      return MutationError::invalid_subgraph(std::string(kind) + " " + std::string(id_of(c)) +
                                             " is already in the graph: the branch was grafted here before "
                                             "with the same alias_suffix");
  return std::nullopt;
}

// Compares each kind of copy with the graph's records of that kind and returns the first clash.
// The card and binding lists are optional in the graph; an absent list holds no ids to clash with.
std::optional<MutationError> check_new_ids(const StaticGraph& graph, const GraftRecords& r) {
  auto node_id = [](const StaticNode& n) -> std::string_view { return n.nodeid; };
  auto ng_id = [](const StaticNodegroup& n) -> std::string_view { return n.nodegroupid; };
  auto edge_id = [](const StaticEdge& e) -> std::string_view { return e.edgeid; };
  auto card_id = [](const StaticCard& c) -> std::string_view { return c.cardid; };
  auto binding_id = [](const StaticCardsXNodesXWidgets& b) -> std::string_view { return b.id; };
  if (auto e = taken_id("Node", r.nodes, graph.nodes, node_id)) return e;
  if (auto e = taken_id("Nodegroup", r.nodegroups, graph.nodegroups, ng_id)) return e;
  if (auto e = taken_id("Edge", r.edges, graph.edges, edge_id)) return e;
  if (graph.cards)
    if (auto e = taken_id("Card", r.cards, *graph.cards, card_id)) return e;
  if (graph.cards_x_nodes_x_widgets)
    if (auto e = taken_id("CXNXW", r.bindings, *graph.cards_x_nodes_x_widgets, binding_id)) return e;
  return std::nullopt;
}

}  // namespace

// Runs in passes whose order matters: place the branch, choose aliases, map ids, build copies,
// check them, append them. Every error return comes before the first append.
MutationResult apply_add_subgraph(StaticGraph& graph, AddSubgraphParams params) {
  auto placed = place_branch(graph, params.subgraph, params.target_node_id);
  if (!placed) return std::unexpected(std::move(placed.error()));
  const StaticGraph& branch = *params.subgraph;
  const BranchPlacement& at = *placed;
  // Like `at.root` and the pointers in `copied`, this refers into the branch, so `params.subgraph`
  // must stay in place until the copies are built.
  const InlineText& root_id = at.root->nodeid;

  TextSet existing_aliases;
  collect_aliases(graph.nodes, existing_aliases);
  IdRemapper remapper = IdRemapper::new_(graph.graphid, params.alias_suffix, at.publication_id);

  std::vector<const StaticNode*> copied;  // every branch node but the root, in order
  for (const StaticNode& n : branch.nodes)
    if (n.nodeid != root_id) copied.push_back(&n);
  assign_branch_aliases(copied, params.alias_prefix, existing_aliases, remapper);

  // Every id is mapped before anything is copied, since a record may refer to one that stands
  // later in its list, such as a nodegroup to its parent.
  for (const StaticNode* n : copied) remapper.remap_node(n->nodeid);
  for (const StaticNodegroup& ng : branch.nodegroups)
    if (ng.nodegroupid != at.root_nodegroup_id) remapper.remap_nodegroup(ng.nodegroupid);
  // Edges leaving the root get no mapping here; their ids are made below from the target and the
  // child.
  for (const StaticEdge& e : branch.edges)
    if (e.domainnode_id != root_id) remapper.remap_edge(e.edgeid);
  if (branch.cards)
    for (const StaticCard& c : *branch.cards) remapper.remap_card(c.cardid);
  if (branch.cards_x_nodes_x_widgets)
    for (const StaticCardsXNodesXWidgets& b : *branch.cards_x_nodes_x_widgets)
      if (b.node_id != root_id) remapper.remap_cxnxw(b.id);

  // From here on a failed lookup abandons the whole graft; the partial copies are simply dropped.
  GraftRecords out;
  for (const StaticNode* n : copied) {
    auto copy = copy_branch_node(*n, at, remapper, params.name_prefix, graph.graphid);
    if (!copy) return std::unexpected(std::move(copy.error()));
    out.nodes.push_back(std::move(*copy));
  }
  for (const StaticNodegroup& ng : branch.nodegroups) {
    if (ng.nodegroupid == at.root_nodegroup_id) continue;
    auto copy = copy_branch_nodegroup(ng, at, remapper);
    if (!copy) return std::unexpected(std::move(copy.error()));
    out.nodegroups.push_back(std::move(*copy));
  }
  for (const StaticEdge& e : branch.edges) {
    StaticEdge copy;
    copy.graph_id = graph.graphid;
    copy.name = e.name;
    copy.description = e.description;
    if (e.domainnode_id == root_id) {
      // Hangs the root's child under the target node.
      const std::string* child = remapper.get_node(e.rangenode_id);
      // The root has no mapping, so an edge from the root to itself fails here, and one from
      // another node into the root fails at the range lookup below.
      if (!child) return std::unexpected(not_mapped("Child node", e.rangenode_id));
      // With target T, new child id C and suffix S, the id is derived from
      // "subgraph-connect-T-C-S", so different children of the root get different keys.
      copy.edgeid = remapper.graph_scoped_id("subgraph-connect-" + at.target_node_id + "-" + *child + "-" +
                                             remapper.suffix);
      copy.domainnode_id = at.target_node_id;
      copy.rangenode_id = *child;
      // A given property replaces that of every edge leaving the root; an empty one keeps each
      // edge's own. Edges inside the branch are not affected.
      copy.ontologyproperty = params.ontology_property.empty() ? e.ontologyproperty
                                                               : std::optional<std::string>(params.ontology_property);
    } else {
      auto id = remapper.edge_map.find(e.edgeid);
      if (id == remapper.edge_map.end()) return std::unexpected(not_mapped("Edge", e.edgeid));
      const std::string* domain = remapper.get_node(e.domainnode_id);
      if (!domain) return std::unexpected(not_mapped("Domain node", e.domainnode_id));
      const std::string* range = remapper.get_node(e.rangenode_id);
      if (!range) return std::unexpected(not_mapped("Range node", e.rangenode_id));
      copy.edgeid = id->second;
      copy.domainnode_id = *domain;
      copy.rangenode_id = *range;
      copy.ontologyproperty = e.ontologyproperty;
    }
    out.edges.push_back(std::move(copy));
  }
  if (branch.cards) {
    for (const StaticCard& c : *branch.cards) {
      const std::string* id = remapper.get_card(c.cardid);
      if (!id) return std::unexpected(not_mapped("Card", c.cardid));
      StaticCard copy = c;
      copy.cardid = *id;
      if (c.nodegroup_id == at.root_nodegroup_id) {
        // A card must name some nodegroup, so when the target has none its node id is used, the
        // same fallback place_branch applies to the root. A card of any other unmapped nodegroup
        // is an error, not a cleared field.
        copy.nodegroup_id = at.target_nodegroup_id.value_or(at.target_node_id);
      } else if (const std::string* ng = remapper.get_nodegroup(c.nodegroup_id)) {
        copy.nodegroup_id = *ng;
      } else {
        return std::unexpected(not_mapped("Card nodegroup", c.nodegroup_id));
      }
      // Takes the card's new id, so it must follow the assignment of `copy.cardid`.
      copy.constraints = remap_card_constraints(c.constraints, remapper, copy.cardid);
      copy.graph_id = graph.graphid;
      copy.sortorder = c.sortorder.value_or(0);
      copy.source_identifier_id.reset();
      out.cards.push_back(std::move(copy));
    }
  }
  if (branch.cards_x_nodes_x_widgets) {
    for (const StaticCardsXNodesXWidgets& b : *branch.cards_x_nodes_x_widgets) {
      // The root is not copied, so a widget binding on it would have no new node to point to. The
      // root's cards, however, are kept.
      if (b.node_id == root_id) continue;
      auto id = remapper.cxnxw_map.find(b.id);
      if (id == remapper.cxnxw_map.end()) return std::unexpected(not_mapped("CXNXW", b.id));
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
      out.bindings.push_back(std::move(copy));
    }
  }

  // The last step that can return an error; below it the records are moved into the graph one by
  // one.
  if (auto taken = check_new_ids(graph, out)) return std::unexpected(std::move(*taken));
  for (StaticNode& n : out.nodes) graph.push_node(std::move(n));
  for (StaticNodegroup& ng : out.nodegroups) graph.push_nodegroup(std::move(ng));
  for (StaticEdge& e : out.edges) graph.push_edge(std::move(e));
  // Lists are created only when the branch has them, as the appends would.
  for (StaticCard& c : out.cards) graph.push_card(std::move(c));
  for (StaticCardsXNodesXWidgets& b : out.bindings) graph.push_card_x_node_x_widget(std::move(b));
  return {};
}

}  // namespace brintel::graph_mutator
