// Strict tree-to-tiles refuses what its walk would pass by or lose: a
// top-level key naming the root or a node further down, and a semantic
// node's value (or array element) that is not an object of its children.
// Every walk alike (the parsed tree directly, the reference walk, the
// tokens); lenient conversions keep their tiles.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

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
      {false, false, R"({"name":[[1]]})", "Field 'name' takes objects of its child nodes, not a list (element 0)",
       1},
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
    const res::PreparedGraph& prepared = c.valued ? valued : semantic;
    json::Value tree = parse(c.tree);
    tree.as_object()->insert_or_assign("resourceinstanceid", json::Value("r-1"));
    for (bool reference : {false, true}) {
      res::TreeToTilesOptions o;
      o.strict = true;
      o.from_camel = c.from_camel;
      o.reference_walk = reference;
      auto parsed = res::single_tree_to_resource(tree, prepared, o);
      EXPECT_EQ(parsed ? "" : parsed.error(), c.expected) << "reference " << reference;
      const res::TreeText text(c.tree, prepared);
      auto tokens = text.to_resource(res::TreeIds{"r-1", fixture::kGraphId}, prepared, o);
      EXPECT_EQ(tokens ? "" : tokens.error(), c.expected) << "tokens, reference " << reference;
      o.strict = false;
      auto lenient = res::single_tree_to_resource(tree, prepared, o);
      ASSERT_TRUE(lenient) << lenient.error();
      EXPECT_EQ(lenient->tiles->size(), c.lenient_tiles);
    }
  }
}

}  // namespace
