// Tiles to tree and tree to tiles on the hand-built fixture graph: golden
// trees and tiles written from the rules, round trips, the errors, and the
// readings that keep what the rendering wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "json/writer.hpp"
#include "json_test_util.hpp"
#include "registry/registry.hpp"
#include "resource_fixture.hpp"
#include "resources/conversion/tiles_to_tree.hpp"
#include "resources/conversion/tree_to_tiles.hpp"
#include "text/identifiers.hpp"

namespace json = brintel::json;
namespace res = brintel::resources;
using brintel::graph::StaticGraph;
using brintel::graph::StaticTile;
using brintel::resources::PreparedGraph;
using brintel::resources::StaticResource;
using fixture::parse;

namespace {

// The graph is built on the first call and then shared as a const reference by the tests that
// leave it alone. A test that needs other aliases or datatypes takes its own copy from
// fixture::graph(), edits that and builds its indices again, so the shared one keeps its state
// whatever order the tests run in.
const StaticGraph& graph() {
  static const StaticGraph g = fixture::graph();
  return g;
}

// Strict is the default here, and random_ids is left as the library sets it, so a resource id
// comes from the slug unless the tree brings its own. A tree without a name text then fails with a
// slug message, which is why tests on nameless trees set random_ids first.
res::TreeToTilesOptions options(bool strict = true) {
  res::TreeToTilesOptions o;
  o.strict = strict;
  return o;
}

// A gtest ASSERT can only stand in a function returning void, so failure is reported with EXPECT
// and followed by an explicit return. Without that return the error result would be dereferenced
// on the next line. The caller then gets an empty Value, which its own comparison reports as well.
json::Value tree_of(const std::string& resource) {
  auto trees = res::tiles_to_tree(parse(resource), graph());
  EXPECT_TRUE(trees) << trees.error();
  if (!trees) return {};
  EXPECT_EQ(trees->as_array()->size(), 1u);
  return trees->as_array()->front();
}

// Tiles with their random ids replaced: sorted by nodegroup, sort order and
// data, named T0, T1, ... in that order; parent links by those names.
std::string canonical_tiles(const std::vector<StaticTile>& tiles) {
  // Pointers are sorted rather than tiles, so the caller's vector keeps its order and no tile is
  // copied.
  std::vector<const StaticTile*> sorted;
  for (const StaticTile& t : tiles) sorted.push_back(&t);
  // A missing sort order counts as -1, so such a tile is listed before order 0; the rendering of a
  // tree puts it last instead, and the two orders must not be confused. Data compares as written
  // text, which settles ties such as two tiles of one nodegroup with the same order. Tiles equal
  // in all three keep their incoming order.
  std::stable_sort(sorted.begin(), sorted.end(), [](const StaticTile* a, const StaticTile* b) {
    auto key = [](const StaticTile* t) {
      return std::tuple(t->nodegroup_id, t->sortorder.value_or(-1), json::to_string(json::Value(t->data)));
    };
    return key(a) < key(b);
  });
  std::map<std::string, std::string> names;
  // The number is the position in the sorted list, so a tile without an id still uses one up,
  // though its line starts with an empty name. The names must be complete before the first line is
  // written, because a child may sort ahead of its parent.
  for (std::size_t i = 0; i < sorted.size(); ++i)
    if (sorted[i]->tileid) names[*sorted[i]->tileid] = "T" + std::to_string(i);
  std::string out;
  for (const StaticTile* t : sorted) {
    out += names[t->tileid.value_or("")] + " " + t->nodegroup_id;
    // A parent id that belongs to none of the tiles prints as "?", which makes a broken link show
    // up in the comparison. The contains() check is needed because operator[] alone would insert
    // an empty name and hide it.
    if (t->parenttile_id) out += " parent=" + (names.contains(*t->parenttile_id) ? names[*t->parenttile_id] : "?");
    if (t->sortorder) out += " order=" + std::to_string(*t->sortorder);
    out += " " + json::to_string(json::Value(t->data)) + "\n";
  }
  return out;
}

// Like tree_of, this reports a failed conversion and hands back an empty resource in place of one.
// It takes its options by reference and defaults to the strict, slug-based ones, so the tree
// passed must then supply either its own id or what the slug template needs.
StaticResource convert_tree(const json::Value& tree, const res::TreeToTilesOptions& o = options()) {
  auto wrapper = res::tree_to_tiles_with_options(tree, graph(), o);
  EXPECT_TRUE(wrapper) << wrapper.error();
  if (!wrapper) return {};
  EXPECT_EQ(wrapper->business_data.resources.size(), 1u);
  return wrapper->business_data.resources.front();
}

// The tree read from its text, as the binding reads it (the two ids set
// on it), and its parsed form with the same two members set: the same
// resource or the same message.
void expect_text_reading_agrees(const std::string& text, const res::TreeToTilesOptions& o) {
  SCOPED_TRACE(text);
  const PreparedGraph prepared(graph());
  // The text form is built before any ids are known, and the ids arrive later through TreeIds. The
  // parsed tree has no such second step, so the same two ids are written into it as members,
  // replacing any that the text carried.
  const res::TreeText read(text, prepared);
  json::Value tree = parse(text);
  ASSERT_EQ(read.is_object(), tree.is_object());
  // A text such as "5" or "[5]" ends here: both forms agree that it is no object, and there are no
  // members in which ids could be set. The return, like a failing ASSERT, leaves only this helper,
  // so the caller goes on to its next case.
  if (!read.is_object()) return;
  tree.as_object()->insert_or_assign("resourceinstanceid", json::Value("r-1"));
  tree.as_object()->insert_or_assign("graph_id", json::Value("g-1"));
  auto parsed = res::single_tree_to_resource(tree, prepared, o);
  auto direct = read.to_resource(res::TreeIds{"r-1", "g-1"}, prepared, o);
  ASSERT_EQ(parsed.has_value(), direct.has_value());
  if (!parsed) {
    EXPECT_EQ(direct.error(), parsed.error());
    return;
  }
  // Tile ids are random in each conversion, so the tiles can only be compared in canonical form.
  // The empty vector stands in for absent tiles, which makes a resource with no tiles member equal
  // to one with an empty list.
  EXPECT_EQ(canonical_tiles(direct->tiles.value_or(std::vector<StaticTile>{})),
            canonical_tiles(parsed->tiles.value_or(std::vector<StaticTile>{})));
  EXPECT_EQ(direct->resourceinstance.name, parsed->resourceinstance.name);
  EXPECT_EQ(direct->resourceinstance.graph_id, parsed->resourceinstance.graph_id);
  EXPECT_EQ(direct->resourceinstance.legacyid, parsed->resourceinstance.legacyid);
}

// Success is given as the word "ok", so one table can hold both trees that are refused and trees
// that must pass, with a single string comparison for either.
std::string error_of_tree(const std::string& tree, const res::TreeToTilesOptions& o = options()) {
  auto wrapper = res::tree_to_tiles_with_options(parse(tree), graph(), o);
  return wrapper ? "ok" : wrapper.error();
}

}  // namespace

TEST(TilesToTree, GoldenTree) { EXPECT_EQ(tree_of(fixture::kResource), parse(fixture::kTree)); }

// The envelope holds the same resource twice, ids included, and still gives two trees: resources
// are rendered one by one and not merged by id. The second half sends the same input through the
// overload that takes a PreparedGraph.
TEST(TilesToTree, EnvelopeAndPreparedGraphGiveTheSameTrees) {
  const std::string envelope =
      R"({"business_data":{"resources":[)" + fixture::kResource + "," + fixture::kResource + "]}}";
  auto plain = res::tiles_to_tree(parse(envelope), graph());
  ASSERT_TRUE(plain) << plain.error();
  ASSERT_EQ(plain->as_array()->size(), 2u);
  EXPECT_EQ(plain->as_array()->at(1), parse(fixture::kTree));
  const PreparedGraph prepared(graph());
  auto again = res::tiles_to_tree(parse(envelope), prepared);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *plain);
}

TEST(TilesToTree, Cases) {
  // The object is left open on purpose: the helper below adds further members of
  // "resourceinstance" before closing it. The helper shares its name with the namespace alias, yet
  // res::tiles_to_tree still resolves, because a name looked up before :: ignores variables.
  const std::string meta = R"("resourceinstance":{"graph_id":"g","resourceinstanceid":"r")";
  auto res = [&](const std::string& rest, const std::string& extra_meta = "") {
    return "{" + meta + extra_meta + "}" + rest + "}";
  };
  struct Case {
    const char* what;
    std::string input;
    std::string expected;  // the tree, or the error
  };
  // Some results rest on details of the input. With tile "a" unsorted and tile "b" at order 5, "y"
  // comes before "x". With one year tile pointing to a parent "gone" and another with no parent,
  // only the value 2 is rendered, and an "event" object appears around it although the input has
  // no ng-event tile.
  const std::vector<Case> cases = {
      {"no tiles at all", res(R"(,"tiles":[])"), R"({"graph_id":"g","resourceinstanceid":"r"})"},
      {"stored descriptors keyed by language",
       res(R"(,"tiles":[])", R"(,"descriptors":{"en":{"name":"N","description":"D"}})"),
       R"({"_description":"D","_name":"N","graph_id":"g","resourceinstanceid":"r"})"},
      {"a semantic tile with empty data",
       res(R"(,"tiles":[{"tileid":"a","nodegroup_id":"ng-name","resourceinstance_id":"r","data":{}}])"),
       R"({"graph_id":"g","name":{},"resourceinstanceid":"r"})"},
      {"a repeating semantic tile with empty data",
       res(R"(,"tiles":[{"tileid":"a","nodegroup_id":"ng-part","resourceinstance_id":"r","data":{}}])"),
       R"({"graph_id":"g","part":[{}],"resourceinstanceid":"r"})"},
      {"data for a node of another nodegroup is not read",
       res(R"(,"tiles":[{"tileid":"a","nodegroup_id":"ng-name","resourceinstance_id":"r","data":{"n-part-label":{"en":"x"}}}])"),
       R"({"graph_id":"g","name":{},"resourceinstanceid":"r"})"},
      {"a tile without sort order comes last",
       res(R"(,"tiles":[{"tileid":"a","nodegroup_id":"ng-part","resourceinstance_id":"r","data":{"n-part-label":"x"}},)"
           R"({"tileid":"b","nodegroup_id":"ng-part","resourceinstance_id":"r","sortorder":5,"data":{"n-part-label":"y"}}])"),
       R"({"graph_id":"g","part":[{"part_label":{"en":"y"}},{"part_label":{"en":"x"}}],"resourceinstanceid":"r"})"},
      {"a child tile without parent is rendered under every tile of the parent nodegroup",
       res(R"(,"tiles":[{"tileid":"a","nodegroup_id":"ng-part","resourceinstance_id":"r","sortorder":0,"data":{}},)"
           R"({"tileid":"b","nodegroup_id":"ng-part","resourceinstance_id":"r","sortorder":1,"data":{}},)"
           R"({"tileid":"c","nodegroup_id":"ng-ref","resourceinstance_id":"r","data":{"ng-ref":[]}}])"),
       R"({"graph_id":"g","part":[{"part_ref":[[]]},{"part_ref":[[]]}],"resourceinstanceid":"r"})"},
      {"a child tile whose parent tile is missing is not rendered",
       res(R"(,"tiles":[{"tileid":"c","nodegroup_id":"ng-year","resourceinstance_id":"r","parenttile_id":"gone","data":{"ng-year":1}},)"
           R"({"tileid":"d","nodegroup_id":"ng-year","resourceinstance_id":"r","data":{"ng-year":2}}])"),
       R"({"event":{"event_year":[2]},"graph_id":"g","resourceinstanceid":"r"})"},
      {"a value that cannot be rendered is left out",
       res(R"(,"tiles":[{"tileid":"a","nodegroup_id":"ng-name","resourceinstance_id":"r","data":{"n-name-text":5,"n-name-type":true}}])"),
       R"({"graph_id":"g","name":{},"resourceinstanceid":"r"})"},
      {"no tiles key", "{" + meta + "}}", "Resource has no tiles"},
      {"not a resource", R"({"business_data":{}})", "Input must be BusinessDataWrapper or StaticResource"},
      {"a resource in the envelope that does not read", R"({"business_data":{"resources":[{}]}})",
       "Failed to parse resource: missing field `resourceinstance`"},
  };
  for (const Case& c : cases) {
    auto trees = res::tiles_to_tree(parse(c.input), graph());
    const std::string got = trees ? json::to_string(trees->as_array()->front()) : trees.error();
    // An expected tree is parsed and written again so that both sides have the writer's layout and
    // key order, while an expected error is compared as it stands. If an error comes where a tree
    // was wanted, the message itself lands in the failed comparison and can be read there.
    EXPECT_EQ(got, trees ? json::to_string(parse(c.expected)) : c.expected) << c.what;
  }
}

// The node is given an alias that is also the name of a resource-level member. By itself its empty
// tile would render as {}, as "name" does in the cases above, but the single member left in the
// tree is the resource's own "G".
TEST(TilesToTree, ResourceLevelKeysReplaceNodeKeys) {
  StaticGraph g = fixture::graph();
  for (auto& n : g.nodes)
    if (n.alias == "name") n.alias = "graph_id";
  // The indices are rebuilt after the alias edit so that they describe the nodes as they now are.
  // The same call follows each later change to a graph's aliases, datatypes or nodegroups in these
  // tests.
  g.build_indices();
  auto trees = res::tiles_to_tree(
      parse(
          R"({"resourceinstance":{"graph_id":"G","resourceinstanceid":"r"},"tiles":[{"tileid":"a","nodegroup_id":"ng-name","resourceinstance_id":"r","data":{}}]})"),
      g);
  ASSERT_TRUE(trees) << trees.error();
  EXPECT_EQ(json::to_string(trees->as_array()->front()), R"({"graph_id":"G","resourceinstanceid":"r"})");
}

TEST(TilesToTree, GraphWithoutIndices) {
  StaticGraph g = fixture::graph();
  // The fixture graph comes with its indices built, so they have to be dropped explicitly to reach
  // this state. Both directions then answer with the same message as an ordinary error result,
  // before any tile or tree is converted.
  g.invalidate_indices();
  auto r = res::tiles_to_tree(parse(fixture::kResource), g);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Graph indices not built - call build_indices() first");
  auto t = res::tree_to_tiles_with_options(parse(fixture::kTree), g, options());
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error(), "Graph indices not built - call build_indices() first");
}

// The name and slug are not passed in: they are worked out from the tiles through the graph, "Ann
// House" giving "ann-house". With no tiles there is nothing to work them out from, so the
// descriptors stay empty and the name falls back to the resource id, "res-9".
TEST(TilesToTree, CreateStaticResource) {
  auto r = json::from_value<StaticResource>(parse(fixture::kResource));
  ASSERT_TRUE(r) << r.error();
  StaticResource made = res::create_static_resource("res-9", "g9", *r->tiles, graph());
  EXPECT_EQ(
      json::to_text(made.resourceinstance),
      R"({"descriptors":{"name":"Ann House","slug":"ann-house"},"graph_id":"g9","name":"Ann House","resourceinstanceid":"res-9"})");
  EXPECT_EQ(made.tiles_loaded, std::optional<bool>(true));
  EXPECT_EQ(made.tiles->size(), 5u);
  StaticResource bare = res::create_static_resource("res-9", "g9", {}, graph());
  EXPECT_EQ(json::to_text(bare.resourceinstance),
            R"({"descriptors":{},"graph_id":"g9","name":"res-9","resourceinstanceid":"res-9"})");
}

TEST(TreeToTiles, GoldenTiles) {
  StaticResource r = convert_tree(parse(fixture::kTree));
  // The tree's own id wins over the slug.
  EXPECT_EQ(r.resourceinstance.resourceinstanceid, "res-1");
  EXPECT_EQ(json::to_text(r.resourceinstance),
            R"({"descriptors":{"name":"Ann House","slug":"ann-house"},"graph_id":")" + fixture::kGraphId +
                R"(","name":"Ann House","resourceinstanceid":"res-1","legacyid":"L-1"})");
  // The numbering follows the canonical sort, so "parent=T2" says that the reference hangs under
  // part "A", the one with order 0, and not under "B" at T3. These are six tiles where the fixture
  // resource has five, so the way back is checked by comparing trees and not tiles.
  EXPECT_EQ(canonical_tiles(*r.tiles),
            "T0 ng-event order=0 {}\n"
            R"(T1 ng-name order=0 {"n-name-text":{"en":"Ann House"},"n-name-type":")" +
                fixture::kType + "\"}\n" +
                R"(T2 ng-part order=0 {"n-part-label":{"en":"A"}})"
                "\n"
                R"(T3 ng-part order=1 {"n-part-label":{"en":"B"}})"
                "\n"
                R"(T4 ng-ref parent=T2 order=0 {"ng-ref":[{"resourceId":")" +
                fixture::kRef + "\"}]}\n" +
                R"(T5 ng-year parent=T0 order=0 {"ng-year":1999})"
                "\n");
  // The resource id has to reach each tile, not just the metadata, since a tile carries its own
  // copy of it.
  for (const StaticTile& t : *r.tiles) EXPECT_EQ(t.resourceinstance_id, "res-1");
  // And back: the same tree.
  auto trees = res::tiles_to_tree(json::to_value(r), graph());
  ASSERT_TRUE(trees) << trees.error();
  EXPECT_EQ(trees->as_array()->front(), parse(fixture::kTree));
}

TEST(TreeToTiles, ResourceIds) {
  json::Value tree = parse(fixture::kTree);
  // With its own id removed, the tree has to be given one. A version 5 UUID is a hash of its
  // inputs, so the same graph id and slug give the same resource id in both conversions, and a
  // repeated import meets the same resource.
  tree.as_object()->erase("resourceinstanceid");
  const std::string from_slug = brintel::text::generate_uuid_v5("resource", fixture::kGraphId, "ann-house");
  StaticResource a = convert_tree(tree), b = convert_tree(tree);
  EXPECT_EQ(a.resourceinstance.resourceinstanceid, from_slug);
  EXPECT_EQ(b.resourceinstance.resourceinstanceid, from_slug);
  for (const StaticTile& t : *a.tiles) EXPECT_EQ(t.resourceinstance_id, from_slug);
  // Only the resource id is repeatable. Tile ids are drawn anew in each conversion, which is why
  // other tests compare tiles through canonical_tiles.
  EXPECT_NE(a.tiles->front().tileid, b.tiles->front().tileid);
  // Tiles come in the order the tree is walked, whatever the random ids.
  for (std::size_t i = 0; i < a.tiles->size(); ++i) EXPECT_EQ((*a.tiles)[i].nodegroup_id, (*b.tiles)[i].nodegroup_id);

  res::TreeToTilesOptions keyed = options();
  // The key takes the place of the slug in the hash. A tree with another name therefore gets the
  // same resource id as long as the key is the same, and the caller must pick a different key for
  // each resource that is to stay distinct.
  keyed.id_key = "Ann";
  const std::string from_key = brintel::text::generate_uuid_v5("resource", fixture::kGraphId, "Ann");
  EXPECT_EQ(convert_tree(tree, keyed).resourceinstance.resourceinstanceid, from_key);
  json::Value other = parse(R"({"name":{"name_text":"Other"}})");
  EXPECT_EQ(convert_tree(other, keyed).resourceinstance.resourceinstanceid, from_key);

  res::TreeToTilesOptions random = options();
  random.random_ids = true;
  // This tree has no name text, so the slug way would fail on it. With random_ids no slug is asked
  // for, and converting the same tree twice gives two different ids.
  json::Value no_name = parse(R"({"part":[{"part_label":"x"}]})");
  EXPECT_NE(convert_tree(no_name, random).resourceinstance.resourceinstanceid,
            convert_tree(no_name, random).resourceinstance.resourceinstanceid);

  json::Value number_id = parse(fixture::kTree);
  // An id that is not a string is passed over and not refused, even in strict mode: the number 5
  // leaves the resource with the id its slug gives.
  number_id.as_object()->insert_or_assign("resourceinstanceid", json::Value(5));
  EXPECT_EQ(convert_tree(number_id).resourceinstance.resourceinstanceid, from_slug);
}

// How a tree came out of routed_tree_to_tiles: its route, the form of its
// tiles, and the ids of its first resource; or its message.
std::string routed_outcome(json::Result<res::RoutedTiles> r) {
  if (!r) return "error: " + r.error();
  // The route is used as an index, so the names must stand in the order of the enumerators,
  // starting at 0. A route added or moved in the enum needs the same change here.
  constexpr const char* kRoutes[] = {"tokens", "parsed", "reference"};
  std::string out = kRoutes[static_cast<int>(r->route)];
  out += std::holds_alternative<res::ConvertedResource>(r->tiles) ? ", converted" : ", resources";
  // The form of the tiles is noted before the resources are taken, so that the text records what
  // the routing returned and not what taking the resources made of it.
  const res::BusinessDataWrapper resources = r->take_resources();
  const auto& first = resources.business_data.resources.at(0).resourceinstance;
  return out + ", " + first.resourceinstanceid + " in " + first.graph_id;
}

// The route each form of a tree takes under the options, with the form of
// its tiles and how it takes its ids: the rule every caller goes through.
TEST(TreeToTiles, RouteByFormAndOptions) {
  const PreparedGraph prepared(graph());
  const std::string object = R"({"resourceinstanceid":"own","name":{"name_text":{"en":"Ann"}}})";
  const std::string array = "[" + object + "]";
  const res::TreeIds given{"r-1", "g-1"};
  // The two rules differ in who decides. "call" hands over both ids, and they win over the tree's
  // "own". "batch" gives no ids, only a graph id for a tree that lacks one: the object has its own
  // resource id but no graph_id, which gives "own in g-absent".
  const res::TreeIdRule call{&given, std::nullopt}, batch{nullptr, "g-absent"};
  const std::string graph_id = fixture::kGraphId;
  enum class Form : std::uint8_t { Tokens, Parsed };
  struct Case {
    const char* name;
    Form form;
    // The text and the id rule are held by reference. The strings and rules declared above outlive
    // the array, and the temporary string made from the literal "5" lives as long as the array
    // too, because it is bound during brace initialisation of an aggregate.
    const std::string& text;
    bool from_camel;
    bool reference;
    const res::TreeIdRule& ids;
    std::string expected;
  };
  // Tokens stay tokens only with neither option set: camel-case keys send them to the parsed
  // route, and the reference walk replaces either form. An array takes nothing from the id rule,
  // so even under "batch" its graph id is the graph's own and not "g-absent".
  const Case cases[] = {
      {"tokens", Form::Tokens, object, false, false, call, "tokens, converted, r-1 in g-1"},
      {"tokens, own ids", Form::Tokens, object, false, false, batch, "tokens, converted, own in g-absent"},
      {"tokens, camel-case keys", Form::Tokens, object, true, false, call, "parsed, converted, r-1 in g-1"},
      {"tokens, reference walk", Form::Tokens, object, false, true, call, "reference, resources, r-1 in g-1"},
      {"parsed", Form::Parsed, object, false, false, call, "parsed, converted, r-1 in g-1"},
      {"parsed, own ids", Form::Parsed, object, false, false, batch, "parsed, converted, own in g-absent"},
      {"parsed, reference walk", Form::Parsed, object, false, true, batch, "reference, resources, own in g-absent"},
      {"an array: ids stay the trees'", Form::Parsed, array, false, false, call,
       "parsed, resources, own in " + graph_id},
      {"an array, reference walk", Form::Parsed, array, false, true, batch, "reference, resources, own in " + graph_id},
      {"a scalar", Form::Parsed, "5", false, false, call,
       "error: Input must be array of tree objects or single tree object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    res::TreeToTilesOptions o = options();
    o.from_camel = c.from_camel;
    o.reference_walk = c.reference;
    // Each call passes just one of the two forms and a null pointer for the other. The tree is
    // parsed anew for each case and is passed as a mutable pointer, so whatever a conversion does
    // to it cannot reach the next case.
    if (c.form == Form::Tokens) {
      const res::TreeText text(c.text, prepared);
      ASSERT_TRUE(text.is_object());
      EXPECT_EQ(routed_outcome(res::routed_tree_to_tiles(&text, nullptr, c.ids, prepared, o)), c.expected);
    } else {
      json::Value tree = parse(c.text);
      EXPECT_EQ(routed_outcome(res::routed_tree_to_tiles(nullptr, &tree, c.ids, prepared, o)), c.expected);
    }
  }
}

TEST(TreeToTiles, Placement) {
  struct Case {
    const char* what;
    std::string tree;
    std::string tiles;
  };
  // The sort order is the index in the given array, and skipped nulls still use one up: [null, x]
  // gives a single tile of order 1, and [a, null, b] gives orders 0 and 2. Where a leaf has both
  // "_" and "_value", "_" is read. A refused value costs only its own entry in the data, so the
  // tile remains with {}.
  const std::vector<Case> cases = {
      {"three values of a repeating leaf under a parent of another nodegroup",
       R"({"part":{"part_ref":[")" + fixture::kRef + R"(",")" + fixture::kRef + R"(",")" + fixture::kRef + R"("]}})",
       "T0 ng-part order=0 {}\n"
       "T1 ng-ref parent=T0 order=0 {\"ng-ref\":[{\"resourceId\":\"" +
           fixture::kRef + "\"}]}\n" + "T2 ng-ref parent=T0 order=1 {\"ng-ref\":[{\"resourceId\":\"" + fixture::kRef +
           "\"}]}\n" + "T3 ng-ref parent=T0 order=2 {\"ng-ref\":[{\"resourceId\":\"" + fixture::kRef + "\"}]}\n"},
      {"one value of the same leaf", R"({"part":{"part_ref":")" + fixture::kRef + R"("}})",
       "T0 ng-part order=0 {}\n"
       "T1 ng-ref parent=T0 order=0 {\"ng-ref\":[{\"resourceId\":\"" +
           fixture::kRef + "\"}]}\n"},
      {"an array for a single node is one value (here refused by the string coercer)",
       R"({"name":{"name_text":["a","b"]}})", "T0 ng-name order=0 {}\n"},
      {"an array for a node that is not single: one tile per element", R"({"event":{"event_year":[1,2]}})",
       "T0 ng-event order=0 {}\nT1 ng-year parent=T0 order=0 {\"ng-year\":1}\nT2 ng-year parent=T0 order=1 "
       "{\"ng-year\":2}\n"},
      {"own value forms of a leaf", R"({"name":{"name_text":{"_":"a","_value":"b"}}})",
       "T0 ng-name order=0 {\"n-name-text\":{\"en\":\"a\"}}\n"},
      {"_value of a leaf", R"({"name":{"name_text":{"_value":"b"}}})",
       "T0 ng-name order=0 {\"n-name-text\":{\"en\":\"b\"}}\n"},
      {"a refused value leaves the node out, the tile stays (not strict)", R"({"name":{"name_type":"not a uuid"}})",
       "T0 ng-name order=0 {}\n"},
      {"a plain value for a node with children is its own value", R"({"part":"x"})", "T0 ng-part order=0 {}\n"},
      {"unknown keys are ignored (not strict)", R"({"nope":1,"name":{"nope":2}})", "T0 ng-name order=0 {}\n"},
      {"non-object elements: null skipped", R"({"part":[null,{"part_label":"x"}]})",
       "T0 ng-part order=1 {\"n-part-label\":{\"en\":\"x\"}}\n"},
      {"an array of objects for a single node with children: one branch each, nulls skipped",
       R"({"name":[{"name_text":"a"},null,{"name_text":"b"}]})",
       "T0 ng-name order=0 {\"n-name-text\":{\"en\":\"a\"}}\nT1 ng-name order=2 {\"n-name-text\":{\"en\":\"b\"}}\n"},
      {"the same under a parent: each branch a tile of its own under the parent's tile",
       R"({"event":[{"event_year":1}]})", "T0 ng-event order=0 {}\nT1 ng-year parent=T0 order=0 {\"ng-year\":1}\n"},
  };
  for (const Case& c : cases) {
    res::TreeToTilesOptions o = options(false);
    // Most of these trees have no name text from which a slug could be made, and without random
    // ids they would fail before their tiles could be looked at.
    o.random_ids = true;
    StaticResource r = convert_tree(parse(c.tree), o);
    EXPECT_EQ(canonical_tiles(r.tiles.value_or(std::vector<StaticTile>{})), c.tiles) << c.what;
    // Each placement is run a second time from its text, so the table covers the reading by tokens
    // as well as the parsed walk.
    expect_text_reading_agrees(c.tree, o);
  }
}

TEST(TreeToTiles, Errors) {
  res::TreeToTilesOptions random = options();
  random.random_ids = true;
  res::TreeToTilesOptions camel = random;
  camel.from_camel = true;
  res::TreeToTilesOptions lenient = options(false);
  struct Case {
    std::string tree;
    res::TreeToTilesOptions options;
    std::string expected;
  };
  // The unknown key reported is the first in byte order, not the first written: {"nope":1,"aaa":2}
  // names 'aaa'. Of a repeated key the last value counts, so a bad "name" followed by a good one
  // is "ok", while the reverse is an error. The token reading has to reach the same answers,
  // although it meets the earlier value first.
  const std::vector<Case> cases = {
      {"5", random, "Input must be array of tree objects or single tree object"},
      {"[5]", random, "JSON must be an object"},
      {R"({"nope":1,"aaa":2})", random, "Unknown field 'aaa' not found in graph aliases"},
      {R"({"_map_popup":"x","legacyid":1})", random, "ok"},
      {R"({"nameText":1})", random, "Unknown field 'nameText' not found in graph aliases"},
      {R"({"nameText":1,"fooBar":2})", camel, "Unknown field 'fooBar' not found in graph aliases"},
      {R"({"name":{"nope":1}})", random,
       "Unknown field 'nope' in 'name' - valid fields: {\"name_text\", \"name_type\"}"},
      {R"({"part":[{"part_label":"x","_value":1}]})", random,
       "Unknown field '_value' in 'part' - valid fields: {\"part_label\", \"part_ref\"}"},
      {R"({"name":{"name_type":"stone"}})", random,
       "Coercion error for 'name_type' (concept): Concept value must be a UUID, got 'stone'"},
      {R"({"name":{"name_text":"x"}})", options(), "ok"},
      {R"({"name":[{"name_text":"Ann"}]})", random, "ok"},
      {R"({"name":[{"name_text":"Ann"},{"nope":1}]})", random,
       "Unknown field 'nope' in 'name' - valid fields: {\"name_text\", \"name_type\"}"},
      {R"({"part":[{"part_label":"x"}]})", options(),
       "No slug descriptor configured but slug-based ID generation requested. Configure a slug template, provide "
       "id_keys, or set random_ids=true."},
      {R"({"name":{"name_type":")" + fixture::kType + R"("}})", options(),
       "Slug contains unresolved placeholder(s): '<name-text>'. Check that all <Node Name> references in the slug "
       "template have matching tile data."},
      {R"({"name":{"name_text":"x"}})", lenient, "ok"},
      {R"({"name":{"name_text":"x"},"name":{"nope":1}})", random,
       "Unknown field 'nope' in 'name' - valid fields: {\"name_text\", \"name_type\"}"},
      {R"({"name":{"nope":1,"zz":2,"name_text":"x","nope":3},"name":{"zz":1,"nope":2}})", random,
       "Unknown field 'nope' in 'name' - valid fields: {\"name_text\", \"name_type\"}"},
      {R"({"name":{"nope":1},"name":{"name_text":"x"}})", random, "ok"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of_tree(c.tree, c.options), c.expected) << c.tree;
    expect_text_reading_agrees(c.tree, c.options);
  }
}

TEST(TreeToTiles, StrictUnknownDatatypeAndMissingNodegroup) {
  StaticGraph g = fixture::graph();
  // Both edits live in one graph without disturbing each other, because a node's fault is reported
  // only when the tree names that node: the first two conversions give just "name", and the last
  // gives just "event".
  for (auto& n : g.nodes) {
    if (n.alias == "name_text") n.datatype = "reference";
    if (n.alias == "event") n.nodegroup_id.reset();
  }
  g.build_indices();
  res::TreeToTilesOptions o = options();
  o.random_ids = true;
  auto r = res::tree_to_tiles_with_options(parse(R"({"name":{"name_text":"x"}})"), g, o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "Unknown datatype 'reference' for node 'name_text'. If this is an extension type (e.g. 'reference'), "
            "ensure the extension is imported and skip_extensions is not set.");
  // With extension handlers announced, strict mode lets the unknown datatype through and stores
  // the value as given. The tile holds the plain "x", not the {"en":"x"} that the string datatype
  // would have made of it.
  o.has_extension_handlers = true;
  auto ok = res::tree_to_tiles_with_options(parse(R"({"name":{"name_text":"x"}})"), g, o);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(json::to_string(json::Value(ok->business_data.resources[0].tiles->front().data)), R"({"n-name-text":"x"})");
  auto missing = res::tree_to_tiles_with_options(parse(R"({"event":{}})"), g, o);
  ASSERT_FALSE(missing);
  // The message names the node by its id, "ng-event", where the messages about values and unknown
  // fields use the alias.
  EXPECT_EQ(missing.error(), "Node ng-event has no nodegroup_id");
}

TEST(TreeToTiles, CamelCaseKeys) {
  res::TreeToTilesOptions o = options();
  o.random_ids = true;
  o.from_camel = true;
  // Only the inner keys show the conversion at work, since "name" is the same in both forms. The
  // tiles themselves are keyed by node id, so the result is what the snake-case tree would give.
  StaticResource r = convert_tree(parse(R"({"name":{"nameText":"a","nameType":")" + fixture::kType + R"("}})"), o);
  EXPECT_EQ(canonical_tiles(*r.tiles),
            "T0 ng-name order=0 {\"n-name-text\":{\"en\":\"a\"},\"n-name-type\":\"" + fixture::kType + "\"}\n");
  // A key given in both forms: strict refuses the one not read; lenient
  // reads the alias.
  const json::Value twice = parse(R"({"name":{"nameText":"a","name_text":"b"}})");
  auto refused = res::tree_to_tiles_with_options(twice, graph(), o);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "Field 'nameText' in 'name' is a second key for 'name_text', which is read from 'name_text': the value "
            "would be lost; give each node one key");
  o.strict = false;
  StaticResource both = convert_tree(twice, o);
  EXPECT_EQ(canonical_tiles(*both.tiles), "T0 ng-name order=0 {\"n-name-text\":{\"en\":\"b\"}}\n");
}

TEST(TreeToTiles, CamelCaseKeysAreValidExactlyWhenRead) {
  // Aliases with leading, trailing and doubled underscores, for which the two
  // case conversions are not inverses.
  StaticGraph g = fixture::graph();
  // After these edits "name" reaches "name_", "nameType" reaches "name_type_", "Label" reaches
  // "_label" and "partLabel" reaches "part__label". A key can also match the other way round:
  // "nameType_" is the camel form of none of the aliases, but its own snake form is "name_type_".
  for (auto& n : g.nodes) {
    if (n.alias == "name") n.alias = "name_";
    if (n.alias == "name_text") n.alias = "_label";
    if (n.alias == "name_type") n.alias = "name_type_";
    if (n.alias == "part_label") n.alias = "part__label";
  }
  g.build_indices();
  const std::string type = fixture::kType;
  const std::string typed = "T0 ng-name order=0 {\"n-name-type\":\"" + type + "\"}\n";
  const std::string labelled = "T0 ng-name order=0 {\"n-name-text\":{\"en\":\"a\"}}\n";
  struct Case {
    std::string tree;
    bool from_camel;
    std::string expected;  // the tiles, or the error
  };
  // Keys are tried in a fixed order: the alias, then its camel form, then a key whose snake form
  // is the alias. So "nameType" is read ahead of "nameType_", and strict mode refuses the loser by
  // name. "Label" is reported before "nameType" because capital letters sort before small ones in
  // byte order.
  const std::vector<Case> cases = {
      // The alias itself, its camel form, and keys whose snake form is the alias.
      {R"({"name_":{"name_type_":")" + type + R"("}})", false, typed},
      {R"({"name_":{"name_type_":")" + type + R"("}})", true, typed},
      {R"({"name":{"nameType":")" + type + R"("}})", true, typed},
      {R"({"name_":{"nameType_":")" + type + R"("}})", true, typed},
      {R"({"name":{"Label":"a"}})", true, labelled},
      {R"({"name":{"_label":"a"}})", true, labelled},
      {R"({"part":[{"partLabel":"x"}]})", true, "T0 ng-part order=0 {\"n-part-label\":{\"en\":\"x\"}}\n"},
      // Where keys of one object name the same node: the alias is read, then
      // the camel form (lenient, below); strict refuses the others.
      {R"({"name":{"nameType":"x","name_type_":")" + type + R"("}})", true,
       "Field 'nameType' in 'name_' is a second key for 'name_type_', which is read from 'name_type_': the value "
       "would be lost; give each node one key"},
      {R"({"name":{"nameType_":"x","nameType":")" + type + R"("}})", true,
       "Field 'nameType_' in 'name_' is a second key for 'name_type_', which is read from 'nameType': the value "
       "would be lost; give each node one key"},
      // Keys that name no node, and camel forms without from_camel.
      {R"({"name":{"nameTyp":1}})", true,
       "Unknown field 'nameTyp' in 'name_' - valid fields: {\"_label\", \"name_type_\"}"},
      {R"({"name_":{"nameType":1}})", false,
       "Unknown field 'nameType' in 'name_' - valid fields: {\"_label\", \"name_type_\"}"},
      {R"({"name":{}})", false, "Unknown field 'name' not found in graph aliases"},
      {R"({"Name":{}})", true, "Unknown field 'Name' not found in graph aliases"},
      // "_" is only ever itself.
      {R"({"name":{"":1}})", true, "Unknown field '' in 'name_' - valid fields: {\"_label\", \"name_type_\"}"},
      // Aliases of nodes deeper in the graph, in any form, are not read at the
      // top: refused there, the first in byte order.
      {R"({"nameType":1,"Label":2})", true,
       "Field 'Label' is the alias of a node below the top level of the graph: a tree gives it inside its parent's "
       "object"},
      {R"({"nameType_":1})", true,
       "Field 'nameType_' is the alias of a node below the top level of the graph: a tree gives it inside its "
       "parent's object"},
  };
  for (const Case& c : cases) {
    res::TreeToTilesOptions o = options();
    o.random_ids = true;
    o.from_camel = c.from_camel;
    auto w = res::tree_to_tiles_with_options(parse(c.tree), g, o);
    EXPECT_EQ(w ? canonical_tiles(*w->business_data.resources[0].tiles) : w.error(), c.expected) << c.tree;
  }
  // Lenient, of several keys for one node the alias is read, then its camel form.
  for (const std::string& tree : {R"({"name":{"nameType":"x","name_type_":")" + type + R"("}})",
                                  R"({"name":{"nameType_":"x","nameType":")" + type + R"("}})"}) {
    // These are the two trees that strict mode refused above. The losing key holds "x", which is
    // no UUID: if it were read, the concept value would be refused and the tile left with {}.
    // Getting the typed tile therefore proves which key was used.
    res::TreeToTilesOptions o = options();
    o.random_ids = true;
    o.from_camel = true;
    o.strict = false;
    auto w = res::tree_to_tiles_with_options(parse(tree), g, o);
    ASSERT_TRUE(w) << w.error();
    EXPECT_EQ(canonical_tiles(*w->business_data.resources[0].tiles), typed) << tree;
  }
}

TEST(TreeToTiles, BareOwnValuesOfRepeatingNodesSurviveARoundTrip) {
  // "part" gets a datatype of its own: with no children rendered it renders
  // as its bare value inside the array.
  StaticGraph g = fixture::graph();
  // As a semantic node "part" could hold no value of its own. The string datatype gives it one
  // next to its children, which is what makes both forms below possible.
  for (auto& n : g.nodes)
    if (n.alias == "part") n.datatype = "string";
  g.build_indices();
  res::TreeToTilesOptions o = options();
  o.random_ids = true;
  auto wrapper = res::tree_to_tiles_with_options(parse(R"({"part":[{"_":"own","part_label":"x"},"bare"]})"), g, o);
  ASSERT_TRUE(wrapper) << wrapper.error();
  auto trees = res::tiles_to_tree(json::to_value(wrapper->business_data.resources[0]), g);
  ASSERT_TRUE(trees) << trees.error();
  json::Value tree = trees->as_array()->front();
  // The own value goes under "_" only where a child has to stand beside it. The second element has
  // no child, so its value {"en":"bare"} takes the whole place in the array, and reading it back
  // must not mistake "en" for the alias of a child.
  EXPECT_EQ(json::to_string(*tree.get("part")), R"([{"_":{"en":"own"},"part_label":{"en":"x"}},{"en":"bare"}])");
  auto back = res::tree_to_tiles_with_options(tree, g, o);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(canonical_tiles(*back->business_data.resources[0].tiles),
            canonical_tiles(*wrapper->business_data.resources[0].tiles));

  // The same for a single node: {"en": ...} is its own value, not children.
  auto single = res::tree_to_tiles_with_options(parse(R"({"name":{"en":"bare"}})"), g, o);
  ASSERT_FALSE(single);  // "name" is semantic: no value of its own
  // This repeats the conversion that has just failed, with only the datatype of "name" changed, so
  // the difference in outcome comes from the datatype and not from the shape of the tree.
  for (auto& n : g.nodes)
    if (n.alias == "name") n.datatype = "string";
  g.build_indices();
  auto own = res::tree_to_tiles_with_options(parse(R"({"name":{"en":"bare"}})"), g, o);
  ASSERT_TRUE(own) << own.error();
  EXPECT_EQ(canonical_tiles(*own->business_data.resources[0].tiles),
            "T0 ng-name order=0 {\"ng-name\":{\"en\":\"bare\"}}\n");
  // An object that names a child, or "_value", is read as before.
  EXPECT_FALSE(res::tree_to_tiles_with_options(parse(R"({"name":{"_value":"x"}})"), g, o));
}

TEST(TreeToTiles, ListValuesOfRepeatingOwnNodesSurviveARoundTrip) {
  // "event_year" becomes a concept list: each of its tiles holds a list.
  StaticGraph g = fixture::graph();
  // For a list datatype an array is ambiguous: it may be one value, or one value per tile. The
  // elements decide, so ["k","k2"] is a single list in one tile, and [["k","k2"],["k"]] is two
  // lists in two tiles.
  for (auto& n : g.nodes)
    if (n.alias == "event_year") n.datatype = "concept-list";
  g.build_indices();
  res::TreeToTilesOptions o = options();
  o.random_ids = true;
  const std::string k = fixture::kType;
  const std::string k2 = fixture::kRef;
  struct Case {
    std::string value;
    std::size_t tiles;  // of ng-year
  };
  const std::vector<Case> cases = {
      {"[\"" + k + "\",\"" + k2 + "\"]", 1},                    // one list, written by hand
      {"[[\"" + k + "\",\"" + k2 + "\"],[\"" + k + "\"]]", 2},  // one list per tile, as rendered
  };
  for (const Case& c : cases) {
    auto wrapper = res::tree_to_tiles_with_options(parse(R"({"event":{"event_year":)" + c.value + "}}"), g, o);
    ASSERT_TRUE(wrapper) << wrapper.error();
    const auto& tiles = *wrapper->business_data.resources[0].tiles;
    // Only the year tiles are counted, because the conversion also makes a tile for the parent
    // "event". The cast matches the signed type that count_if returns.
    EXPECT_EQ(
        std::count_if(tiles.begin(), tiles.end(), [](const StaticTile& t) { return t.nodegroup_id == "ng-year"; }),
        static_cast<long>(c.tiles));
    auto trees = res::tiles_to_tree(json::to_value(wrapper->business_data.resources[0]), g);
    ASSERT_TRUE(trees) << trees.error();
    const json::Value tree = trees->as_array()->front();
    auto back = res::tree_to_tiles_with_options(tree, g, o);
    ASSERT_TRUE(back) << back.error();
    // The list written by hand comes back from the rendering in the nested form, an outer array
    // with one list in it. Comparing the tiles and not the trees lets the two spellings count as
    // the same.
    EXPECT_EQ(canonical_tiles(*back->business_data.resources[0].tiles), canonical_tiles(tiles)) << c.value;
  }
}

TEST(TreeToTiles, ArrayValuesOfSingleNodesAndRegisteredListDatatypes) {
  StaticGraph g = fixture::graph();
  for (auto& n : g.nodes) {
    if (n.alias == "name_text") n.datatype = "file-list";
    if (n.alias == "event_year") n.datatype = "file-list";
  }
  g.build_indices();
  res::TreeToTilesOptions o = options(false);
  o.random_ids = true;
  auto tiles_of = [&](const json::Value& t) {
    auto w = res::tree_to_tiles_with_options(t, g, o);
    EXPECT_TRUE(w) << w.error();
    return w ? canonical_tiles(*w->business_data.resources[0].tiles) : std::string();
  };
  // Goes from tree to tiles, back to a tree, and to tiles again, and returns the canonical form of
  // the last. It needs a tree that converts, so each use follows a tiles_of on the same tree.
  auto round_trip = [&](const json::Value& t) {
    auto w = res::tree_to_tiles_with_options(t, g, o);
    auto trees = res::tiles_to_tree(json::to_value(w->business_data.resources[0]), g);
    EXPECT_TRUE(trees) << trees.error();
    return tiles_of(trees->as_array()->front());
  };
  const std::string files = R"([{"file_id":"a"},{"file_id":"b"}])";
  // A single node keeps an array as one value, list datatype or not.
  const json::Value single = parse(R"({"name":{"name_text":)" + files + "}}");
  const std::string one_tile = "T0 ng-name order=0 {\"n-name-text\":" + files + "}\n";
  EXPECT_EQ(tiles_of(single), one_tile);
  EXPECT_EQ(round_trip(single), one_tile);

  // A repeating node takes an array as one value per tile, unless the caller
  // registered the datatype as a list datatype: then the two files are one value.
  const json::Value repeating = parse(R"({"event":{"event_year":)" + files + "}}");
  // This expectation has to come before the registration below. The registry belongs to neither
  // the graph nor the options, so once the datatype is registered the same tree with the same
  // options gives one tile where it gave two.
  EXPECT_EQ(tiles_of(repeating),
            "T0 ng-event order=0 {}\n"
            "T1 ng-year parent=T0 order=0 {\"ng-year\":{\"file_id\":\"a\"}}\n"
            "T2 ng-year parent=T0 order=1 {\"ng-year\":{\"file_id\":\"b\"}}\n");
  ASSERT_TRUE(brintel::registry::register_list_datatype("file-list"));
  const std::string two_files = "T0 ng-event order=0 {}\nT1 ng-year parent=T0 order=0 {\"ng-year\":" + files + "}\n";
  EXPECT_EQ(tiles_of(repeating), two_files);
  // Rendering wraps the value in an array, one entry per tile, so the tree read back holds a list
  // within a list. It must come out as one tile with two files again, not as two tiles.
  EXPECT_EQ(round_trip(repeating), two_files);
}

TEST(TilesToTree, PlainResourcesReadFromTextAsFromTheirValue) {
  const std::string meta = R"("resourceinstance":{"graph_id":"g","resourceinstanceid":"r"})";
  std::string deep = "1";
  // 130 nested arrays are more than the value reader accepts. The text that puts them in an
  // unknown member shows that even a skipped member counts toward the nesting limit.
  for (int i = 0; i < 130; ++i) deep = "[" + deep + "]";
  struct Case {
    std::string text;
    bool read;  // whether the text reading answers (else the value reading decides)
  };
  // The fast reading answers only for one plain resource object. An envelope, a repeated member,
  // the array forms, trailing text and data that is not an object are left to the value reading.
  // The brackets inside strings, as in "}]\"[", check that skipping a member does not count them
  // as structure. The unsorted data with "a" given twice must still read, with the last value
  // kept.
  const std::vector<Case> cases = {
      {"{" + meta + R"(,"tiles":[{"nodegroup_id":"n","resourceinstance_id":"r","data":{"a":[1,{"b":null}]}}]})", true},
      {"{" + meta + R"(,"x":{"y":"}]\"["},"metadata":{"k":"v"},"__scopes":[]})", true},
      {"{" + meta + R"(,"business_data":{}})", false},
      {"{" + meta + "," + meta + "}", false},
      {R"({"resourceinstance":[null,"g",null,"r",null,null,null,null,null,null],"tiles":[]})", false},
      {"[" + std::string(R"({"graph_id":"g","resourceinstanceid":"r"})") + ",[]]", false},
      {"{" + meta + R"(,"unknown":)" + deep + "}", false},
      {"{" + meta + "} x", false},
      {"{" + meta +
           R"(,"tiles":[{"nodegroup_id":"n","resourceinstance_id":"r","tileid":"t","parenttile_id":null,)"
           R"("sortorder":3,"data":{"b":1,"a":{"y":2,"x":1,"y":3},"a":" [",  "c" : -0.0e1}}]})",
       true},
      {"{" + meta + R"(,"tiles":[{"nodegroup_id":"n","resourceinstance_id":"r","data":[]}]})", false},
      {"{" + meta + R"(,"tiles":[{"nodegroup_id":"n","resourceinstance_id":"r","data":{"a":1e999}}]})", false},
  };
  for (const Case& c : cases) {
    // The trace is cut to 80 characters because one of the texts holds 130 levels of brackets.
    SCOPED_TRACE(c.text.substr(0, 80));
    auto fast = res::read_plain_resource(c.text);
    EXPECT_EQ(fast.has_value(), c.read);
    // Tiles that keep their data as text: read from the same texts, the
    // same tiles.
    auto text_tiles = res::read_text_resource(c.text);
    EXPECT_EQ(text_tiles.has_value(), c.read);
    // Where the fast reading gives no answer there is nothing to compare. From here on, the record
    // made by way of a parsed Value is the yardstick for both text readings.
    if (!fast) continue;
    auto value = json::parse(c.text);
    ASSERT_TRUE(value);
    auto slow = StaticResource::from_json_value(*value);
    ASSERT_TRUE(slow) << slow.error();
    EXPECT_EQ(*fast, *slow);
    ASSERT_TRUE(text_tiles);
    EXPECT_EQ(text_tiles->resourceinstance, slow->resourceinstance);
    ASSERT_EQ(text_tiles->tiles.has_value(), slow->tiles.has_value());
    if (!slow->tiles) continue;
    ASSERT_EQ(text_tiles->tiles->size(), slow->tiles->size());
    for (std::size_t i = 0; i < slow->tiles->size(); ++i) {
      const auto& a = (*text_tiles->tiles)[i];
      const auto& b = (*slow->tiles)[i];
      // One side keeps its data as texts and the other as Values, so both are brought to written
      // text first. That also levels out what the source spelled differently, such as the order of
      // the keys or the number -0.0e1.
      EXPECT_EQ(json::to_string(json::Codec<brintel::resources::DataTexts>::to_value(a.data)),
                json::to_string(json::Value(b.data)));
      EXPECT_EQ(a.nodegroup_id, b.nodegroup_id);
      EXPECT_EQ(a.tileid.has_value(), b.tileid.has_value());
      // The EXPECT above does not stop the test on a mismatch, so this check keeps an empty
      // optional from being dereferenced when only one side has an id.
      if (a.tileid && b.tileid) {
        EXPECT_EQ(*a.tileid, *b.tileid);
      }
      EXPECT_EQ(a.parenttile_id.has_value(), b.parenttile_id.has_value());
      EXPECT_EQ(a.sortorder, b.sortorder);
    }
  }
}

TEST(TilesToTree, PlainReadingRefusesTheNestingTheValueReaderRefuses) {
  // Whether a resource text reads as a record must follow the value reader's
  // nesting limit wherever the deep value stands (a field, a tile's data, a
  // skipped member) and however many arrays enclose the text.
  const std::string meta = R"("resourceinstance":{"graph_id":"g","resourceinstanceid":"r")";
  auto tile = [](const std::string& data, const std::string& edits) {
    return R"({"tileid":"t","nodegroup_id":"n","resourceinstance_id":"r","data":)" + data + R"(,"provisionaledits":)" +
           edits + "}";
  };
  // The texts put between one and four containers around the deep value, and up to two arrays more
  // around the text. The total nesting so runs from 121 + 1 = 122 to 125 + 4 + 2 = 131, which
  // covers both sides of the value reader's limit for the different places.
  for (int levels : {121, 122, 123, 124, 125}) {
    std::string deep = "1";
    // Objects and arrays alternate from the inside out, starting with {"k":1}, so a reading that
    // counted only one kind of container would stop at the wrong depth.
    for (int i = 0; i < levels; ++i) deep = (i % 2 ? "[" : "{\"k\":") + deep + (i % 2 ? "]" : "}");
    // The deep value stands in turn in a tile's data, in its provisional edits, in an unknown
    // member and within "resourceinstance". The last text has no deep value at all: its 200
    // brackets are inside a string and must not count, so it has to be read at each number of
    // levels.
    const std::string texts[] = {
        "{" + meta + R"(},"tiles":[)" + tile(R"({"a":)" + deep + "}", "null") + "]}",
        "{" + meta + R"(},"tiles":[)" + tile("{}", "[" + deep + "]") + "]}",
        "{" + meta + R"(},"tiles":[],"unknown":)" + deep + "}",
        "{" + meta + R"(,"x":)" + deep + R"(},"tiles":[],"metadata":{}})",
        "{" + meta + R"(},"tiles":[],"__scopes":")" + std::string(200, '[') + R"("})",
    };
    for (const std::string& text : texts) {
      for (std::size_t outer : {0u, 1u, 2u}) {
        SCOPED_TRACE(std::to_string(levels) + " levels, " + std::to_string(outer) + " around: " + text.substr(0, 90));
        std::string wrapped = text;
        // Only the value reader gets the text with the arrays really around it. The two text
        // readings get the bare text and are told the number of arrays, and they have to reach the
        // same verdict from that.
        for (std::size_t i = 0; i < outer; ++i) wrapped = "[" + wrapped + "]";
        const auto read = json::parse(wrapped);
        // A refusal must be the one about nesting. If the wrapped text failed for another reason,
        // such as a mistake in building it, the comparisons below could agree without testing the
        // limit.
        ASSERT_TRUE(read || read.error().find("recursion") != std::string::npos) << read.error();
        EXPECT_EQ(res::read_plain_resource(text, outer).has_value(), read.has_value());
        EXPECT_EQ(res::read_text_resource(text, outer).has_value(), read.has_value());
      }
    }
  }
}

TEST(TilesToTree, TextReadingGivesTheDescriptorTextsOfTheWholeRecord) {
  // The text reading keeps of the descriptors only the texts a tree shows:
  // for every form, language and descriptor it answers what the whole
  // record answers, and refuses what the whole record refuses.
  struct Case {
    std::string descriptors;
    bool read;
  };
  // Repeated keys are the delicate part. Within a language, or for a language as a whole, a repeat
  // is accepted, as with "name" given as "first" and then "last", but among flat descriptors it is
  // refused. Broken JSON inside a text that is not kept, such as "map_popup":tru, still has to
  // refuse the whole record.
  const Case cases[] = {
      {R"({"en":{"name":"N","map_popup":"<b>long</b>","description":"D","slug":"s"},"fr":{"name":"Nf"}})", true},
      {R"({"en":{"name":"first","name":"last"},"fr":{"name":1,"slug":"x","slug":null}})", true},
      {R"({"en":{"name":"N"},"en":5})", true},
      {R"({"en":5,"en":{"name":"later"}})", true},
      {R"({"en":{"name":"N"},"slug":"flat"})", true},
      {R"({"en":{"name":"N"},"map_popup":"flat"})", true},
      {R"({"name":"flat N","description":"flat D","slug":"flat s","map_popup":"p"})", true},
      {R"({"de":{"name":"Nd","description":{"x":[1,2,{"y":null}]}},"en":{}})", true},
      {R"({"en":{"n\u0061me":"escaped key","slug":"esc\"aped"}})", true},
      {R"({})", true},
      {R"(null)", true},
      {R"(["a","b","c","d"])", true},
      {R"({"en":{"name":"N","map_popup":tru}})", false},
      {R"({"en":{"name":"N","map_popup":[1,}})", false},
      {R"({"en":{"name":"N"},"en2":{"slug":"bad \x escape"}})", false},
      {R"({"name":"a","name":"b"})", false},
      {R"({"name":5})", false},
      {R"("text")", false},
  };
  // The string stops right after the "descriptors" key, so the text of a case goes in as its
  // value, whatever its type. The tail then closes "resourceinstance" before it adds the tiles.
  const std::string meta_start = R"({"resourceinstance":{"graph_id":"g","resourceinstanceid":"r","descriptors":)";
  const std::string tiles = R"(},"tiles":[]})";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.descriptors);
    const std::string text = meta_start + c.descriptors + tiles;
    const auto whole = res::read_plain_resource(text);
    const auto texts = res::read_text_resource(text);
    EXPECT_EQ(whole.has_value(), c.read);
    ASSERT_EQ(texts.has_value(), c.read);
    if (!texts) continue;
    const res::StaticResourceMetadata& a = texts->resourceinstance;
    const res::StaticResourceMetadata& b = whole->resourceinstance;
    ASSERT_EQ(a.descriptors.has_value(), b.descriptors.has_value());
    // With "descriptors" given as null there is no record of them on either side, and that both
    // agree on this has just been checked.
    if (!a.descriptors) continue;
    EXPECT_EQ(a.descriptors->by_language.has_value(), b.descriptors->by_language.has_value());
    // "es" occurs in none of the texts, so it asks what is answered when the wanted language is
    // missing. "map_popup" is left out of the descriptors asked for, since no tree shows it and
    // the two records may differ there.
    for (std::string_view language : {"en", "fr", "de", "es"}) {
      for (std::string_view descriptor : {"name", "description", "slug"}) {
        SCOPED_TRACE(std::string(language) + " " + std::string(descriptor));
        const std::string* got = a.descriptor_text(descriptor, language);
        const std::string* want = b.descriptor_text(descriptor, language);
        // The two pointers lead into different records, so only whether each is null can be
        // compared directly. Null means that there is no text for that descriptor, and it must not
        // be dereferenced below.
        ASSERT_EQ(got != nullptr, want != nullptr);
        if (got) {
          EXPECT_EQ(*got, *want);
        }
      }
    }
  }
}

TEST(TilesToTree, TextReadingChecksTheInstanceTextsTreesDoNotShow) {
  // The texts of "resourceinstance" that no tree shows are not kept by the
  // text reading, yet a value the record refuses is refused there as well,
  // and the kept fields are the record's own.
  const std::string kept = R"("graph_id":"g","resourceinstanceid":"r","legacyid":"old",)"
                           R"("descriptors":{"en":{"name":"N","slug":"s"}})";
  const std::string tiles = R"(,"tiles":[{"nodegroup_id":"n","resourceinstance_id":"r","data":{}}]})";
  struct Case {
    std::string members;
    bool read;
  };
  // Null is accepted for these texts, but a number, an object, an array or a boolean is refused,
  // and so is a member given twice even when both values are good. Reading past an unkept value
  // therefore has to check its type, its escapes and whether it was seen before.
  const Case cases[] = {
      {R"("createdtime":"2024-01-02T03:04:05.678901+00:00","lastmodified":"2024-02-03")", true},
      {R"("name":"Esc\"aped \u00e9","publication_id":"00000000-0000-0000-0000-000000000001")", true},
      {R"("graph_publication_id":null,"name":null,"createdtime":null,"principaluser_id":3)", true},
      {R"("createdtime":"a","createdtime":"b")", false},
      {R"("createdtime":5)", false},
      {R"("lastmodified":{"t":1})", false},
      {R"("name":["x"])", false},
      {R"("publication_id":true)", false},
      {R"("graph_publication_id":"bad \q escape")", false},
      {R"("name":"unterminated)", false},
      {R"("createdtime":nul)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    const std::string text = R"({"resourceinstance":{)" + kept + "," + c.members + "}" + tiles;
    const auto whole = res::read_plain_resource(text);
    const auto texts = res::read_text_resource(text);
    EXPECT_EQ(whole.has_value(), c.read);
    ASSERT_EQ(texts.has_value(), c.read);
    if (!texts) continue;
    const res::StaticResourceMetadata& m = texts->resourceinstance;
    // The name, the publication ids and the times are not compared, because the text reading does
    // not keep them. A field that starts to be kept should be added to these comparisons.
    EXPECT_EQ(m.graph_id, whole->resourceinstance.graph_id);
    EXPECT_EQ(m.resourceinstanceid, whole->resourceinstance.resourceinstanceid);
    EXPECT_EQ(m.legacyid, whole->resourceinstance.legacyid);
    EXPECT_EQ(m.descriptors, whole->resourceinstance.descriptors);
    EXPECT_EQ(m.principaluser_id, whole->resourceinstance.principaluser_id);
    ASSERT_TRUE(m.descriptors);
    const std::string* name = m.descriptor_text("name", "en");
    ASSERT_TRUE(name);
    // The answer stays "N" even in the case that gives the instance a "name" of its own, because
    // the descriptor's text for the language comes first.
    EXPECT_EQ(*name, "N");
  }
}

namespace {

// Children that share an alias, or have "_" or "_value" as theirs, reach one
// value of the tree twice: a tree the call may spend gives the same tiles as
// the reference walk all the same, each value whole in every tile it is in.
TEST(TreeToTiles, SpentTreesWithValuesReachedTwice) {
  // Nodes are picked by their id because the alias is the very thing being changed. Where the
  // alias stays, as for "ng-part", it is given again unchanged beside the new datatype.
  struct Edit {
    const char* node;
    const char* alias;
    const char* datatype;
  };
  // "part" gets a value of its own, so that its "_" member is read for it too.
  const std::vector<Edit> variants[] = {
      {{"n-name-type", "name_text", "string"}},  // two children "name_text"
      {{"n-part-label", "_", "string"}, {"ng-part", "part", "string"}},
      {{"n-part-label", "_value", "string"}, {"ng-part", "part", "string"}},
      {{"n-part-label", "_", "string"}},
      {},  // the fixture as it is
  };
  const std::string trees[] = {
      R"({"name":{"name_text":{"en":"A","de":{"value":"B"}}}})",
      R"({"part":[{"_":{"en":"x"},"part_label":{"en":"y"}},{"_value":{"en":"z"}}]})",
      R"({"part":{"_":{"en":"x"},"_value":{"en":"w"},"part_ref":")" + fixture::kRef + "\"}}",
  };
  for (const std::vector<Edit>& edits : variants) {
    StaticGraph g = fixture::graph();
    std::string name;
    for (const Edit& e : edits) {
      name += std::string(e.node) + " as " + e.alias + " " + e.datatype + "; ";
      for (auto& n : g.nodes)
        if (n.nodeid == e.node) {
          n.alias = e.alias;
          n.datatype = e.datatype;
        }
    }
    g.build_indices();
    // The prepared form is made after the edits and the rebuilt indices, once for each variant,
    // and then serves both walks, so they differ only in the option that selects the walk.
    const PreparedGraph prepared(g);
    for (const std::string& text : trees) {
      SCOPED_TRACE(name + text);
      for (bool strict : {false, true}) {
        res::TreeToTilesOptions o = options(strict);
        o.random_ids = true;
        res::TreeToTilesOptions reference = o;
        reference.reference_walk = true;
        // Each conversion gets a freshly parsed temporary, which it is free to take apart. Sharing
        // one parsed tree would let the first conversion change what the second one reads.
        auto want = res::tree_to_tiles_with_options(parse(text), prepared, reference);
        auto spent = res::tree_to_tiles_with_options(parse(text), prepared, o);
        ASSERT_EQ(spent.has_value(), want.has_value());
        // Some edited graphs refuse some of the trees, above all in strict mode. That is a valid
        // outcome as long as both walks refuse with the same message.
        if (!want) {
          EXPECT_EQ(spent.error(), want.error());
          continue;
        }
        EXPECT_EQ(canonical_tiles(*spent->business_data.resources[0].tiles),
                  canonical_tiles(*want->business_data.resources[0].tiles));
      }
    }
  }
}

}  // namespace
