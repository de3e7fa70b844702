// DeleteNode and DeleteNodegroup: what goes, what stays, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph_mutator_fixture.hpp"

namespace graph = brintel::graph;
using namespace brintel::test;

namespace {

// Root -> a (nodegroup A, n) -> b (in A) -> c (nodegroup C, n, child of A)
//                                        -> d (nodegroup D, child of C, grouped by nobody)
// plus an edge from the root straight to c, and a cycle c -> a.
constexpr std::string_view kTree = R"({
  "graphid": "G", "name": {"en": "Tree"},
  "root": {"nodeid": "root", "name": "R", "alias": "r", "datatype": "semantic", "graph_id": "G", "istopnode": true},
  "nodes": [
    {"nodeid": "root", "name": "R", "alias": "r", "datatype": "semantic", "graph_id": "G", "istopnode": true},
    {"nodeid": "a", "name": "A", "alias": "na", "datatype": "semantic", "nodegroup_id": "a", "graph_id": "G"},
    {"nodeid": "b", "name": "B", "alias": "nb", "datatype": "string", "nodegroup_id": "a", "graph_id": "G"},
    {"nodeid": "c", "name": "C", "alias": "nc", "datatype": "semantic", "nodegroup_id": "c", "graph_id": "G"},
    {"nodeid": "d", "name": "D", "alias": "nd", "datatype": "string", "nodegroup_id": "D", "graph_id": "G"}
  ],
  "nodegroups": [
    {"nodegroupid": "a", "cardinality": "n"},
    {"nodegroupid": "c", "cardinality": "n", "parentnodegroup_id": "a"},
    {"nodegroupid": "D", "cardinality": "1", "parentnodegroup_id": "c"}
  ],
  "edges": [
    {"edgeid": "e1", "domainnode_id": "root", "rangenode_id": "a", "graph_id": "G"},
    {"edgeid": "e2", "domainnode_id": "a", "rangenode_id": "b", "graph_id": "G"},
    {"edgeid": "e3", "domainnode_id": "b", "rangenode_id": "c", "graph_id": "G"},
    {"edgeid": "e4", "domainnode_id": "c", "rangenode_id": "d", "graph_id": "G"},
    {"edgeid": "e5", "domainnode_id": "root", "rangenode_id": "c", "graph_id": "G"},
    {"edgeid": "e6", "domainnode_id": "c", "rangenode_id": "a", "graph_id": "G"}
  ],
  "cards": [
    {"cardid": "ca", "nodegroup_id": "a", "graph_id": "G", "name": {}, "helptext": {}, "helptitle": {},
     "instructions": {}, "active": true, "visible": true, "helpenabled": false, "constraints": []},
    {"cardid": "cc", "nodegroup_id": "c", "graph_id": "G", "name": {}, "helptext": {}, "helptitle": {},
     "instructions": {}, "active": true, "visible": true, "helpenabled": false, "constraints": []},
    {"cardid": "cd", "nodegroup_id": "D", "graph_id": "G", "name": {}, "helptext": {}, "helptitle": {},
     "instructions": {}, "active": true, "visible": true, "helpenabled": false, "constraints": []}
  ],
  "cards_x_nodes_x_widgets": [
    {"id": "wb", "card_id": "ca", "node_id": "b", "widget_id": "W", "label": {}, "config": {}},
    {"id": "wd", "card_id": "cd", "node_id": "d", "widget_id": "W", "label": {}, "config": {}}
  ]
})";

struct Left {
  std::vector<std::string> nodes, nodegroups, edges, cards, bindings;
};

Left left(const graph::StaticGraph& g) {
  Left l;
  for (const auto& n : g.nodes) l.nodes.push_back(n.nodeid.str());
  for (const auto& ng : g.nodegroups) l.nodegroups.push_back(ng.nodegroupid.str());
  for (const auto& e : g.edges) l.edges.push_back(e.edgeid.str());
  for (const auto& c : *g.cards) l.cards.push_back(c.cardid.str());
  for (const auto& b : *g.cards_x_nodes_x_widgets) l.bindings.push_back(b.id.str());
  return l;
}

using V = std::vector<std::string>;

}  // namespace

TEST(Deletion, WhatGoesAndWhatStays) {
  struct Case {
    const char* name;
    const char* mutation;
    Left expected;
  };
  const Case cases[] = {
      // A leaf: its edge and binding; its nodegroup is not its own.
      {"leaf",
       R"({"DeleteNode": {"node_id": "nd"}})",
       {V{"root", "a", "b", "c"}, V{"a", "c", "D"}, V{"e1", "e2", "e3", "e5", "e6"}, V{"ca", "cc", "cd"}, V{"wb"}}},
      // c and d below it; c groups nodegroup c (its card goes), D is grouped
      // by nobody and stays. The edges into c from outside go too; the cycle
      // back to a adds a, b, so everything but the root goes.
      {"by id through a cycle", R"({"DeleteNode": {"node_id": "c"}})", {V{"root"}, V{"D"}, V{}, V{"cd"}, V{}}},
      {"subtree", R"({"DeleteNode": {"node_id": "nb"}})", {V{"root"}, V{"D"}, V{}, V{"cd"}, V{}}},
      // Nodegroup a with its child c and grandchild D; nodes in them, even d
      // reached only through D.
      {"nested nodegroups", R"({"DeleteNodegroup": {"nodegroup_id": "a"}})", {V{"root"}, V{}, V{}, V{}, V{}}},
      {"innermost nodegroup",
       R"({"DeleteNodegroup": {"nodegroup_id": "D"}})",
       {V{"root", "a", "b", "c"}, V{"a", "c"}, V{"e1", "e2", "e3", "e5", "e6"}, V{"ca", "cc"}, V{"wb"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const graph::StaticGraph g = applied(c.mutation, {}, kTree);
    const Left l = left(g);
    EXPECT_EQ(l.nodes, c.expected.nodes);
    EXPECT_EQ(l.nodegroups, c.expected.nodegroups);
    EXPECT_EQ(l.edges, c.expected.edges);
    EXPECT_EQ(l.cards, c.expected.cards);
    EXPECT_EQ(l.bindings, c.expected.bindings);
    EXPECT_EQ(g.root.nodeid, "root");  // the separate root record is not touched
  }
}

TEST(Deletion, NodeWithChildrenOfCardinalityN) {
  // On the fixture model: the added N children's nodegroups and cards go with
  // their parent, the group's own nodegroup and card too.
  const graph::StaticGraph g = applied(R"(
      {"AddNode": {"parent_alias": "group", "alias": "x", "name": "X", "cardinality": "N", "datatype": "number",
                   "ontology_class": "E", "parent_property": "P", "options": {}}},
      {"DeleteNode": {"node_id": "group"}})",
                                       R"({"autocreate_widget": true})");
  EXPECT_EQ(g.nodes.size(), 1u);
  EXPECT_TRUE(g.nodegroups.empty());
  EXPECT_TRUE(g.cards->empty());
  EXPECT_TRUE(g.cards_x_nodes_x_widgets->empty());
  EXPECT_TRUE(g.edges.empty());
  EXPECT_EQ(g.functions_x_graphs->size(), 1u);
}

// Branches longer than the short lists of ids a removal gathers: a chain of
// twenty nodes of cardinality N, each its own nodegroup nested in the one
// above, goes whole, by its top node and by the fixture's nodegroup.
TEST(Deletion, LongBranches) {
  std::string chain;
  for (int i = 0; i < 20; ++i) {
    const std::string parent = i == 0 ? "group" : "k" + std::to_string(i - 1);
    chain += R"({"AddNode": {"parent_alias": ")" + parent + R"(", "alias": "k)" + std::to_string(i) +
             R"(", "name": "K", "cardinality": "N", "datatype": "string", "ontology_class": "E",)"
             R"( "parent_property": "P", "options": {}}},)";
  }
  for (const char* removal :
       {R"({"DeleteNode": {"node_id": "group"}})", R"({"DeleteNodegroup": {"nodegroup_id": "grp"}})"}) {
    SCOPED_TRACE(removal);
    const graph::StaticGraph g = applied(chain + removal, R"({"autocreate_card": true, "autocreate_widget": true})");
    EXPECT_EQ(g.nodes.size(), 1u);
    EXPECT_TRUE(g.nodegroups.empty());
    EXPECT_TRUE(g.cards->empty());
    EXPECT_TRUE(g.cards_x_nodes_x_widgets->empty());
    EXPECT_TRUE(g.edges.empty());
  }
}

TEST(Deletion, Refusals) {
  // A top node inside the subtree or the nodegroup.
  std::string top_inside(kTree);
  top_inside.replace(top_inside.find(R"("alias": "nb", "datatype": "string")"), 0, R"("istopnode": true, )");
  struct Case {
    const char* name;
    const char* mutation;
    std::string base;
    const char* message;
  };
  const Case cases[] = {
      {"no node", R"({"DeleteNode": {"node_id": "zz"}})", std::string(kTree), "Node not found: zz"},
      {"root by alias", R"({"DeleteNode": {"node_id": "r"}})", std::string(kTree), "Cannot delete root node: r"},
      {"top node below", R"({"DeleteNode": {"node_id": "na"}})", top_inside, "Cannot delete root node: b"},
      {"top node in nodegroup", R"({"DeleteNodegroup": {"nodegroup_id": "a"}})", top_inside,
       "Cannot delete root node: b"},
      {"no nodegroup", R"({"DeleteNodegroup": {"nodegroup_id": "zz"}})", std::string(kTree), "Nodegroup not found: zz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure(c.mutation, {}, c.base), c.message);
  }
}
