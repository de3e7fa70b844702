// Grafting a branch into a graph and updating the graft, on two small
// hand-made graphs.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "graph/static_graph.hpp"
#include "graph_mutator/mutations/subgraph.hpp"
#include "graph_mutator_test_util.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "json_test_util.hpp"
#include "text/identifiers.hpp"

namespace gm = brintel::graph_mutator;
namespace graph = brintel::graph;
namespace json = brintel::json;
using graph::StaticGraph;

namespace {

// The target: a resource model whose root has no nodegroup, with one node
// "x" (alias X) in nodegroup "gx".
constexpr const char* kTarget = R"({
  "graphid": "T", "name": {"en": "Target"},
  "root": {"nodeid": "root", "name": "Root", "alias": "root", "datatype": "semantic", "graph_id": "T", "istopnode": true},
  "nodes": [
    {"nodeid": "root", "name": "Root", "alias": "root", "datatype": "semantic", "graph_id": "T", "istopnode": true},
    {"nodeid": "x", "name": "Host", "alias": "X", "datatype": "semantic", "nodegroup_id": "gx", "graph_id": "T"}
  ],
  "nodegroups": [{"nodegroupid": "gx", "cardinality": "n"}],
  "edges": [{"edgeid": "ex", "domainnode_id": "root", "rangenode_id": "x", "graph_id": "T", "ontologyproperty": "P0"}]
})";

// The branch: root R (nodegroup G) -> A (alias a, in G) -> B (alias X, in GB).
// Card cG (of G) has a constraint on R and A; card cB (of GB) no sortorder.
constexpr const char* kBranch = R"({
  "graphid": "BR", "name": {"en": "Branch"}, "isresource": false,
  "publication": {"publicationid": "PUB1"},
  "root": {"nodeid": "R", "name": "Root", "alias": "r", "datatype": "semantic", "nodegroup_id": "G", "graph_id": "BR", "istopnode": true},
  "nodes": [
    {"nodeid": "R", "name": "Root", "alias": "r", "datatype": "semantic", "nodegroup_id": "G", "graph_id": "BR", "istopnode": true},
    {"nodeid": "A", "name": "Alpha", "alias": "a", "datatype": "string", "nodegroup_id": "G", "graph_id": "BR",
     "sourcebranchpublication_id": "elsewhere", "source_identifier_id": "src-a", "config": {"k": 1}},
    {"nodeid": "B", "name": "Beta", "alias": "X", "datatype": "number", "nodegroup_id": "GB", "graph_id": "BR", "sortorder": 2}
  ],
  "nodegroups": [
    {"nodegroupid": "G", "cardinality": "1"},
    {"nodegroupid": "GB", "cardinality": "n", "parentnodegroup_id": "G", "grouping_node_id": "B"}
  ],
  "edges": [
    {"edgeid": "e1", "domainnode_id": "R", "rangenode_id": "A", "graph_id": "BR", "ontologyproperty": "P1", "name": "to a"},
    {"edgeid": "e2", "domainnode_id": "A", "rangenode_id": "B", "graph_id": "BR", "ontologyproperty": "P2", "source_identifier_id": "s"}
  ],
  "cards": [
    {"cardid": "cG", "nodegroup_id": "G", "graph_id": "BR", "active": true, "visible": true, "helpenabled": false,
     "helptext": {}, "helptitle": {}, "instructions": {}, "name": {"en": "Card G"}, "sortorder": 5,
     "constraints": [{"card_id": "cG", "constraintid": "k1", "nodes": ["R", "A"], "uniquetoallinstances": true}]},
    {"cardid": "cB", "nodegroup_id": "GB", "graph_id": "BR", "active": true, "visible": true, "helpenabled": false,
     "helptext": {}, "helptitle": {}, "instructions": {}, "name": {"en": "Card B"}, "source_identifier_id": "s"}
  ],
  "cards_x_nodes_x_widgets": [
    {"id": "w0", "card_id": "cG", "node_id": "R", "widget_id": "W", "label": {"en": "r"}, "config": {}},
    {"id": "w1", "card_id": "cG", "node_id": "A", "widget_id": "W", "label": {"en": "a"}, "config": {}}
  ]
})";

using brintel::test::read_graph;
using brintel::test::tail;

// Hands the parsed graph over as a shared pointer to const, so one branch can serve several grafts
// within a test, as `br` does below, through a pointer that does not let a graft change it.
gm::BranchGraph branch_from(const std::string& text) { return std::make_shared<const StaticGraph>(read_graph(text)); }

// The id of `key` in the target graph's group.
std::string tid(const std::string& key) { return brintel::text::generate_uuid_v5("graph", std::string_view("T"), key); }

// Each "{key}" replaced by tid(key), read as JSON.
json::Value expected_json(std::string text) { return brintel::test::expected_json(std::move(text), "T"); }

// The members are filled by position: branch, target, ontology property, alias suffix, alias
// prefix, name prefix. The defaults here ask for no renaming and leave connecting edges their own
// property. A member inserted in between would also shift the braced lists in the tests below.
gm::AddSubgraphParams add_params(gm::BranchGraph b, std::string target) {
  return gm::AddSubgraphParams{std::move(b), std::move(target), "", std::nullopt, std::nullopt, std::nullopt};
}

}  // namespace

// The branch root R is not copied: its child A is hung on x instead, and what belonged to R's
// nodegroup G moves into x's nodegroup gx. Only GB, the nodegroup below G, gets a copy of its own.
TEST(AddSubgraph, GraftsUnderTheTargetNode) {
  StaticGraph g = read_graph(kTarget);
  ASSERT_TRUE(gm::apply_add_subgraph(g, add_params(branch_from(kBranch), "X")));

  // Copied ids are derived from the target's graph id and a key made of the kind, the branch's id
  // and the alias suffix. No suffix is given here, so the keys end in a bare hyphen.
  const std::string a = "{subgraph-node-A-}", b = "{subgraph-node-B-}";
  // `tail` takes the items from the given index on: kTarget has two nodes, so index 2 is the first
  // copy. A's own "elsewhere" gives way to the branch's PUB1, while its source_identifier_id is
  // kept. B's alias X already belongs to the host node, so its copy becomes X_n1.
  EXPECT_EQ(tail(g.nodes, 2), expected_json(R"([
    {"nodeid": ")" + a + R"(", "name": "Alpha", "alias": "a", "datatype": "string", "nodegroup_id": "gx",
     "graph_id": "T", "is_collector": false, "isrequired": false, "exportable": false, "sortorder": null,
     "config": {"k": 1}, "parentproperty": null, "ontologyclass": null, "description": null, "fieldname": null,
     "hascustomalias": false, "issearchable": false, "istopnode": false, "sourcebranchpublication_id": "PUB1",
     "source_identifier_id": "src-a"},
    {"nodeid": ")" + b + R"(", "name": "Beta", "alias": "X_n1", "datatype": "number",
     "nodegroup_id": "{subgraph-ng-GB-}", "graph_id": "T", "is_collector": false, "isrequired": false,
     "exportable": false, "sortorder": 2, "config": {}, "parentproperty": null, "ontologyclass": null,
     "description": null, "fieldname": null, "hascustomalias": false, "issearchable": false, "istopnode": false,
     "sourcebranchpublication_id": "PUB1"}
  ])"));
  // G is mapped to gx and gets no new record, so the copy of GB names gx as its parent. The
  // grouping node has to point to the copy of B, as the branch's id means nothing in the target.
  EXPECT_EQ(tail(g.nodegroups, 1), expected_json(R"([
    {"nodegroupid": "{subgraph-ng-GB-}", "cardinality": "n", "parentnodegroup_id": "gx", "legacygroupid": null,
     "grouping_node_id": ")" + b + R"("}
  ])"));
  // Edge e1 started at R, so it turns into the connecting edge from x and keeps its name and its
  // property P1. The key of that edge contains the finished id of A's copy, hence the inner tid
  // call. Edge e2 runs between two copied nodes and has both ends mapped; its source_identifier_id
  // is not carried over.
  EXPECT_EQ(tail(g.edges, 1),
            expected_json(R"([
    {"edgeid": "{subgraph-connect-x-)" +
                          tid("subgraph-node-A-") + R"(-}", "domainnode_id": "x", "rangenode_id": ")" + a +
                          R"(", "graph_id": "T", "name": "to a", "ontologyproperty": "P1", "description": null},
    {"edgeid": "{subgraph-edge-e2-}", "domainnode_id": ")" +
                          a + R"(", "rangenode_id": ")" + b + R"(",
     "graph_id": "T", "name": null, "ontologyproperty": "P2", "description": null}
  ])"));
  // kTarget has no cards member, so the graft has to create the list; the check also guards the
  // dereference that follows.
  ASSERT_TRUE(g.cards);
  // Card cG follows its nodegroup G to gx. Its constraint listed R and A, and since R has no copy,
  // only A's new id is left. Card cB came without a sortorder and gets 0.
  EXPECT_EQ(json::to_value(*g.cards), expected_json(R"([
    {"active": true, "cardid": "{subgraph-card-cG-}", "graph_id": "T", "helpenabled": false, "helptext": {},
     "helptitle": {}, "instructions": {}, "is_editable": null, "name": {"en": "Card G"}, "nodegroup_id": "gx",
     "sortorder": 5, "visible": true, "description": null,
     "constraints": [{"card_id": "{subgraph-card-cG-}", "constraintid": "{subgraph-constraint-k1-}",
                      "nodes": [")" + a + R"("], "uniquetoallinstances": true}]},
    {"active": true, "cardid": "{subgraph-card-cB-}", "graph_id": "T", "helpenabled": false, "helptext": {},
     "helptitle": {}, "instructions": {}, "is_editable": null, "name": {"en": "Card B"},
     "nodegroup_id": "{subgraph-ng-GB-}", "sortorder": 0, "visible": true, "description": null, "constraints": []}
  ])"));
  ASSERT_TRUE(g.cards_x_nodes_x_widgets);
  // Binding w0 belonged to R and is dropped with it. For w1 both the card and the node are mapped
  // to the copies, while the widget id stays as it was.
  EXPECT_EQ(json::to_value(*g.cards_x_nodes_x_widgets), expected_json(R"([
    {"id": "{subgraph-cxnxw-w1-}", "card_id": "{subgraph-card-cG-}", "node_id": ")" +
                                                                      a + R"(",
     "widget_id": "W", "label": {"en": "a"}, "config": {}, "sortorder": 0}
  ])"));
  // The lookups see the new nodes.
  ASSERT_NE(g.find_node_by_alias("X_n1"), nullptr);
  // In an alias clash it is the copy that gets renamed: the host node keeps X, so lookups by that
  // alias still reach it.
  EXPECT_EQ(g.find_node_by_alias("X")->nodeid, "x");
}

TEST(AddSubgraph, Options) {
  struct Case {
    const char* name;
    gm::AddSubgraphParams params;
    const char* alias_of_b;
    const char* name_of_a;
    const char* name_of_b;
    const char* connect_property;
  };
  // This target is for the check after the loop: with P_X already in the graph, a prefixed alias
  // must still be made unique.
  StaticGraph prefixed = read_graph(kTarget);
  graph::StaticNode taken = prefixed.nodes[1];  // the prefixed alias is taken too
  taken.nodeid = "px";
  taken.alias = "P_X";
  prefixed.push_node(std::move(taken));
  prefixed.build_indices();
  const gm::BranchGraph br = branch_from(kBranch);
  // In the first case P_X is free, so the prefix alone settles the clash and no number is added.
  // In the last case "x" is no alias in kTarget, so the target is found by node id instead.
  Case cases[] = {
      {"prefix", {br, "X", "", std::nullopt, "P", std::nullopt}, "P_X", "Alpha", "Beta", "P1"},
      {"name prefix and property",
       {br, "X", "Pnew", std::nullopt, std::nullopt, "My"},
       "X_n1",
       "My Alpha",
       "My Beta",
       "Pnew"},
      {"by node id", {br, "x", "", std::nullopt, std::nullopt, std::nullopt}, "X_n1", "Alpha", "Beta", "P1"},
  };
  // Not a const reference, since the params of each case are moved into the one graft that uses
  // them.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    StaticGraph g = read_graph(kTarget);
    ASSERT_TRUE(gm::apply_add_subgraph(g, std::move(c.params)));
    // After the graft the nodes root, x, A and B stand at 0 to 3, and the edges ex, the connecting
    // one and e2 at 0 to 2.
    EXPECT_EQ(g.nodes[3].alias, c.alias_of_b);
    EXPECT_EQ(g.nodes[2].name, c.name_of_a);
    EXPECT_EQ(g.nodes[3].name, c.name_of_b);
    EXPECT_EQ(g.edges[1].ontologyproperty, c.connect_property);
    EXPECT_EQ(g.edges[2].ontologyproperty, "P2");  // only connecting edges take the parameter
  }
  ASSERT_TRUE(gm::apply_add_subgraph(prefixed, {br, "X", "", std::nullopt, "P", std::nullopt}));
  // The extra node moves the copies up by one, A to 3 and B to 4. The prefix is applied first,
  // giving P_X, and a number is added only because that alias is taken; P_a is free and stays
  // without one.
  EXPECT_EQ(prefixed.nodes[4].alias, "P_X_n1");
  EXPECT_EQ(prefixed.nodes[3].alias, "P_a");
}

TEST(AddSubgraph, UnderARootWithoutNodegroup) {
  StaticGraph g = read_graph(kTarget);
  // The root has no nodegroup to pass on, so the members of G have nothing to move into, unlike
  // under X, where they go to gx.
  ASSERT_TRUE(gm::apply_add_subgraph(g, add_params(branch_from(kBranch), "root")));
  EXPECT_EQ(g.nodes[2].nodegroup_id, std::nullopt);  // A was in the branch root's nodegroup
  // Index 0 is gx, so this is the copy of GB. Its parent G maps to no nodegroup here, which makes
  // the copy a top-level one.
  EXPECT_EQ(g.nodegroups[1].parentnodegroup_id, std::nullopt);
  EXPECT_EQ((*g.cards)[0].nodegroup_id, "root");  // the card of the root nodegroup goes to the target node's id
}

TEST(AddSubgraph, AliasWinsOverNodeId) {
  StaticGraph g = read_graph(kTarget);
  g.nodes[0].alias = "x";  // the root's alias is the other node's id
  g.build_indices();
  // The string "x" now fits two nodes, the root by alias and the host node by id.
  ASSERT_TRUE(gm::apply_add_subgraph(g, add_params(branch_from(kBranch), "x")));
  // The connecting edge starts at the chosen target, so its domain node tells which of the two was
  // taken.
  EXPECT_EQ(g.edges[1].domainnode_id, "root");
}

TEST(AddSubgraph, RefusalsLeaveTheGraphUnchanged) {
  // Replaces the first match of `from` in the branch text. Without a match the expectation records
  // a failure and std::string::replace then throws std::out_of_range on npos, so no case can run
  // on an unedited branch.
  auto with = [](std::string from, std::string to) {
    std::string b = kBranch;
    std::size_t at = b.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return b.replace(at, from.size(), to);
  };
  // The fragment includes its trailing comma, so cutting it out whole leaves valid JSON.
  const std::string published = R"("publication": {"publicationid": "PUB1"},)";
  // Each case breaks one thing in an otherwise good branch. A missing publication, one without an
  // id and one with a numeric id all count as unpublished. The rest refer to an id that has no
  // copy. R is such an id too: an edge may start there, as e1 does, but it cannot end there.
  const std::pair<std::string, std::string> cases[] = {
      {with(published, ""),
       "Invalid subgraph: Subgraph 'BR' has no publication.publicationid \xE2\x80\x94 the branch "
       "must be published before it can be added as a subgraph"},
      {with(published, R"("publication": {"notes": null},)"),
       "Invalid subgraph: Subgraph 'BR' has no "
       "publication.publicationid \xE2\x80\x94 the branch must "
       "be published before it can be added as a subgraph"},
      {with(published, R"("publication": {"publicationid": 7},)"),
       "Invalid subgraph: Subgraph 'BR' has no publication.publicationid \xE2\x80\x94 the branch must be published "
       "before it can be added as a subgraph"},
      // An edge back to the branch root.
      {with(R"("rangenode_id": "B", "graph_id": "BR", "ontologyproperty": "P2")",
            R"("rangenode_id": "R", "graph_id": "BR", "ontologyproperty": "P2")"),
       "Invalid subgraph: Range node R not mapped"},
      {with(R"("domainnode_id": "A", "rangenode_id": "B")", R"("domainnode_id": "Q", "rangenode_id": "B")"),
       "Invalid subgraph: Domain node Q not mapped"},
      {with(R"({"cardid": "cB", "nodegroup_id": "GB")", R"({"cardid": "cB", "nodegroup_id": "nope")"),
       "Invalid subgraph: Card nodegroup nope not mapped"},
      {with(R"("card_id": "cG", "node_id": "A")", R"("card_id": "cX", "node_id": "A")"),
       "Invalid subgraph: CXNXW card cX not mapped"},
      {with(R"("card_id": "cG", "node_id": "A")", R"("card_id": "cG", "node_id": "Z")"),
       "Invalid subgraph: CXNXW node Z not mapped"},
  };
  // The reference text for every refusal. The card and widget cases say the most: all nodes and
  // edges of those branches can be mapped, and still no copy of them may be left in the target.
  const StaticGraph before = read_graph(kTarget);
  for (const auto& [branch, message] : cases) {
    StaticGraph g = read_graph(kTarget);
    auto r = gm::apply_add_subgraph(g, add_params(branch_from(branch), "X"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), message);
    EXPECT_EQ(g.serialize(), before.serialize());
  }
  StaticGraph g = read_graph(kTarget);
  // "nope" is neither an alias nor a node id. The branch itself is good, so the message is about
  // the node and does not start with "Invalid subgraph".
  auto r = gm::apply_add_subgraph(g, add_params(branch_from(kBranch), "nope"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "Node not found: nope");
}

// Node ids depend on the target graph, the branch node and the suffix alone, so repeating a graft
// with the same suffix would give the same ids a second time. That is refused, and the first graft
// has to stay as it was.
TEST(AddSubgraph, SecondGraftNeedsAnotherSuffix) {
  const gm::BranchGraph br = branch_from(kBranch);
  StaticGraph g = read_graph(kTarget);
  ASSERT_TRUE(gm::apply_add_subgraph(g, add_params(br, "X")));
  const std::string once = g.serialize();
  auto again = gm::apply_add_subgraph(g, add_params(br, "X"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().to_string(), "Invalid subgraph: Node " + tid("subgraph-node-A-") +
                                           " is already in the graph: the branch was grafted here before with the "
                                           "same alias_suffix");
  EXPECT_EQ(g.serialize(), once);
  // With suffix 2 the key for A ends in "A-2", which gives fresh ids. The suffix does not show in
  // the aliases; those are kept apart by numbers.
  ASSERT_TRUE(gm::apply_add_subgraph(g, {br, "X", "", "2", std::nullopt, std::nullopt}));
  // The first graft left four nodes, so the second copies of A and B are at 4 and 5.
  EXPECT_EQ(g.nodes[4].nodeid, tid("subgraph-node-A-2"));
  EXPECT_EQ(g.nodes[4].alias, "a_n1");
  // X belongs to the host node and X_n1 to the first copy of B, so the next free number is 2.
  EXPECT_EQ(g.nodes[5].alias, "X_n2");
}

// ---- updates ----

namespace {

// The target with the branch grafted under X with the alias prefix P: the
// copies are P_a and P_X.
StaticGraph grafted() {
  StaticGraph g = read_graph(kTarget);
  // An EXPECT, because the fatal ASSERT macros return without a value and do not compile in a
  // function that returns a graph.
  EXPECT_TRUE(gm::apply_add_subgraph(g, {branch_from(kBranch), "X", "", std::nullopt, "P", std::nullopt}));
  return g;
}

// The default prefix has to equal the one in grafted(): an update pairs branch nodes with their
// copies by alias, so "a" must turn into "P_a" to be matched. Passing std::nullopt makes the
// pairing fail on purpose.
gm::UpdateSubgraphParams update_params(const std::string& branch, bool remove_orphaned = false,
                                       std::optional<std::string> prefix = "P") {
  return gm::UpdateSubgraphParams{branch_from(branch), "X",         "", std::nullopt, remove_orphaned,
                                  std::move(prefix),   std::nullopt};
}

// Only the first match is replaced, so `from` has to be long enough to hit the intended spot. If
// it is not found, the failure is recorded and the replace throws std::out_of_range.
std::string edit(std::string text, const std::string& from, const std::string& to) {
  std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

// The branch with node C (alias c) added under A, in nodegroup `ng`.
std::string with_node_c(const std::string& ng) {
  // The closing bracket belongs to the fragment because it marks the end of the node list, which
  // puts C right after B.
  std::string b = edit(kBranch, R"("sortorder": 2}
  ],)",
                       R"("sortorder": 2},
    {"nodeid": "C", "name": "Gamma", "alias": "c", "datatype": "string", "nodegroup_id": ")" +
                           ng +
                           R"(", "graph_id": "BR"}
  ],)");
  // GC is added whatever `ng` is. When `ng` is "GB", GC is a nodegroup without nodes and C lands
  // in B's nodegroup instead.
  b = edit(b, R"("nodegroups": [)", R"("nodegroups": [
    {"nodegroupid": "GC", "cardinality": "1", "parentnodegroup_id": "G"},)");
  return edit(b, R"("edges": [)", R"("edges": [
    {"edgeid": "e3", "domainnode_id": "A", "rangenode_id": "C", "graph_id": "BR", "ontologyproperty": "P3"},)");
}

}  // namespace

TEST(UpdateSubgraph, WithoutEarlierCopyItIsAGraft) {
  StaticGraph updated = read_graph(kTarget);
  // Orphan removal is switched on to show that, with no earlier copy to be found, none of the
  // target's own nodes is taken for an orphan.
  ASSERT_TRUE(gm::apply_update_subgraph(updated, update_params(kBranch, true)));
  // Equal text means that ids, aliases and order are those of a plain graft with prefix P.
  EXPECT_EQ(updated.serialize(), grafted().serialize());
}

TEST(UpdateSubgraph, RefreshesMatchedCopiesInPlace) {
  StaticGraph g = grafted();
  const std::string before = g.serialize();
  // The alias stays "a", since that is what pairs A with its copy, and the publication stays PUB1,
  // since a different one would be refused.
  std::string branch = edit(kBranch, R"("name": "Alpha", "alias": "a", "datatype": "string")",
                            R"("name": "Alpha 2", "alias": "a", "datatype": "concept", "isrequired": true)");
  branch = edit(branch, R"("config": {"k": 1})", R"("config": {"k": 2}, "fieldname": "ignored")");
  // The same branch: nothing changes.
  ASSERT_TRUE(gm::apply_update_subgraph(g, update_params(kBranch)));
  EXPECT_EQ(g.serialize(), before);

  ASSERT_TRUE(gm::apply_update_subgraph(g, update_params(branch)));
  // A refresh rewrites the copy where it stands: there are still four nodes, with A's copy at
  // index 2. Its id, alias and nodegroup stay as the graft made them, so the edges, card
  // constraints and bindings that use the id still fit.
  ASSERT_EQ(g.nodes.size(), 4u);
  const graph::StaticNode& copy = g.nodes[2];
  EXPECT_EQ(copy.nodeid, tid("subgraph-node-A-"));
  EXPECT_EQ(copy.alias, "P_a");
  EXPECT_EQ(copy.nodegroup_id, "gx");
  EXPECT_EQ(copy.name, "Alpha 2");
  EXPECT_EQ(copy.datatype, "concept");
  EXPECT_TRUE(copy.isrequired);
  EXPECT_EQ(json::to_text(copy.config), R"({"k":2})");
  EXPECT_EQ(copy.fieldname, std::nullopt);  // not taken over
  EXPECT_FALSE(g.nodes_by_alias_arc());     // no index holds the old node
  // The lookup has to find the refreshed node even though the alias index is gone.
  EXPECT_EQ(g.find_node_by_alias("P_a")->name, "Alpha 2");
  // These are ex, the connecting edge and the copy of e2: a matched node is not connected a second
  // time.
  EXPECT_EQ(g.edges.size(), 3u);
}

TEST(UpdateSubgraph, AddsNewNodesUnderTheTarget) {
  StaticGraph g = grafted();
  // No copy has the alias P_c, so C counts as new. Its nodegroup GC was not part of the graft and
  // is copied along with it.
  gm::UpdateSubgraphParams p = update_params(with_node_c("GC"));
  // In the branch C hangs below A by edge e3 with property P3. Neither is taken over: the copy is
  // tied to x with this property, and the edge's id comes from a key of its own,
  // "update-subgraph-edge-", followed by the two node ids.
  p.ontology_property = "Pnew";
  ASSERT_TRUE(gm::apply_update_subgraph(g, std::move(p)));
  const std::string c = tid("subgraph-node-C-");
  EXPECT_EQ(tail(g.nodes, 4), expected_json(R"([
    {"nodeid": ")" + c + R"(", "name": "Gamma", "alias": "P_c", "datatype": "string",
     "nodegroup_id": "{subgraph-ng-GC-}", "graph_id": "T", "is_collector": false, "isrequired": false,
     "exportable": false, "sortorder": null, "config": {}, "parentproperty": null, "ontologyclass": null,
     "description": null, "fieldname": null, "hascustomalias": false, "issearchable": false, "istopnode": false,
     "sourcebranchpublication_id": "PUB1"}])"));
  // Hung directly under the target, with the request's property.
  EXPECT_EQ(tail(g.edges, 3), expected_json(R"([
    {"edgeid": "{update-subgraph-edge-x-)" + c +
                                            R"(}", "domainnode_id": "x", "rangenode_id": ")" + c + R"(",
     "graph_id": "T", "name": null, "ontologyproperty": "Pnew", "description": null}])"));
  // The first two nodegroups are gx and the copy of GB. GC's parent G maps to gx, just as in a
  // graft.
  EXPECT_EQ(tail(g.nodegroups, 2), expected_json(R"([
    {"nodegroupid": "{subgraph-ng-GC-}", "cardinality": "1", "parentnodegroup_id": "gx", "legacygroupid": null}])"));
  EXPECT_EQ(g.cards->size(), 2u);  // no card is added for added nodes
  ASSERT_NE(g.find_node_by_alias("P_c"), nullptr);
}

TEST(UpdateSubgraph, Orphans) {
  // The branch without B: its copy P_X is an orphan.
  std::string branch = edit(kBranch, R"(,
    {"nodeid": "B", "name": "Beta", "alias": "X", "datatype": "number", "nodegroup_id": "GB", "graph_id": "BR", "sortorder": 2})",
                            "");
  // Edge e2 ended at B, so it is cut as well and no edge of the branch is left with a missing end.
  // Nodegroup GB and card cB stay in the branch.
  branch = edit(branch, R"(,
    {"edgeid": "e2", "domainnode_id": "A", "rangenode_id": "B", "graph_id": "BR", "ontologyproperty": "P2", "source_identifier_id": "s"})",
                "");
  const std::string b = tid("subgraph-node-B-");
  // The branch binds no widget to B, so a binding is added by hand to see that the removal reaches
  // bindings too.
  StaticGraph kept = grafted();
  graph::StaticCardsXNodesXWidgets binding;
  binding.id = "wb";
  binding.node_id = b;
  kept.push_card_x_node_x_widget(binding);
  // Copied before either update runs, so the two graphs differ in nothing but the flag they are
  // updated with.
  StaticGraph removed = kept;
  ASSERT_TRUE(gm::apply_update_subgraph(kept, update_params(branch, false)));
  EXPECT_EQ(kept.nodes.size(), 4u);

  ASSERT_TRUE(gm::apply_update_subgraph(removed, update_params(branch, true)));
  ASSERT_EQ(removed.nodes.size(), 3u);
  for (const auto& n : removed.nodes) EXPECT_NE(n.nodeid, b);
  for (const auto& e : removed.edges) EXPECT_TRUE(e.domainnode_id != b && e.rangenode_id != b) << e.edgeid;
  // Left are ex and the connecting edge to A's copy; the copy of e2 goes because one of its ends
  // is removed.
  EXPECT_EQ(removed.edges.size(), 2u);
  EXPECT_EQ(removed.cards_x_nodes_x_widgets->size(), 1u);  // only A's binding is left
  EXPECT_EQ(removed.nodegroups.size(), 2u);                // B's nodegroup and card stay
  EXPECT_EQ(removed.cards->size(), 2u);
  // An index by id from before would still lead to the removed node, so it must be dropped, and
  // the alias lookup must not find the node either.
  EXPECT_FALSE(removed.node_by_id());
  EXPECT_EQ(removed.find_node_by_alias("P_X"), nullptr);
}

TEST(UpdateSubgraph, Refusals) {
  const std::string a = tid("subgraph-node-A-");
  // Nothing but the publication id differs, so the refusal can only come from the PUB1 stamped on
  // the copies.
  auto restamped = edit(kBranch, R"("publicationid": "PUB1")", R"("publicationid": "PUB2")");
  struct Case {
    const char* name;
    std::function<StaticGraph()> graph;
    gm::UpdateSubgraphParams params;
    std::string message;
  };
  // Asking for orphan removal does not free an id within the same update: without a prefix the
  // request is refused with the flag on as well as off. In the last case C itself is new, but its
  // nodegroup GB would get the id that the graft has already used.
  Case cases[] = {
      {"a newer publication", grafted, update_params(restamped),
       // The first copy the walk meets: A's, the target's only copied child.
       "Inconsistent branch publication ID at node " + a + ": expected PUB2, found Some(\"PUB1\")"},
      {"unpublished", grafted, update_params(edit(kBranch, R"("publication": {"publicationid": "PUB1"},)", "")),
       "Invalid subgraph: Subgraph 'BR' has no publication.publicationid \xE2\x80\x94 the branch must be published "
       "before it can be added as a subgraph"},
      {"no target",
       grafted,
       {branch_from(kBranch), "nope", "", std::nullopt, false, "P", std::nullopt},
       "Node not found: nope"},
      // Without the prefix no copy is matched, and A would come back under its copy's id.
      {"unmatched copy", grafted, update_params(kBranch, false, std::nullopt),
       "Invalid subgraph: Node A cannot be added again: its earlier copy " + a +
           " is still in the graph but is not matched by alias"},
      {"unmatched copy, orphans removed", grafted, update_params(kBranch, true, std::nullopt),
       "Invalid subgraph: Node A cannot be added again: its earlier copy " + a +
           " is still in the graph but is not matched by alias"},
      // A new node in a nodegroup the graft already copied.
      {"nodegroup copied before", grafted, update_params(with_node_c("GB")),
       "Invalid subgraph: Nodegroup GB cannot be added again: its earlier copy " + tid("subgraph-ng-GB-") +
           " is still in the graph"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    StaticGraph g = c.graph();
    const std::string before = g.serialize();
    auto r = gm::apply_update_subgraph(g, std::move(c.params));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), c.message);
    EXPECT_EQ(g.serialize(), before);
  }
}

// A graft and an update open with the same checks, in the same order: a
// branch is given, it is published, the target is found.
TEST(BranchGraft, GraftAndUpdateOpenWithTheSameChecks) {
  const std::string unpublished =
      "Invalid subgraph: Subgraph 'BR' has no publication.publicationid \xE2\x80\x94 the branch must be published "
      "before it can be added as a subgraph";
  // A default-constructed shared pointer is null, which is how a request without a branch looks.
  const gm::BranchGraph none;
  const gm::BranchGraph bare = branch_from(edit(kBranch, R"("publication": {"publicationid": "PUB1"},)", ""));
  const gm::BranchGraph published = branch_from(kBranch);
  struct Case {
    const char* name;
    gm::BranchGraph branch;
    std::string target;
    std::string message;
  };
  // The second and third cases are wrong in two ways at once; the message that comes out shows
  // which check runs first.
  const Case cases[] = {
      {"no branch", none, "X", "Invalid subgraph: no branch graph given"},
      {"no branch, no target", none, "nope", "Invalid subgraph: no branch graph given"},
      {"unpublished, no target", bare, "nope", unpublished},
      {"no target", published, "nope", "Node not found: nope"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StaticGraph g = read_graph(kTarget);
    const std::string before = g.serialize();
    auto added = gm::apply_add_subgraph(g, add_params(c.branch, c.target));
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().to_string(), c.message);
    // This runs on the graph that has just refused the graft, which works only because a refusal
    // changes nothing. The comparison at the end therefore covers both calls.
    auto updated = gm::apply_update_subgraph(g, {c.branch, c.target, "", std::nullopt, false, "P", std::nullopt});
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error().to_string(), c.message);
    EXPECT_EQ(g.serialize(), before);
  }
}

TEST(UpdateSubgraph, HostNodesHideWhatIsBelowThem) {
  // The connecting edge is the only one that starts at x. After the changes below, x leads to
  // "host" and "host" to A's copy.
  StaticGraph g = grafted();
  // A host node between the target and the copies.
  for (auto& e : g.edges)
    if (e.domainnode_id == "x") e.domainnode_id = "host";
  // The node carries no sourcebranchpublication_id, so the walk takes it for one of the target's
  // own nodes and stops there.
  graph::StaticNode host;
  host.nodeid = "host";
  host.alias = "host";
  g.push_node(host);
  graph::StaticEdge down;
  down.edgeid = "eh";
  down.domainnode_id = "x";
  down.rangenode_id = "host";
  g.push_edge(down);
  // The copies are not found, so the update is a second graft, refused for its ids.
  auto r = gm::apply_update_subgraph(g, update_params(kBranch));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "Invalid subgraph: Node " + tid("subgraph-node-A-") +
                                       " is already in the graph: the branch was grafted here before with the same "
                                       "alias_suffix");
  // A new suffix gives the second set of copies ids of their own, which removes the reason for the
  // refusal.
  gm::UpdateSubgraphParams other = update_params(kBranch);
  other.alias_suffix = "2";
  ASSERT_TRUE(gm::apply_update_subgraph(g, std::move(other)));
  // B is added last. The first copy of B is hidden from the walk but still in the graph, so P_X is
  // taken and the new one gets a number.
  EXPECT_EQ(g.nodes.back().alias, "P_X_n1");
}

TEST(UpdateSubgraph, FindsTheCopyByWalking) {
  StaticGraph g = grafted();
  auto found = gm::find_branch_nodes_by_traversal(g, "x", "PUB1");
  ASSERT_TRUE(found);
  // The walk goes from x to A's copy and through it on to B's, collecting each copy's id with its
  // alias.
  EXPECT_EQ(*found, (gm::OptionalValueMap{{tid("subgraph-node-A-"), "P_a"}, {tid("subgraph-node-B-"), "P_X"}}));
  EXPECT_TRUE(gm::find_branch_nodes_by_traversal(g, "root", "PUB1")->empty());  // x is a host node
}
