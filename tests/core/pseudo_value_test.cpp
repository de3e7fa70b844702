// Pseudo values and lists: matching and its order, rendering, tile collection.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "json/writer.hpp"
#include "json_test_util.hpp"
#include "resource_fixture.hpp"
#include "resources/conversion/prepared_graph.hpp"
#include "resources/conversion/pseudo_value_core.hpp"

namespace json = brintel::json;
using namespace brintel::resources;
using brintel::graph::StaticGraph;
using brintel::resources::PreparedGraph;
using brintel::resources::PreparedNode;

namespace {

// Builds pseudo values and lists from the fixture graph and small hand-made tiles, then checks how
// they match, render as JSON and collect into tile builders. The helpers below feed the tests:
// value() looks its alias up in prepared(), which is built from the graph held here, and attaches
// a tile and data. Matching is checked by fixed cases and by comparing the index with the plain
// rule on generated lists. Tests that need "name" to hold data of its own alter a copy of the
// fixture, so this shared graph stays as it is.
const StaticGraph& graph() {
  static const StaticGraph g = fixture::graph();
  return g;
}

const PreparedGraph& prepared() {
  static const PreparedGraph p(graph());
  return p;
}

// Each call makes a new tile, so two calls with the same id give equal contents but different
// handles. A test that needs values to share a tile must keep one handle and pass it on.
TileHandle tile(std::optional<std::string> id, std::string nodegroup, std::optional<std::string> parent,
                std::optional<std::int32_t> sortorder) {
  StaticTile t = StaticTile::new_empty(std::move(nodegroup));
  t.tileid = std::move(id);
  t.parenttile_id = std::move(parent);
  t.sortorder = sortorder;
  return std::make_shared<const StaticTile>(std::move(t));
}

// The alias must exist in the fixture graph, since the node found is used without a check. A null
// tile gives a value without a tile, and absent data becomes a null data pointer.
PseudoValueCore value(const std::string& alias, TileHandle t, std::optional<json::Value> data = std::nullopt) {
  const PreparedNode* n = prepared().by_alias(alias);
  return PseudoValueCore::from_node_and_tile(n->node, std::move(t),
                                             data ? std::make_shared<const json::Value>(*data) : nullptr, n->children);
}

using O = std::optional<std::string>;

// Keeps the order of the matches, so one string checks both membership and sorting. A tile without
// an id shows as "-", a value without a tile as "none", and no matches as an empty string.
std::string ids(const std::vector<const PseudoValueCore*>& values) {
  std::string out;
  for (const PseudoValueCore* v : values) {
    if (!out.empty()) out += ",";
    out += v->tile ? v->tile->tileid.value_or("-") : "none";
  }
  return out;
}

}  // namespace

// Runs each query through the list and through the index against one expected string. The values
// are not listed in sort order: "a" has 2 and "c" has 1 under the same parent, so a result in list
// order would fail. Values without a sort order must come after 2 but not after "p1", which has
// the largest 32-bit order.
TEST(PseudoValues, MatchingAndItsIndexAgree) {
  PseudoListCore list = PseudoListCore::from_values_with_cardinality(
      "part_ref",
      {value("part_ref", tile("a", "ng-ref", "p1", 2)),
       value("part_ref", tile("b", "ng-ref", std::nullopt, std::nullopt)),
       value("part_ref", tile("c", "ng-ref", "p1", 1)),
       value("part_ref", tile(std::nullopt, "ng-ref", std::nullopt, 0)), value("part_ref", nullptr),
       value("part_ref", tile("p1", "ng-ref", std::nullopt, 2147483647)),
       value("part_ref", tile("e", "ng-other", std::nullopt, 0)), value("part_ref", tile("f", "ng-ref", "p2", 0))},
      false);
  struct Case {
    O parent_tile, nodegroup, parent_nodegroup;
    std::string expected;
  };
  // A null nodegroup matches no tile, which leaves the tile-less value, and that one only when
  // there is no parent tile. A null parent nodegroup counts as not differing, so p1 with it gives
  // "c,a,p1", as with the same nodegroup, without the top-level "-" and "b".
  const std::vector<Case> cases = {
      // No parent tile: tile-less values, and tiles without id or parent.
      {std::nullopt, "ng-ref", "ng-part", "-,b,none,p1"},
      {std::nullopt, std::nullopt, std::nullopt, "none"},
      // A parent tile: its own tile (shared), its child tiles, and top-level
      // tiles of another nodegroup than the parent's.
      {"p1", "ng-ref", "ng-part", "-,c,a,b,p1"},
      {"p1", "ng-ref", "ng-ref", "c,a,p1"},
      {"p1", "ng-ref", std::nullopt, "c,a,p1"},
      {"p2", "ng-ref", std::nullopt, "f"},
      {"zz", "ng-other", "ng-part", "e"},
      {"zz", std::nullopt, "ng-part", ""},
  };
  // The index hands out pointers into the list's values, so the list must outlive it and stay
  // unchanged while it is used.
  const MatchIndex index(list);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parent_tile.value_or("(none)") + " " + c.nodegroup.value_or("(none)") + " " +
                 c.parent_nodegroup.value_or("(none)"));
    EXPECT_EQ(ids(list.matching_entries(c.parent_tile, c.nodegroup, c.parent_nodegroup)), c.expected);
    EXPECT_EQ(ids(index.match(c.parent_tile, c.nodegroup, c.parent_nodegroup)), c.expected);
  }
}

// Every parent of a generated list, through the index (all values, the
// first, twice so that kept bests are read back) and by the rule on each
// value: ids shared by many tiles, tiles without ids, tiles of another
// nodegroup, values without a tile, parents with a tile but no id.
TEST(PseudoValues, MatchIndexAgreesWithTheRuleOnGeneratedLists) {
  std::mt19937 random(5);
  // The same ids serve for tiles, for their parents and for the queried parent, so shared ids,
  // tiles that name their own id as parent and queries that match nothing can all occur.
  const std::vector<O> ids = {std::nullopt, "a", "b", "c", "gone"};
  // Kept for the index's life: it keeps what it found per nodegroup by view.
  const std::vector<std::optional<brintel::InlineText>> groups = {
      std::nullopt, brintel::InlineText("ng-ref"), brintel::InlineText("ng-other"), brintel::InlineText("ng-part")};
  for (int round = 0; round < 30; ++round) {
    std::vector<PseudoValueCore> values;
    const std::size_t n = random() % 50;
    for (std::size_t i = 0; i < n; ++i) {
      if (random() % 10 == 0) {
        values.push_back(value("part_ref", nullptr));
        continue;
      }
      // About one order in three is missing and the rest fall in 0 to 3. This makes ties frequent,
      // so the order among equals is tested too.
      const std::optional<std::int32_t> order = random() % 3 ? std::optional<std::int32_t>(random() % 4) : std::nullopt;
      values.push_back(value("part_ref", tile(ids[random() % ids.size()], random() % 4 ? "ng-ref" : "ng-other",
                                              ids[random() % ids.size()], order)));
    }
    const PseudoListCore list = PseudoListCore::from_values_with_cardinality("part_ref", std::move(values), false);
    const MatchIndex index(list);
    for (int pass = 0; pass < 2; ++pass)
      for (const O& parent_id : ids)
        for (const auto& group : groups)
          for (const auto& parent_group : groups)
            for (const bool has_tile : {false, true}) {
              std::vector<const PseudoValueCore*> want;
              for (const PseudoValueCore& v : list.values) {
                // Two nodegroups differ only when both are known; a missing one counts as the
                // same.
                const bool other = parent_group && group && *group != *parent_group;
                // A value with a tile needs a known, equal nodegroup and then the rule on ids. A
                // value without one matches only a query without a parent id, whatever the
                // nodegroup and has_tile say.
                if (v.tile ? group && *group == v.tile->nodegroup_id &&
                                 stands_under_ids(v.tile->tileid, v.tile->parenttile_id, parent_id, other, has_tile)
                           : !parent_id)
                  want.push_back(&v);
              }
              // Must be stable: values with equal sort keys keep their list order, and the
              // comparison below is by pointer, so a swapped pair of ties would fail.
              std::stable_sort(want.begin(), want.end(), [](const PseudoValueCore* a, const PseudoValueCore* b) {
                return a->sort_key() < b->sort_key();
              });
              EXPECT_EQ(index.match(parent_id, group, parent_group, has_tile), want);
              EXPECT_EQ(index.first(parent_id, group, parent_group, has_tile), want.empty() ? nullptr : want.front());
            }
  }
}

TEST(PseudoValues, ListsAndValues) {
  PseudoListCore single = PseudoListCore::new_with_cardinality("name", true);
  EXPECT_FALSE(single.is_loaded);
  // Merging brings in the values alone: the receiver keeps its alias, stays single and stays not
  // loaded, though the other list has another alias and is not single.
  single.merge(PseudoListCore::from_values_with_cardinality("other", {value("name", nullptr)}, false));
  EXPECT_TRUE(single.is_single);
  EXPECT_FALSE(single.is_loaded);
  EXPECT_EQ(single.node_alias, "name");
  EXPECT_EQ(single.values.size(), 1u);

  // A value with a tile is not independent, keeps that handle as its original tile and sorts by
  // the tile's order, here 3. Without a tile it is independent and sorts by kMissingSortOrder.
  PseudoValueCore v = value("part", tile("t", "ng-part", std::nullopt, 3), json::Value(1));
  EXPECT_FALSE(v.independent);
  EXPECT_EQ(v.original_tile, v.tile);
  EXPECT_EQ(v.sort_key(), 3);
  EXPECT_TRUE(value("name", nullptr).independent);
  EXPECT_EQ(value("name", nullptr).sort_key(), kMissingSortOrder);
  v.inner = std::make_unique<PseudoValueCore>(value("name", nullptr));
  v.inner->is_inner = true;
  // Copying clones the inner value, which has a single owner, while the data stays shared.
  PseudoValueCore copy = v;
  EXPECT_NE(copy.inner.get(), v.inner.get());
  EXPECT_EQ(copy.inner->datatype(), "semantic");
  EXPECT_EQ(copy.tile_data, v.tile_data);  // shared, never changed
}

TEST(PseudoValues, Rendering) {
  // Values under the fixture's root, rendered through the whole cache.
  auto render = [](std::vector<PseudoListCore> lists, const PseudoValueCore& root, std::size_t depth = 0) {
    // The renderer finds the children of each value in this cache under their alias. A child with
    // no list there adds no key, so the depth checks below can use an empty cache.
    PseudoCache cache;
    for (PseudoListCore& l : lists) cache.emplace(l.node_alias, std::move(l));
    VisitorContext ctx = VisitorContext::new_(cache, prepared());
    ctx.depth = depth;
    return json::to_string(to_json_generic(root, ctx));
  };
  const PseudoValueCore root = value("root", nullptr);
  const TileHandle p0 = tile("p0", "ng-part", std::nullopt, 0);
  // The part list below gives p1 first, yet p0 has the lower sort order and leads the array. The
  // second element is empty because p1's label has no data, so its key is left out.
  const TileHandle p1 = tile("p1", "ng-part", std::nullopt, 1);
  // A part value without data renders as its children; a value without data
  // in a list that is not single is dropped.
  EXPECT_EQ(render({PseudoListCore::from_values_with_cardinality("part", {value("part", p1), value("part", p0)}, false),
                    PseudoListCore::from_values_with_cardinality(
                        "part_label", {value("part_label", p0, json::Value("a")), value("part_label", p1)}, true)},
                   root),
            R"({"part":[{"part_label":{"en":"a"}},{}]})");
  // A single list renders its first match in sort order only; a node of
  // the parent's nodegroup takes the value of the parent's own tile (the
  // values of one tile share it), not of another tile with its id.
  const TileHandle n0 = tile("n0", "ng-name", std::nullopt, 0);
  const TileHandle n1 = tile("n1", "ng-name", std::nullopt, 1);
  // The copy has n0's id and sort order and stands earlier in the list, so only the shared handle
  // makes "zero" win over "copy".
  EXPECT_EQ(render({PseudoListCore::from_values_with_cardinality("name", {value("name", n1), value("name", n0)}, true),
                    PseudoListCore::from_values_with_cardinality(
                        "name_text",
                        {value("name_text", n1, json::Value("one")),
                         value("name_text", tile("n0", "ng-name", std::nullopt, 0), json::Value("copy")),
                         value("name_text", n0, json::Value("zero"))},
                        true)},
                   root),
            R"({"name":{"name_text":{"en":"zero"}}})");
  // An array whose values all render to null is left out.
  EXPECT_EQ(render({PseudoListCore::from_values_with_cardinality("event", {value("event", nullptr)}, true),
                    PseudoListCore::from_values_with_cardinality(
                        "event_year", {value("event_year", tile("y", "ng-year", std::nullopt, 0))}, false)},
                   root),
            R"({"event":{}})");
  // Depth: 50 renders, 51 does not.
  EXPECT_EQ(render({}, root, 50), "{}");
  EXPECT_EQ(render({}, root, 51), "null");
}

// Covers the four pairings of own and child data. With both, the own value goes under "_" beside
// the child; alone, it is written without that key; a child alone stands under its alias. With
// neither the result is null, whereas a semantic node without matches gives an empty object.
TEST(PseudoValues, OwnValueWithChildren) {
  StaticGraph g = fixture::graph();
  for (auto& n : g.nodes)
    if (n.alias == "name") n.datatype = "string";
  g.build_indices();
  const PreparedGraph p(g);
  auto render = [&](std::optional<json::Value> own, std::optional<json::Value> child) {
    // One handle serves both values, so the child is the value of the parent's own tile.
    const TileHandle t = tile("n", "ng-name", std::nullopt, 0);
    auto make = [&](const std::string& alias, std::optional<json::Value> data) {
      // Nodes must come from p: the file-wide value() would take "name" from the unaltered
      // fixture, where it is semantic.
      const PreparedNode* n = p.by_alias(alias);
      return PseudoValueCore::from_node_and_tile(
          n->node, t, data ? std::make_shared<const json::Value>(*data) : nullptr, n->children);
    };
    PseudoCache cache;
    cache.emplace("name_text",
                  PseudoListCore::from_values_with_cardinality("name_text", {make("name_text", child)}, true));
    return json::to_string(to_json_generic(make("name", own), VisitorContext::new_(cache, p)));
  };
  EXPECT_EQ(render(json::Value("x"), json::Value("y")), R"({"_":{"en":"x"},"name_text":{"en":"y"}})");
  EXPECT_EQ(render(json::Value("x"), std::nullopt), R"({"en":"x"})");
  EXPECT_EQ(render(std::nullopt, json::Value("y")), R"({"name_text":{"en":"y"}})");
  EXPECT_EQ(render(std::nullopt, std::nullopt), "null");
}

// Calls each renderer directly on one value with a chosen cache, depth and options, and compares
// the exact text. Where a row says so, to_json_generic must give the same text in the same
// context.
TEST(PseudoValues, EachRenderingCase) {
  // The fixture with "name" holding a value of its own beside its children.
  static const StaticGraph g = [] {
    StaticGraph s = fixture::graph();
    for (auto& n : s.nodes)
      if (n.alias == "name") n.datatype = "string";
    s.build_indices();
    return s;
  }();
  static const PreparedGraph p(g);
  const TileHandle n = tile("n", "ng-name", std::nullopt, 0);
  const TileHandle p0 = tile("p0", "ng-part", std::nullopt, 0);
  auto make = [&](const std::string& alias, TileHandle t, std::optional<json::Value> data = std::nullopt) {
    const PreparedNode* node = p.by_alias(alias);
    return PseudoValueCore::from_node_and_tile(
        node->node, std::move(t), data ? std::make_shared<const json::Value>(*data) : nullptr, node->children);
  };
  // The outer value holds the own data; the inner one, marked is_inner and without data, stands
  // for the children. Both sit on tile n, as does the name_text value in the full cache.
  auto outer = [&](std::optional<json::Value> own) {
    PseudoValueCore v = make("name", n, std::move(own));
    v.inner = std::make_unique<PseudoValueCore>(make("name", n));
    v.inner->is_inner = true;
    return v;
  };
  PseudoCache full;
  full.emplace("name_text", PseudoListCore::from_values_with_cardinality(
                                "name_text", {make("name_text", n, json::Value("y"))}, true));
  full.emplace("part_label", PseudoListCore::from_values_with_cardinality(
                                 "part_label", {make("part_label", p0, json::Value("a"))}, true));
  const PseudoCache empty;

  using Render = json::Value (*)(const PseudoValueCore&, const VisitorContext&);
  const auto own_key = [](VisitorContext& c) { c.serialization_options.outer_value_key = "own"; };
  const auto no_flatten = [](VisitorContext& c) { c.serialization_options.flatten_empty_outer_nodes = false; };
  // The own value's key sorts before the children's, or is a child's.
  const auto first_key = [](VisitorContext& c) { c.serialization_options.outer_value_key = "a"; };
  // When the keys clash the own value replaces the child's, giving "x" and not "y"; with no own
  // value the child's stays.
  const auto child_key = [](VisitorContext& c) { c.serialization_options.outer_value_key = "name_text"; };
  struct Case {
    const char* what;
    Render render;
    PseudoValueCore value;
    const PseudoCache* cache;
    std::size_t depth;
    // Null leaves the default options, where the own value's key is "_" and flattening is on.
    void (*adjust)(VisitorContext&);
    std::string expected;
    bool generic_agrees;  // to_json_generic picks this case for the value
  };
  // The depth rows pin both sides of the limit. At 49 the child renders at 50; at 50 the part
  // itself still renders, but its child would be at 51, so the object is empty; at 51 the part is
  // null. The "not outer" row has no inner value, so outer_to_json writes only the own data, while
  // to_json_generic would add name_text; hence its false flag.
  const Case cases[] = {
      {"outer", outer_to_json, outer(json::Value("x")), &full, 0, nullptr, R"({"_":{"en":"x"},"name_text":{"en":"y"}})",
       true},
      {"outer, own null", outer_to_json, outer(std::nullopt), &full, 0, nullptr, R"({"name_text":{"en":"y"}})", true},
      {"outer, no children", outer_to_json, outer(json::Value("x")), &empty, 0, nullptr, R"({"en":"x"})", true},
      {"outer, own key", outer_to_json, outer(json::Value("x")), &full, 0, own_key,
       R"({"name_text":{"en":"y"},"own":{"en":"x"}})", true},
      {"not outer", outer_to_json, make("name", n, json::Value("x")), &full, 0, nullptr, R"({"en":"x"})", false},
      {"semantic", semantic_to_json, make("part", p0), &full, 0, nullptr, R"({"part_label":{"en":"a"}})", true},
      {"semantic, no matches", semantic_to_json, make("part", p0), &empty, 0, nullptr, "{}", true},
      {"semantic, inner", semantic_to_json, *outer(json::Value("x")).inner, &full, 0, nullptr,
       R"({"name_text":{"en":"y"}})", true},
      {"semantic at the limit", semantic_to_json, make("part", p0), &full, 50, nullptr, "{}", true},
      {"semantic below the limit", semantic_to_json, make("part", p0), &full, 49, nullptr,
       R"({"part_label":{"en":"a"}})", true},
      {"with children", non_semantic_with_children_to_json, make("name", n, json::Value("x")), &full, 0, nullptr,
       R"({"_":{"en":"x"},"name_text":{"en":"y"}})", true},
      {"with children, own null", non_semantic_with_children_to_json, make("name", n), &full, 0, nullptr,
       R"({"name_text":{"en":"y"}})", true},
      {"with children, none match", non_semantic_with_children_to_json, make("name", n, json::Value("x")), &empty, 0,
       nullptr, R"({"en":"x"})", true},
      {"with children, none match, not flattened", non_semantic_with_children_to_json,
       make("name", n, json::Value("x")), &empty, 0, no_flatten, R"({"_":{"en":"x"}})", true},
      {"with children, none match, not flattened, own null", non_semantic_with_children_to_json, make("name", n),
       &empty, 0, no_flatten, "{}", true},
      {"with children, own key first", non_semantic_with_children_to_json, make("name", n, json::Value("x")), &full, 0,
       first_key, R"({"a":{"en":"x"},"name_text":{"en":"y"}})", true},
      {"with children, own key a child's", non_semantic_with_children_to_json, make("name", n, json::Value("x")), &full,
       0, child_key, R"({"name_text":{"en":"x"}})", true},
      {"with children, own null, own key a child's", non_semantic_with_children_to_json, make("name", n), &full, 0,
       child_key, R"({"name_text":{"en":"y"}})", true},
      {"outer, own key a child's", outer_to_json, outer(json::Value("x")), &full, 0, child_key,
       R"({"name_text":{"en":"x"}})", true},
      {"own value", serialize_own_value, make("name_text", n, json::Value("y")), &full, 0, nullptr, R"({"en":"y"})",
       true},
      {"own value, no data", serialize_own_value, make("name_text", n), &full, 0, nullptr, "null", true},
      {"own value at depth 50", to_json_generic, make("name_text", n, json::Value("y")), &full, 50, nullptr,
       R"({"en":"y"})", true},
      {"own value at depth 51", to_json_generic, make("name_text", n, json::Value("y")), &full, 51, nullptr, "null",
       true},
      {"semantic at depth 51", to_json_generic, make("part", p0), &full, 51, nullptr, "null", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VisitorContext ctx = VisitorContext::new_(*c.cache, p);
    ctx.depth = c.depth;
    if (c.adjust) c.adjust(ctx);
    EXPECT_EQ(json::to_string(c.render(c.value, ctx)), c.expected);
    if (c.generic_agrees) {
      EXPECT_EQ(json::to_string(to_json_generic(c.value, ctx)), c.expected);
    }
  }
}

// The aliases a collection has entered come from the tree's graph and keys
// it was given: the set hashes them with the process's seeded hash.
static_assert(
    std::is_same_v<decltype(TileBuilderContext::visited_aliases)::element_type::hasher, brintel::util::TextHash>);

// Tiles without an id are told apart by nodegroup and sort order, not by handle: the three
// separate handles of order 4 below end in one builder that carries the label.
TEST(PseudoValues, CollectingTiles) {
  auto collect = [](std::vector<PseudoListCore> lists, std::size_t depth = 0) {
    PseudoCache cache;
    for (PseudoListCore& l : lists) cache.emplace(l.node_alias, std::move(l));
    // The set of visited aliases is made anew for each call, so aliases entered in one collection
    // do not carry over to the next.
    TileBuilderContext ctx{&cache, &prepared(),        "r",
                           depth,  kCollectDepthLimit, std::make_shared<brintel::util::ViewSet>()};
    TileBuilders tiles;
    collect_tiles(value("root", nullptr), ctx, tiles);
    // Each builder becomes its id, or "-" without one, a colon, its data as JSON and a trailing
    // space, so no builders give an empty string.
    std::string out;
    for (const TileBuilder& b : tiles.builders())
      out += b.tileid.value_or("-") + ":" + json::to_string(json::Value(b.data)) + " ";
    return out;
  };
  StaticTile with_data = StaticTile::new_empty("ng-part");
  with_data.data.insert_or_assign("old", json::Value(1));
  with_data.tileid = "p";
  const TileHandle p = std::make_shared<const StaticTile>(with_data);
  // The tile's own data is not copied; values sharing a tile share a builder.
  EXPECT_EQ(
      collect({PseudoListCore::from_values_with_cardinality("part", {value("part", p, json::Value("ignored"))}, false),
               PseudoListCore::from_values_with_cardinality("part_label", {value("part_label", p, json::Value("a"))},
                                                            true)}),
      R"(p:{"n-part-label":"a"} )");
  // Two id-less tiles of one nodegroup and sort order are one tile.
  EXPECT_EQ(
      collect(
          {PseudoListCore::from_values_with_cardinality("part",
                                                        {value("part", tile(std::nullopt, "ng-part", std::nullopt, 4)),
                                                         value("part", tile(std::nullopt, "ng-part", std::nullopt, 4))},
                                                        false),
           PseudoListCore::from_values_with_cardinality(
               "part_label", {value("part_label", tile(std::nullopt, "ng-part", std::nullopt, 4), json::Value("a"))},
               true)}),
      R"(-:{"n-part-label":"a"} )");
  // Depth 101 collects nothing.
  EXPECT_EQ(collect({PseudoListCore::from_values_with_cardinality("part", {value("part", p)}, false)}, 100), "");
  // The part lies one level below the root: from 99 it is reached at 100, still within the limit,
  // and gets a builder even though nothing fills it. From 100 it would be at 101.
  EXPECT_EQ(collect({PseudoListCore::from_values_with_cardinality("part", {value("part", p)}, false)}, 99), "p:{} ");
}
