// Branch identifier remapping and the branch-merge filters.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "graph_mutator/branch_filters.hpp"
#include "graph_mutator/id_remapper.hpp"
#include "text/identifiers.hpp"

namespace gm = brintel::graph_mutator;
namespace graph = brintel::graph;
using gm::IdRemapper;
using gm::TextSet;

TEST(IdRemapper, KeyTextsPerKind) {
  using Remap = std::string (IdRemapper::*)(std::string_view);
  // The six methods share one signature, so a single loop can call each through a member pointer
  // beside the prefix its keys should carry.
  const std::pair<Remap, const char*> kinds[] = {
      {&IdRemapper::remap_node, "subgraph-node-"},   {&IdRemapper::remap_nodegroup, "subgraph-ng-"},
      {&IdRemapper::remap_edge, "subgraph-edge-"},   {&IdRemapper::remap_card, "subgraph-card-"},
      {&IdRemapper::remap_cxnxw, "subgraph-cxnxw-"}, {&IdRemapper::remap_constraint, "subgraph-constraint-"},
  };
  for (const auto& [remap, prefix] : kinds) {
    for (const std::optional<std::string>& suffix : {std::optional<std::string>(), std::optional<std::string>("s1")}) {
      // The third argument is set here but takes no part in the expected key, so this also pins
      // that it leaves the ids alone.
      IdRemapper r = IdRemapper::new_("G", suffix, "pub");
      // For a node the key is "subgraph-node-old-" without a suffix and "subgraph-node-old-s1"
      // with one. Dropping the trailing hyphen in the first case would change every id made
      // without a suffix.
      std::string key = std::string(prefix) + "old-" + suffix.value_or("");  // the hyphen before the suffix stays
      EXPECT_EQ((r.*remap)("old"), brintel::text::generate_uuid_v5("graph", std::string_view("G"), key)) << key;
    }
  }
}

TEST(IdRemapper, Tables) {
  IdRemapper r = IdRemapper::new_("G", std::nullopt, std::nullopt);
  EXPECT_EQ(r.suffix, "");
  const std::string a = r.remap_node("x");
  EXPECT_EQ(r.remap_node("x"), a);  // deterministic; entered once
  EXPECT_EQ(r.node_map.size(), 1u);
  // The kind's prefix is part of the key, so the same old id gives different new ids for a node
  // and a nodegroup.
  EXPECT_NE(r.remap_nodegroup("x"), a);  // a nodegroup sharing its grouping node's id
  // The `get_` methods only look up: an id that was not remapped gives null instead of a new
  // entry. Each kind has its own table, which is why "x" is unknown as a card although it was
  // remapped as a node and as a nodegroup.
  EXPECT_EQ(*r.get_node("x"), a);
  EXPECT_EQ(r.get_node("never"), nullptr);
  EXPECT_EQ(r.get_card("x"), nullptr);

  IdRemapper other_suffix = IdRemapper::new_("G", "2", std::nullopt);
  IdRemapper other_graph = IdRemapper::new_("H", std::nullopt, std::nullopt);
  // Suffix and graph id both feed the new id, so changing either one moves it.
  EXPECT_NE(other_suffix.remap_node("x"), a);
  EXPECT_NE(other_graph.remap_node("x"), a);

  r.register_alias("old", "new");
  // An alias with no entry comes back as it went in, and an absent alias stays absent, so callers
  // can pass any node's alias through.
  EXPECT_EQ(r.get_alias(std::string("old")), "new");
  EXPECT_EQ(r.get_alias(std::string("kept")), "kept");
  EXPECT_EQ(r.get_alias(std::nullopt), std::nullopt);
}

TEST(MakeNameUnique, Table) {
  // The name itself is used when free; otherwise the lowest free number from 1 is taken. With "a"
  // and "a_n2" in the set the gap is filled with "a_n1", and "a_n1" alone does not stop "a" from
  // being used.
  const std::pair<TextSet, const char*> cases[] = {
      {{}, "a"}, {{"a"}, "a_n1"}, {{"a", "a_n1", "a_n2"}, "a_n3"}, {{"a_n1"}, "a"}, {{"a", "a_n2"}, "a_n1"},
  };
  for (const auto& [set, want] : cases) EXPECT_EQ(gm::make_name_unique("a", set), want);
}

namespace {

graph::StaticNode node(const char* id, std::optional<std::string> alias, std::optional<std::string> ng) {
  graph::StaticNode n;
  n.nodeid = id;
  n.alias = std::move(alias);
  n.nodegroup_id = std::move(ng);
  return n;
}

graph::StaticEdge edge(const char* id, const char* from, const char* to) {
  graph::StaticEdge e;
  e.edgeid = id;
  e.domainnode_id = from;
  e.rangenode_id = to;
  return e;
}

}  // namespace

TEST(BranchFilters, Collectors) {
  gm::OptionalValueMap m{{"a", "x"}, {"b", std::nullopt}, {"c", "y"}};
  graph::TextMap<std::string> reverse;
  // The map is turned round, from value to key. An entry without a value has nothing to be keyed
  // by and is left out.
  gm::collect_reverse_map({{"a", "x"}, {"b", std::nullopt}}, reverse);
  EXPECT_EQ(reverse, (graph::TextMap<std::string>{{"x", "a"}}));

  TextSet unknown{"kept"};
  // "a" is left out because its value "x" is known; "b" has no value and "c" has an unknown one,
  // so both are collected. What the set already held stays, so several calls can add to one set.
  gm::collect_keys_without_known_value(m, {"x"}, unknown);
  EXPECT_EQ(unknown, (TextSet{"b", "c", "kept"}));

  TextSet prefixed;
  gm::collect_prefixed({"name"}, "pre", prefixed);
  EXPECT_EQ(prefixed, TextSet{"pre_name"});

  // The second node has no alias and should add nothing; a node without a nodegroup still counts.
  const std::vector<graph::StaticNode> nodes = {node("1", "a", "g1"), node("2", std::nullopt, "g2"),
                                                node("3", "c", std::nullopt), node("4", "d", "g1")};
  TextSet s;
  gm::collect_aliases(nodes, s);
  EXPECT_EQ(s, (TextSet{"a", "c", "d"}));
}

TEST(BranchFilters, FiltersKeepOrderAndDropIndices) {
  graph::StaticGraph g;
  g.nodes = {node("1", "a", "g"), node("2", "b", "g"), node("3", "c", "g")};
  g.edges = {edge("e1", "1", "2"), edge("e2", "2", "3"), edge("e3", "1", "3"), edge("e4", "3", "1")};
  graph::StaticCardsXNodesXWidgets b1, b2;
  b1.id = "w1";
  b1.node_id = "2";
  b2.id = "w2";
  b2.node_id = "3";
  g.cards_x_nodes_x_widgets = {{b1, b2}};
  // Built up front so that the checks below can tell that each filter dropped the indices over the
  // list it changed.
  g.build_indices();

  const TextSet gone{"2"};
  // An edge goes if either end is listed, so "2" takes e1 by its range and e2 by its domain. The
  // set holds node ids, not aliases.
  gm::remove_edges_touching(g, gone);
  EXPECT_FALSE(g.edges_map());
  std::vector<std::string> edge_ids;
  for (const auto& e : g.edges) edge_ids.push_back(e.edgeid.str());
  EXPECT_EQ(edge_ids, (std::vector<std::string>{"e3", "e4"}));  // e1 (range only) and e2 (domain) removed

  // Bindings are matched by the node they point to, not by their own id: w1 goes because its node
  // is "2".
  gm::remove_bindings_of_listed_nodes(g, gone);
  ASSERT_EQ(g.cards_x_nodes_x_widgets->size(), 1u);
  EXPECT_EQ(g.cards_x_nodes_x_widgets->front().id, "w2");

  gm::remove_listed_nodes(g, gone);
  // Stops the test if the count is off, since the next line indexes the list.
  ASSERT_EQ(g.nodes.size(), 2u);
  EXPECT_EQ(g.nodes[1].nodeid, "3");
  EXPECT_FALSE(g.node_by_alias());
  EXPECT_FALSE(g.nodes_by_alias_arc());
  // Lookups by alias still answer from the lists.
  ASSERT_NE(g.find_node_by_alias("c"), nullptr);
  EXPECT_EQ(g.find_node_by_alias("c")->nodeid, "3");
  EXPECT_EQ(g.find_node_by_alias("b"), nullptr);
}

TEST(BranchFilters, Rewrites) {
  IdRemapper r = IdRemapper::new_("G", std::nullopt, std::nullopt);
  // Only "a" and "c" are entered in the node table. "root" is left out on purpose, to stand for a
  // node that has no counterpart among the new ids.
  const std::string na = r.remap_node("a");
  const std::string nc = r.remap_node("c");
  // Ids without an entry are dropped rather than passed through, and the rest keep their order.
  EXPECT_EQ(gm::remap_node_ids({"a", "root", "c"}, r), (std::vector<std::string>{na, nc}));

  graph::StaticConstraint c{"old-card", "k1", {"root", "a"}, true};
  graph::StaticConstraint only_unmapped{"old-card", "k2", {"root"}, false};
  auto out = gm::remap_card_constraints({c, only_unmapped}, r, "new-card");
  ASSERT_EQ(out.size(), 2u);
  // Ids depend only on graph, suffix, kind and old id, so a second remapper gives the same ones.
  // Using it for the expected values leaves the constraint table of `r` untouched for the count
  // below.
  IdRemapper fresh = IdRemapper::new_("G", std::nullopt, std::nullopt);
  EXPECT_EQ(out[0], (graph::StaticConstraint{"new-card", fresh.remap_constraint("k1"), {na}, true}));
  // A constraint whose nodes are all unmapped is kept with an empty node list; it is not removed.
  // The flag is carried over as it was.
  EXPECT_EQ(out[1], (graph::StaticConstraint{"new-card", fresh.remap_constraint("k2"), {}, false}));
  EXPECT_EQ(r.constraint_map.size(), 2u);
}
