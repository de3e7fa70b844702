// The graph schema document and the indexed graph.
#include <gtest/gtest.h>

#include <string>

#include "graph/indexed_graph.hpp"
#include "graph/static_graph.hpp"
#include "json/writer.hpp"

namespace json = brintel::json;
using namespace brintel::graph;

namespace {

// The name stays empty, since the schema entries here don't show it. The alias has no default, so
// that a test has to choose between none, an empty one and a real one; they lead to different
// schema keys.
StaticNode node(std::string id, std::optional<std::string> alias, bool required = false) {
  StaticNode n;
  n.nodeid = std::move(id);
  n.datatype = "string";
  n.alias = std::move(alias);
  n.isrequired = required;
  return n;
}

StaticEdge edge(std::string from, std::string to) {
  StaticEdge e;
  e.domainnode_id = std::move(from);
  e.rangenode_id = std::move(to);
  return e;
}

// Compares schemas as text. Object keys come out sorted, so the expected strings don't depend on
// edge order except where two edges compete for one key.
std::string schema(const StaticGraph& g) { return json::to_string(g.get_schema()); }

}  // namespace

// The schema follows edges out of the root; the node list only supplies what an entry says, so a
// node that no edge reaches doesn't appear. The root itself gets no entry and needn't be listed.
TEST(GraphSchema, Cases) {
  struct Case {
    const char* what;
    std::vector<StaticNode> nodes;
    std::vector<StaticEdge> edges;
    std::string expected;
  };
  // An entry's key is the alias, or the node id when there is no alias; an empty alias is a real
  // alias and gives the key "". Siblings sharing a key are settled by edge order, so a1 wins
  // although a2 comes later among the nodes. "children" and "required" are left out when there is
  // nothing to say: in the cycle, both targets of b are already on the path, so b has no children.
  const Case cases[] = {
      {"nodes without edges", {node("r", "r"), node("a", "a")}, {}, "{}"},
      {"root not listed in nodes", {node("a", "a")}, {edge("r", "a")}, R"({"a":{"datatype":"string","nodeid":"a"}})"},
      {"keys: alias, empty alias, node id",
       {node("a", std::nullopt), node("b", ""), node("c", "c", true)},
       {edge("r", "a"), edge("r", "b"), edge("r", "c")},
       R"({"":{"datatype":"string","nodeid":"b"},"a":{"datatype":"string","nodeid":"a"},)"
       R"("c":{"datatype":"string","nodeid":"c","required":true}})"},
      {"children, and edges to missing nodes",
       {node("a", "a"), node("b", "b")},
       {edge("r", "a"), edge("a", "b"), edge("b", "zz"), edge("r", "missing")},
       R"({"a":{"children":{"b":{"datatype":"string","nodeid":"b"}},"datatype":"string","nodeid":"a"}})"},
      {"siblings with one alias: the later edge wins",
       {node("a1", "x"), node("a2", "x")},
       {edge("r", "a2"), edge("r", "a1")},
       R"({"x":{"datatype":"string","nodeid":"a1"}})"},
      {"the same edge twice",
       {node("a", "a")},
       {edge("r", "a"), edge("r", "a")},
       R"({"a":{"datatype":"string","nodeid":"a"}})"},
      {"a node reached along two paths",
       {node("a", "a"), node("b", "b"), node("c", "c")},
       {edge("r", "a"), edge("r", "b"), edge("a", "c"), edge("b", "c")},
       R"({"a":{"children":{"c":{"datatype":"string","nodeid":"c"}},"datatype":"string","nodeid":"a"},)"
       R"("b":{"children":{"c":{"datatype":"string","nodeid":"c"}},"datatype":"string","nodeid":"b"}})"},
      {"a cycle is cut at the node already on the path",
       {node("r", "r"), node("a", "a"), node("b", "b")},
       {edge("r", "a"), edge("a", "b"), edge("b", "a"), edge("b", "r")},
       R"({"a":{"children":{"b":{"datatype":"string","nodeid":"b"}},"datatype":"string","nodeid":"a"}})"},
      {"a self-loop",
       {node("a", "a")},
       {edge("r", "a"), edge("a", "a")},
       R"({"a":{"datatype":"string","nodeid":"a"}})"},
  };
  for (const Case& c : cases) {
    // A fresh graph for each row, with no call to build_indices, so the schema has to work from
    // the plain node and edge lists.
    StaticGraph g;
    g.root = node("r", "r");
    g.nodes = c.nodes;
    g.edges = c.edges;
    EXPECT_EQ(schema(g), c.expected) << c.what;
  }
}

TEST(GraphSchema, DeepChainIsBoundedAndDoesNotOverflow) {
  // Long enough that unbounded recursion along the chain would be likely to exhaust the stack.
  constexpr int kLength = 100000;
  StaticGraph g;
  g.root = node("r", "r");
  g.nodes.reserve(kLength);
  g.edges.reserve(kLength);
  std::string parent = "r";
  for (int i = 0; i < kLength; ++i) {
    std::string id = "n" + std::to_string(i);
    g.nodes.push_back(node(id, id));
    g.edges.push_back(edge(parent, id));
    parent = id;
  }
  json::Value s = g.get_schema();
  // Walk down: the document stops 63 levels below the root.
  int depth = 0;
  const json::Value* level = &s;
  // Each turn goes down one entry, taking the first because a chain has a single child per level.
  // The last entry has no "children", so get returns null and ends the walk.
  while (level && level->as_object() && !level->as_object()->empty()) {
    ++depth;
    const json::Value& entry = level->as_object()->begin()->value;
    level = entry.get("children");
  }
  // The entries n0 to n62 are present. In the text each level adds two nested objects, the map and
  // the entry in it, so 63 levels make 126, and the parse below must accept that depth.
  EXPECT_EQ(depth, 63);
  // The whole document reads back with the JSON reader's nesting limit.
  EXPECT_TRUE(json::parse(json::to_string(s)));
}

TEST(GraphSchema, RepeatedEdgesAreDescribedOnce) {
  // Every edge of a 60-level chain listed twice: the entries are the same, so
  // each level is described once rather than twice per level.
  StaticGraph g;
  g.root = node("r", "r");
  std::string parent = "r";
  // Sixty levels stay below the depth limit of 63, so the last node must be described and its
  // entry can be searched for by its exact text.
  for (int i = 0; i < 60; ++i) {
    std::string id = "n" + std::to_string(i);
    g.nodes.push_back(node(id, id));
    g.edges.push_back(edge(parent, id));
    g.edges.push_back(edge(parent, id));
    parent = id;
  }
  std::string text = schema(g);
  EXPECT_NE(text.find(R"("n59":{"datatype":"string","nodeid":"n59"})"), std::string::npos);
}

TEST(GraphSchema, SharedNodesDoNotMultiplyWithoutBound) {
  // A ladder of 40 diamonds: every node is reached along 2^k paths. Described
  // again under each path, the document would have some 2^41 entries; it
  // stays bounded, and the root's children are all listed.
  StaticGraph g;
  g.root = node("r", "r");
  std::string top = "r";
  // The depth limit alone wouldn't contain this. A diamond takes two levels, so the joint 31
  // diamonds down sits at level 62, still inside the limit, and is reached along 2^31 paths.
  for (int i = 0; i < 40; ++i) {
    std::string a = "a" + std::to_string(i), b = "b" + std::to_string(i), j = "j" + std::to_string(i);
    for (const std::string& id : {a, b, j}) g.nodes.push_back(node(id, id));
    g.edges.push_back(edge(top, a));
    g.edges.push_back(edge(top, b));
    g.edges.push_back(edge(a, j));
    g.edges.push_back(edge(b, j));
    top = j;
  }
  json::Value s = g.get_schema();
  ASSERT_TRUE(s.as_object());
  // a0 and b0, the two children of the root, must both survive whatever is cut further down.
  EXPECT_EQ(s.as_object()->size(), 2u);
  EXPECT_TRUE(s.get("a0") && s.get("b0"));
  EXPECT_LT(json::to_string(s).size(), 100u * 1000 * 1000);
}

// The maps are filled in list order and a later entry replaces an earlier one. For the alias x
// that leaves node b, and for the id a it leaves the second node, with alias y. An empty alias
// isn't indexed, though its node is still found by id.
TEST(IndexedGraph, MapsHoldCopiesAndLaterEntriesWin) {
  StaticGraph g;
  g.nodes = {node("a", "x"), node("a", "y"), node("b", "x"), node("c", "")};
  // Edges are taken as they stand: a repeated edge lists the child twice, and an edge between ids
  // that belong to no node still gets its entry. A node without outgoing edges has no entry, not
  // an empty one.
  g.edges = {edge("a", "b"), edge("a", "b"), edge("zz", "yy")};
  StaticNodegroup ng1;
  ng1.nodegroupid = "ng";
  StaticNodegroup ng2 = ng1;
  ng2.cardinality = "n";
  g.nodegroups = {ng1, ng2};
  // The graph is moved in, so g must not be relied on after this; the copy to look at is ig.graph.
  IndexedGraph ig = IndexedGraph::new_(std::move(g));
  EXPECT_EQ(ig.nodes_by_id.size(), 3u);
  EXPECT_EQ(ig.nodes_by_id.at("a").alias, "y");
  EXPECT_EQ(ig.nodes_by_alias.at("x").nodeid, "b");
  EXPECT_FALSE(ig.nodes_by_alias.contains(""));
  EXPECT_TRUE(ig.nodes_by_id.contains("c"));
  EXPECT_EQ(ig.children_by_node.at("a"), (std::vector<std::string>{"b", "b"}));
  EXPECT_EQ(ig.children_by_node.at("zz"), (std::vector<std::string>{"yy"}));
  EXPECT_FALSE(ig.children_by_node.contains("b"));
  EXPECT_EQ(ig.nodegroups_by_id.at("ng").cardinality, "n");
  EXPECT_FALSE(ig.graph.node_by_id());  // the graph's own indices are left alone
  ig.graph.nodes[0].name = "changed";
  EXPECT_EQ(ig.nodes_by_id.at("a").name, "");

  IndexedGraph empty = IndexedGraph::new_(StaticGraph{});
  EXPECT_TRUE(empty.nodes_by_id.empty() && empty.children_by_node.empty() && empty.nodes_by_alias.empty() &&
              empty.nodegroups_by_id.empty());
}
