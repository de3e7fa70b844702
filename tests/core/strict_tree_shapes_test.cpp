// Strict tree-to-tiles refuses what its walk would pass by or lose: a
// top-level key naming the root or a node further down, a semantic node's
// value (or array element) that is not an object of its children, a value
// of a node that holds none, and members no step reads.
// Every walk alike (the parsed tree directly, the reference walk, the
// tokens); lenient conversions keep their tiles.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "resource_fixture.hpp"
#include "resources/conversion/tree_to_tiles.hpp"

namespace json = brintel::json;
namespace res = brintel::resources;
using brintel::graph::StaticGraph;
using fixture::parse;

namespace {

// The fixture model; with `valued`, "part" holds a number of its own.
StaticGraph model(bool valued) {
  StaticGraph g = fixture::graph();
  if (valued)
    for (auto& n : g.nodes)
      if (n.nodeid == "ng-part") n.datatype = "number";
  g.build_indices();
  return g;
}

std::string below(const std::string& key) {
  return "Field '" + key +
         "' is the alias of a node below the top level of the graph: a tree gives it inside its parent's object";
}

// Strict conversions of the tree text on every walk (the parsed tree
// directly and by the reference walk, the tokens) give `expected` ("" for a
// conversion); the lenient one gives `lenient_tiles` tiles, returned.
std::vector<brintel::graph::StaticTile> expect_on_every_walk(const res::PreparedGraph& prepared, bool from_camel,
                                                             const std::string& text, const std::string& expected,
                                                             std::size_t lenient_tiles) {
  json::Value tree = parse(text);
  tree.as_object()->insert_or_assign("resourceinstanceid", json::Value("r-1"));
  std::vector<brintel::graph::StaticTile> tiles;
  for (bool reference : {false, true}) {
    res::TreeToTilesOptions o;
    o.strict = true;
    o.from_camel = from_camel;
    o.reference_walk = reference;
    auto parsed = res::single_tree_to_resource(tree, prepared, o);
    EXPECT_EQ(parsed ? "" : parsed.error(), expected) << "reference " << reference;
    const res::TreeText tokens_text(text, prepared);
    auto tokens = tokens_text.to_resource(res::TreeIds{"r-1", fixture::kGraphId}, prepared, o);
    EXPECT_EQ(tokens ? "" : tokens.error(), expected) << "tokens, reference " << reference;
    o.strict = false;
    auto lenient = res::single_tree_to_resource(tree, prepared, o);
    EXPECT_TRUE(lenient) << lenient.error();
    if (!lenient) continue;
    EXPECT_EQ(lenient->tiles->size(), lenient_tiles);
    tiles = *lenient->tiles;
  }
  return tiles;
}

TEST(StrictTreeShapes, RefusesValuesTheWalkWouldNotKeepOnEveryWalk) {
  static const StaticGraph semantic_graph = model(false);
  static const StaticGraph valued_graph = model(true);
  const res::PreparedGraph semantic(semantic_graph);
  const res::PreparedGraph valued(valued_graph);
  struct Case {
    bool valued;
    bool from_camel;
    std::string tree;
    std::string expected;  // "" for a conversion
    std::size_t lenient_tiles;
  };
  const Case cases[] = {
      {false, false, R"({"name_text":"A"})", below("name_text"), 0},
      {false, false, R"({"event_year":[1]})", below("event_year"), 0},
      {false, true, R"({"eventYear":[1]})", below("eventYear"), 0},
      {false, false, R"({"root":{"name":{"name_text":"A"}}})",
       "Field 'root' is the alias of the graph's root: a tree gives the root's children at its top level", 0},
      // The first in byte order, whichever its fault.
      {false, false, R"({"zzz":1,"part_label":"a"})", below("part_label"), 0},
      {false, false, R"({"aaa":1,"part_label":"a"})", "Unknown field 'aaa' not found in graph aliases", 0},
      {false, false, R"({"part":"x"})", "Field 'part' takes an object of its child nodes, not a string", 1},
      {false, false, R"({"name":12.5})", "Field 'name' takes an object of its child nodes, not a number", 1},
      {false, true, R"({"event":true})", "Field 'event' takes an object of its child nodes, not a boolean", 1},
      {false, false, R"({"part":[{"part_label":"a"},null,"x"]})",
       "Field 'part' takes objects of its child nodes, not a string (element 2)", 2},
      {false, false, R"({"name":[[1]]})", "Field 'name' takes objects of its child nodes, not a list (element 0)", 1},
      {false, true, R"({"event":{"eventYear":[1]},"part":[{"partLabel":"a"},7]})",
       "Field 'part' takes objects of its child nodes, not a number (element 1)", 4},
      // A fault inside an earlier element comes first, in the walk's order.
      {false, false, R"({"part":[{"nope":1},"x"]})",
       "Unknown field 'nope' in 'part' - valid fields: {\"part_label\", \"part_ref\"}", 2},
      {false, false, R"({"part":[null,{"part_label":"a"}],"name":{"name_text":"A"}})", "", 2},
      // A node with a datatype keeps a plain value as its own, one per element.
      {true, false, R"({"part":[1,{"_":2,"part_label":"a"}]})", "", 2},
      {true, false, R"({"part":3})", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tree);
    expect_on_every_walk(c.valued ? valued : semantic, c.from_camel, c.tree, c.expected, c.lenient_tiles);
  }
}

// The fixture model with a semantic node without child nodes, `flag` (its
// own nodegroup, n), a top-level string node aliased `graph_id`, and a
// collector `name_tags` of several values in the tile of "ng-name".
StaticGraph model_with_empty_and_id_nodes() {
  StaticGraph g = fixture::graph();
  brintel::graph::StaticNode tags = fixture::node("n-tags", "name_tags", "Name Tags", "string", "ng-name");
  tags.is_collector = true;
  g.nodes.push_back(tags);
  g.edges.push_back(fixture::edge("ng-name", "n-tags"));
  g.nodes.push_back(fixture::node("ng-flag", "flag", "Flag", "semantic", "ng-flag"));
  g.nodes.push_back(fixture::node("ng-gid", "graph_id", "Graph Id", "string", "ng-gid"));
  g.nodegroups.push_back(fixture::nodegroup("ng-flag", "n", std::nullopt));
  g.nodegroups.push_back(fixture::nodegroup("ng-gid", "1", std::nullopt));
  g.edges.push_back(fixture::edge("r", "ng-flag"));
  g.edges.push_back(fixture::edge("r", "ng-gid"));
  g.build_indices();
  return g;
}

// Strict refuses every member no step of the walk reads, on the parsed
// tree, the reference walk and the tokens, and accepts what holds nothing
// to lose; lenient keeps what it read.
TEST(StrictTreeShapes, RefusesMembersNoStepReads) {
  static const StaticGraph graph = model_with_empty_and_id_nodes();
  const res::PreparedGraph prepared(graph);
  struct Case {
    bool from_camel;
    std::string tree;
    std::string expected;  // "" for a conversion
    std::size_t lenient_tiles;
  };
  const std::string no_value = ": it is a semantic node without child nodes; give it null or leave it out";
  const Case cases[] = {
      // A semantic node without children holds no value.
      {false, R"({"flag":"M1"})", "Field 'flag' takes no value, not a string" + no_value, 1},
      {false, R"({"flag":["M1"]})", "Field 'flag' takes no value, not a string (element 0)" + no_value, 1},
      {false, R"({"flag":[null,[1]]})", "Field 'flag' takes no value, not a list (element 1)" + no_value, 2},
      {false, R"({"flag":{"zz":"M1"}})", "Unknown field 'zz' in 'flag' - valid fields: {}", 1},
      {true, R"({"flag":{"_":null}})", "Unknown field '_' in 'flag' - valid fields: {}", 1},
      {false, R"({"flag":null})", "", 1},
      {false, R"({"flag":[{},{}]})", "", 2},
      {true, R"({"flag":[null]})", "", 1},
      {false, R"({"part":null})", "", 1},
      // Groups of a cardinality-1 nodegroup holding nothing, however many.
      {false, R"({"name":[{},{"name_text":null}]})", "", 2},
      {true, R"({"name":[{"nameText":null},{"name_text":"A"}]})", "", 2},
      // A node without children reads only "_" (else "_value") of an object.
      {false, R"({"name":{"name_text":{"_":"A","x":1}}})",
       "Field 'x' in 'name_text' would be lost: the node's value is read from its \"_\" member alone; give the "
       "value without other fields",
       1},
      {false, R"({"name":{"name_text":{"_":"A","_value":"B"}}})",
       "Field '_value' in 'name_text' would be lost: the node's value is read from its \"_\" member alone; give "
       "the value without other fields",
       1},
      {false, R"({"name":{"name_text":{"_value":"A","b":null}}})",
       "Field 'b' in 'name_text' would be lost: the node's value is read from its \"_value\" member alone; give "
       "the value without other fields",
       1},
      {false, R"({"name":{"name_text":{"en":"A","fr":"B"}}})", "", 1},
      // Camel-case keys: one member per node is read, by form then key order.
      {true, R"({"name":{"name_text":"A","nameText":"B"}})",
       "Field 'nameText' in 'name' is a second key for 'name_text', which is read from 'name_text': the value "
       "would be lost; give each node one key",
       1},
      {true, R"({"name":{"NameText":"C","nameText":"B"}})",
       "Field 'NameText' in 'name' is a second key for 'name_text', which is read from 'nameText': the value "
       "would be lost; give each node one key",
       1},
      {true, R"({"Name":{"nameText":"A"},"name":{}})",
       "Field 'Name' is a second key for 'name', which is read from 'name': the value would be lost; give each "
       "node one key",
       1},
      // The root's id keys are the resource's: the node aliased graph_id
      // takes no value from a tree.
      {true, R"({"graphId":"x"})",
       "Field 'graphId' names the top-level node 'graph_id', whose alias the tree keeps for the resource's own "
       "'graph_id': a tree cannot give that node a value; give the node another alias",
       0},
      {false, R"({"graph_id":"x","name":{"name_text":"A"}})", "", 1},
      {true, R"({"graph_id":"x","name":{"nameText":"A"}})", "", 1},
      // A node sharing its parent's tile holds one value there.
      {false, R"({"name":{"name_tags":["a",null,"b"]}})",
       "Cardinality error for 'name_tags': it shares its parent's tile of nodegroup ng-name, which holds one value "
       "of it, but the tree gives 2; give it one value, not a list",
       1},
      {true, R"({"name":{"nameTags":[null,"b"]}})", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tree);
    for (const auto& tile : expect_on_every_walk(prepared, c.from_camel, c.tree, c.expected, c.lenient_tiles))
      EXPECT_NE(tile.nodegroup_id, "ng-gid");
  }
}

}  // namespace
