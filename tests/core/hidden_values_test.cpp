// What a tree cannot show, refused by the strict conversions: values of
// data-bearing nodes without an alias, a second tile of a cardinality-1
// nodegroup under one parent, values under keys that name no node of the
// tile's nodegroup, and values of tiles of no nodegroup of the graph or
// below no tile of the resource (tiles to tree, every reading of the tiles
// alike), more than one group of such a nodegroup given under one parent
// (tree to tiles, every walk alike); and the warning of a resource model
// with unaliased nodes.
#include "resources/conversion/hidden_values.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "registry/registry.hpp"
#include "resource_fixture.hpp"
#include "resources/conversion/batch_conversion.hpp"
#include "resources/conversion/tiles_to_tree.hpp"
#include "resources/conversion/tree_program.hpp"
#include "resources/conversion/tree_to_tiles.hpp"

namespace json = brintel::json;
namespace res = brintel::resources;
using brintel::graph::StaticGraph;
using brintel::graph::StaticNode;
using fixture::parse;
using res::PreparedGraph;

namespace {

const std::string kGraphId = "6f1c2d3e-0000-4000-8000-0000000000e1";
const std::string kNoPlanId = "6f1c2d3e-0000-4000-8000-0000000000e2";

// The fixture model with a string node without an alias in "ng-name", and a
// semantic one beside it with an aliased string below it; a nodegroup
// without a cardinality ("ng-note"), and one whose node is a collector
// ("ng-list"); a cardinality-1 child nodegroup of "ng-part" ("ng-detail");
// a top-level node aliased "graph_id"; a child aliased "_" of the string
// node of "ng-detail", whose own value takes that key.
StaticGraph with_bare_nodes(const std::string& id) {
  StaticGraph g = fixture::graph();
  g.graphid = id;
  g.isresource = true;
  g.name = brintel::graph::StaticTranslatableString::from_string("Hidden");
  StaticNode bare = fixture::node("n-bare", "", "Bare Note", "string", "ng-name");
  bare.alias.reset();
  StaticNode semantic = fixture::node("n-bare-group", "", "Bare Group", "semantic", "ng-name");
  StaticNode list = fixture::node("ng-list", "list", "List", "semantic", "ng-list");
  list.is_collector = true;
  for (StaticNode* n : {&bare, &semantic, &list}) g.nodes.push_back(*n);
  for (StaticNode n : {fixture::node("n-under", "under_text", "Under Text", "string", "ng-name"),
                       fixture::node("ng-note", "note", "Note", "semantic", "ng-note"),
                       fixture::node("n-note-text", "note_text", "Note Text", "string", "ng-note"),
                       fixture::node("n-list-text", "list_text", "List Text", "string", "ng-list"),
                       fixture::node("ng-detail", "part_detail", "Part Detail", "string", "ng-detail"),
                       fixture::node("ng-gid", "graph_id", "Graph Key", "string", "ng-gid"),
                       fixture::node("n-detail-own", "_", "Detail Own", "string", "ng-detail")})
    g.nodes.push_back(std::move(n));
  for (const char* pair :
       {"ng-name>n-bare", "ng-name>n-bare-group", "n-bare-group>n-under", "r>ng-note", "ng-note>n-note-text",
        "r>ng-list", "ng-list>n-list-text", "ng-part>ng-detail", "r>ng-gid", "ng-detail>n-detail-own"}) {
    const std::string text(pair);
    g.edges.push_back(fixture::edge(text.substr(0, text.find('>')), text.substr(text.find('>') + 1)));
  }
  for (const char* group : {"ng-note", "ng-list"}) {
    g.nodegroups.push_back(fixture::nodegroup(group, "", std::nullopt));
    g.nodegroups.back().cardinality.reset();
  }
  g.nodegroups.push_back(fixture::nodegroup("ng-detail", "1", "ng-part"));
  g.nodegroups.push_back(fixture::nodegroup("ng-gid", "1", std::nullopt));
  g.build_indices();
  return g;
}

// Registered: one graph with a tree plan, one without (a node listed twice).
const PreparedGraph& registered(const std::string& id) {
  static const bool done = [] {
    StaticGraph no_plan = with_bare_nodes(kNoPlanId);
    no_plan.nodes.push_back(no_plan.nodes[1]);
    no_plan.build_indices();
    return brintel::registry::register_graph_owned(with_bare_nodes(kGraphId)) &&
           brintel::registry::register_graph_owned(std::move(no_plan));
  }();
  EXPECT_TRUE(done);
  static std::shared_ptr<const PreparedGraph> plan = res::prepared_graph_for(brintel::registry::get_graph(kGraphId));
  static std::shared_ptr<const PreparedGraph> none = res::prepared_graph_for(brintel::registry::get_graph(kNoPlanId));
  return id == kGraphId ? *plan : *none;
}

std::string tile(const std::string& id, const std::string& nodegroup, const std::string& data,
                 const std::string& parent = "") {
  std::string out = "{";
  if (!id.empty()) out += R"("tileid":")" + id + R"(",)";
  if (!parent.empty()) out += R"("parenttile_id":")" + parent + R"(",)";
  return out + R"("nodegroup_id":")" + nodegroup + R"(","resourceinstance_id":"res","data":)" + data + "}";
}

std::string resource(const std::string& graph_id, const std::vector<std::string>& tiles) {
  std::string out = R"({"resourceinstance":{"graph_id":")" + graph_id +
                    R"(","resourceinstanceid":"res","name":"n","descriptors":{}},"tiles":[)";
  for (std::size_t i = 0; i < tiles.size(); ++i) out += (i ? "," : "") + tiles[i];
  return out + "]}";
}

const std::string kValue = R"({"n-name-text":{"en":"Ann"},"n-bare":"kept out"})";
const std::string kText = R"({"n-name-text":{"en":"Ann"}})";
const std::string kNullValue = R"({"n-name-text":{"en":"Ann"},"n-bare":null})";

std::string unaliased(const std::string& tile) {
  return tile + " of resource res holds a value for node n-bare ('Bare Note'), which has no alias in graph " +
         kGraphId +
         " ('Hidden'): trees are keyed by alias, so the tree would leave the value out; give the node "
         "an alias (a RenameNode mutation through apply_mutations_from_json; see \"Graphs without aliases\" in the "
         "README), or pass strict=False to convert the resource without it";
}

std::string repeated(const std::string& first, const std::string& second, const std::string& nodegroup,
                     const std::string& under) {
  return "Resource res has " + first + " and " + second + " of nodegroup " + nodegroup + ", whose cardinality is 1, " +
         under +
         ": the tree shows one group of it per parent, so it would leave one of them out; keep one tile per parent, "
         "or pass strict=False to convert the resource without it";
}

std::string foreign_key(const std::string& tile, const std::string& key) {
  return tile + " of resource res holds a value under key " + key + ", which is not a node of graph " + kGraphId +
         " ('Hidden'): the tree would leave the value out; correct the key, or pass strict=False to convert the "
         "resource without it";
}

std::string unknown_group(const std::string& tile, const std::string& nodegroup) {
  return tile + " of resource res has nodegroup " + nodegroup + ", which is not a nodegroup of graph " + kGraphId +
         " ('Hidden'): the tree would leave its values out; correct the nodegroup, or pass strict=False to convert "
         "the resource without it";
}

std::string orphan(const std::string& tile, const std::string& parent) {
  return tile + " of resource res has parent tile " + parent +
         ", which is not a tile of the resource: the tree would leave its values out; add the parent tile, or pass "
         "strict=False to convert the resource without it";
}

std::string unrendered(const std::string& tile, const std::string& node, const std::string& datatype) {
  return tile + " of resource res holds a value for node " + node + " that its datatype " + datatype +
         " renders as nothing: the tree would leave the value out; give the value in the datatype's form or null, or "
         "pass strict=False to convert the resource without it";
}

std::string end_of(const std::string& what) { return ": the tree would leave " + what + " out; "; }
const std::string kOrLenient = ", or pass strict=False to convert the resource without it";
const std::string kRecipe =
    " (a RenameNode mutation through apply_mutations_from_json; see \"Graphs without aliases\" in the README)";

std::string top_level(const std::string& tile, const std::string& parent, const std::string& nodegroup) {
  return tile + " of resource res has parent tile " + parent + ", but its nodegroup " + nodegroup +
         " has no parent nodegroup: the tree shows its tiles only without a parent tile, so it would leave its "
         "values out; remove the tile's parent tile" +
         kOrLenient;
}

std::string own_parent(const std::string& tile) {
  return tile + " of resource res names itself as its parent tile" + end_of("its values") + "correct its parent tile" +
         kOrLenient;
}

std::string loop(const std::string& tile, const std::string& parent) {
  return tile + " of resource res has parent tile " + parent +
         ", which stands below it (its parent tiles make a loop)" + end_of("their values") +
         "correct the parent tiles" + kOrLenient;
}

std::string root_key(const std::string& tile) {
  return tile + " of resource res holds a value under key r, which is the root node of graph " + kGraphId +
         " ('Hidden') and holds no value" + end_of("the value") + "move the value to a node of the tile's nodegroup" +
         kOrLenient;
}

std::string semantic_value(const std::string& tile, const std::string& node) {
  return tile + " of resource res holds a value for node " + node +
         ", which is semantic and holds no value of its own" + end_of("the value") +
         "move the value to a data node of the nodegroup" + kOrLenient;
}

std::string resource_key(const std::string& tile) {
  return tile +
         " of resource res holds a value for node ng-gid ('Graph Key'), whose alias graph_id is the key of "
         "the resource's own graph_id at the top of the tree: the tree would show that in its place; give the node "
         "another alias" +
         kRecipe + kOrLenient;
}

std::string own_key(const std::string& tile) {
  return tile +
         " of resource res holds a value for node n-detail-own ('Detail Own'), whose alias _ is the key of "
         "the own value of its parent node ng-detail ('Part Detail') in the tree: the tree would leave the value "
         "out; give node n-detail-own another alias" +
         kRecipe + kOrLenient;
}

std::string below_unaliased(const std::string& tile) {
  return tile +
         " of resource res holds a value for node n-under ('Under Text'), which stands below node "
         "n-bare-group ('Bare Group'), which has no alias in graph " +
         kGraphId +
         " ('Hidden'): trees are keyed by alias, so the tree would leave the value out; give node n-bare-group an "
         "alias" +
         kRecipe + kOrLenient;
}

std::string other_group(const std::string& tile, const std::string& node, const std::string& nodegroup,
                        const std::string& tile_nodegroup) {
  return tile + " of resource res holds a value for node " + node + ", which belongs to nodegroup " + nodegroup +
         ", not to the tile's nodegroup " + tile_nodegroup +
         ": the tree would leave the value out; move the value to a tile of its nodegroup, or pass strict=False to "
         "convert the resource without it";
}

// What strict refuses of a resource, through a walk over its pseudo cache
// and over its tile table.
std::optional<std::string> unread_by_cache(const std::string& text, const PreparedGraph& prepared) {
  std::optional<res::StaticResource> records = res::read_plain_resource(text);
  if (!records || !records->tiles) return "unread";
  const res::RootedCache rooted = res::rooted_pseudo_cache(std::move(*records->tiles), prepared, true);
  auto tree = res::rooted_tree(rooted, prepared, records->resourceinstance, true);
  return tree ? std::nullopt : std::optional<std::string>(tree.error());
}

std::optional<std::string> unread_by_table(const std::string& text, const PreparedGraph& prepared) {
  std::optional<res::TextResource> texts = res::read_text_resource(text);
  if (!texts || !texts->tiles) return "unread";
  const res::TileTable table = res::tile_table(std::move(*texts->tiles), *prepared.tree_plan(),
                                               std::move(texts->values), std::move(texts->members));
  res::ReadMarks marks;
  const std::string& id = texts->resourceinstance.resourceinstanceid;
  (void)res::tree_program(table, prepared, texts->resourceinstance, id, texts->resourceinstance.graph_id, &marks);
  return res::first_unread_value(table.tiles, marks, prepared, id);
}

}  // namespace

TEST(HiddenValues, WarningNamesTheFirstUnaliasedNodesOfAResourceModel) {
  EXPECT_EQ(res::unaliased_nodes_warning(fixture::graph()), std::nullopt);  // not marked a resource model
  StaticGraph g = with_bare_nodes(kGraphId);
  const std::string recipe =
      "; give a node an alias with a RenameNode mutation through apply_mutations_from_json; see \"Graphs without "
      "aliases\" in the README";
  EXPECT_EQ(res::unaliased_nodes_warning(g),
            "Graph " + kGraphId +
                " ('Hidden') has 1 data-bearing node without an alias: n-bare ('Bare Note'), and "
                "1 aliased data-bearing node below a node without an alias: n-under ('Under Text') below n-bare-group "
                "('Bare Group'); trees are keyed by alias, so the values of these nodes cannot appear in trees "
                "(tiles-to-tree conversions leave them out, and batch_tiles_to_trees with strict=True refuses a "
                "resource that holds one)" +
                recipe);
  for (StaticNode& n : g.nodes)
    if (n.nodeid == "n-name-text" || n.nodeid == "ng-year") n.alias = "";
  g.nodes.push_back(fixture::node("n-more", "", "More", "number", "ng-name"));
  g.nodes.back().alias.reset();
  EXPECT_EQ(res::unaliased_nodes_warning(g),
            "Graph " + kGraphId +
                " ('Hidden') has 4 data-bearing nodes without an alias: n-name-text ('Name "
                "Text'), ng-year ('Event Year'), n-bare ('Bare Note') and 1 more, and 1 aliased data-bearing node "
                "below a node without an alias: n-under ('Under Text') below n-bare-group ('Bare Group'); trees are "
                "keyed by alias, so the values of these nodes cannot appear in trees (tiles-to-tree conversions leave "
                "them out, and batch_tiles_to_trees with strict=True refuses a resource that holds one)" +
                recipe);
  // Only the nodes below one without an alias.
  StaticGraph below = with_bare_nodes(kGraphId);
  std::erase_if(below.nodes, [](const StaticNode& n) { return n.nodeid == "n-bare"; });
  for (StaticNode& n : below.nodes)
    if (n.nodeid == "ng-event") n.alias.reset();
  below.build_indices();
  EXPECT_EQ(res::unaliased_nodes_warning(below),
            "Graph " + kGraphId +
                " ('Hidden') has 2 aliased data-bearing nodes below a node without an alias: "
                "ng-year ('Event Year') below ng-event ('Event'), n-under ('Under Text') below n-bare-group ('Bare "
                "Group'); trees are keyed by alias, so the values of these nodes cannot appear in trees (tiles-to-tree "
                "conversions leave them out, and batch_tiles_to_trees with strict=True refuses a resource that holds "
                "one)" +
                recipe);
  g.isresource = false;  // a branch
  EXPECT_EQ(res::unaliased_nodes_warning(g), std::nullopt);
}

TEST(HiddenValues, StrictTilesToTreeRefusesWhatTheTreeWouldHideAlikeOnEveryReading) {
  struct Case {
    std::vector<std::string> tiles;
    std::optional<std::string> expected;
  };
  const std::string ng_name = "ng-name ('Name')";
  const Case cases[] = {
      {{tile("t1", "ng-name", kValue)}, unaliased("Tile t1")},
      {{tile("t1", "ng-name", kNullValue)}, std::nullopt},
      {{tile("", "ng-part", "{}"), tile("", "ng-name", kValue)}, unaliased("The tile at position 1")},
      {{tile("a", "ng-name", "{}"), tile("b", "ng-part", "{}"), tile("c", "ng-name", kText)},
       repeated("tile a", "tile c", ng_name, "with no parent tile")},
      {{tile("a", "ng-name", "{}"), tile("", "ng-name", kText), tile("c", "ng-name", "{}")},
       repeated("tile a", "the tile at position 1", ng_name, "with no parent tile")},
      // A repeat that holds nothing, or only nulls, loses nothing.
      {{tile("a", "ng-name", "{}"), tile("b", "ng-part", "{}"), tile("c", "ng-name", "{}")}, std::nullopt},
      {{tile("a", "ng-name", kText), tile("b", "ng-name", R"({"n-name-text":null,"n-bare":null})")}, std::nullopt},
      {{tile("a", "ng-name", R"({"n-name-text":null})"), tile("b", "ng-name", kText)},
       repeated("tile a", "tile b", ng_name, "with no parent tile")},
      // The repeat and the value: whichever tile comes first.
      {{tile("a", "ng-name", "{}"), tile("b", "ng-name", kValue)}, unaliased("Tile b")},
      {{tile("a", "ng-name", "{}"), tile("b", "ng-name", "{}"), tile("c", "ng-name", kValue)}, unaliased("Tile c")},
      {{tile("a", "ng-name", kValue), tile("b", "ng-name", "{}")}, unaliased("Tile a")},
      // Under one parent, or under two; a nodegroup of cardinality n.
      {{tile("p", "ng-part", "{}"), tile("d1", "ng-detail", R"({"ng-detail":"1"})", "p"),
        tile("d2", "ng-detail", R"({"ng-detail":"2"})", "p")},
       repeated("tile d1", "tile d2", "ng-detail ('Part Detail')", "under parent tile p")},
      // A tile without a parent stands under every parent tile of another
      // nodegroup.
      {{tile("p", "ng-part", "{}"), tile("d1", "ng-detail", R"({"ng-detail":"1"})", "p"),
        tile("d2", "ng-detail", R"({"ng-detail":"2"})")},
       repeated("tile d1", "tile d2", "ng-detail ('Part Detail')", "under parent tile p")},
      {{tile("p", "ng-part", "{}"), tile("q", "ng-part", "{}"), tile("d1", "ng-detail", R"({"ng-detail":"1"})", "p"),
        tile("d2", "ng-detail", R"({"ng-detail":"2"})", "q")},
       std::nullopt},
      // Top-level tiles that name a parent stand nowhere.
      {{tile("e", "ng-event", "{}"), tile("e2", "ng-event", "{}", "p1"), tile("e3", "ng-event", "{}", "p1"),
        tile("y", "ng-year", R"({"ng-year":1})", "e3")},
       orphan("Tile e3", "p1")},
      {{tile("p", "ng-part", "{}"), tile("n", "ng-name", kText, "p")}, top_level("Tile n", "p", "ng-name")},
      {{tile("e2", "ng-event", "{}", "p1"), tile("e3", "ng-event", "{}", "p2"), tile("e4", "ng-event", "{}")},
       std::nullopt},
      {{tile("p", "ng-part", "{}"), tile("q", "ng-part", "{}"), tile("x", "ng-event", "{}"),
        tile("y", "ng-year", R"({"ng-year":1})", "x"), tile("z", "ng-year", R"({"ng-year":2})", "x")},
       std::nullopt},
      // The same tiles without their parent tile: no tree shows them.
      {{tile("p", "ng-part", "{}"), tile("q", "ng-part", "{}"), tile("y", "ng-year", R"({"ng-year":1})", "x"),
        tile("z", "ng-year", R"({"ng-year":2})", "x")},
       orphan("Tile y", "x")},
      {{tile("u", "unknown", R"({"n-bare":1})"), tile("v", "unknown", "{}")}, unknown_group("Tile u", "unknown")},
      {{tile("u", "unknown", R"({"n-bare":null})"), tile("v", "unknown", "{}")}, std::nullopt},
      // Its values include those of the tiles below it.
      {{tile("y", "ng-year", R"({"ng-year":1})", "u"), tile("u", "unknown", "{}")}, unknown_group("Tile u", "unknown")},
      {{tile("u", "unknown", "{}"), tile("y", "ng-year", R"({"ng-year":null})", "u")}, std::nullopt},
      // A key that is no node of the graph (another case of a node id is
      // another key), or a node of another nodegroup; null values are lost
      // to no one.
      {{tile("t1", "ng-name", R"({"N-NAME-TEXT":{"en":"Ann"}})")}, foreign_key("Tile t1", "N-NAME-TEXT")},
      {{tile("t1", "ng-name", R"({"n-name-text":{"en":"Ann"},"{n-name-text}":"x"})")},
       foreign_key("Tile t1", "{n-name-text}")},
      {{tile("t1", "ng-name", R"({"N-NAME-TEXT":null,"ng-part":null})")}, std::nullopt},
      {{tile("t1", "ng-name", R"({"n-name-text":{"en":"Ann"},"n-part-label":{"en":"P"}})")},
       other_group("Tile t1", "n-part-label ('Part Label')", "ng-part", "ng-name")},
      {{tile("p", "ng-part", "{}"), tile("", "ng-part", R"({"ng-ref":[]})")},
       other_group("The tile at position 1", "ng-ref ('Part Ref')", "ng-ref", "ng-part")},
      // An orphan: lost with the tiles below it; one holding nothing with
      // nothing below is lost to no one, and one without an id of its own
      // is matched by its absent id.
      {{tile("o", "ng-ref", R"({"ng-ref":[]})", "gone")}, orphan("Tile o", "gone")},
      {{tile("o", "ng-event", "{}", "gone"), tile("y1", "ng-year", "{}", "o"),
        tile("y2", "ng-year", R"({"ng-year":3})", "y1")},
       orphan("Tile o", "gone")},
      {{tile("o", "ng-event", R"({"ng-event":null})", "gone"), tile("y1", "ng-year", R"({"ng-year":null})", "o")},
       std::nullopt},
      {{tile("", "ng-name", R"({"n-name-text":{"en":"Ann"}})", "gone")}, std::nullopt},
      // Two orphans, the tiles below the second listed before it; of a
      // cardinality-1 nodegroup, the second is a repeat first.
      {{tile("r2", "ng-ref", R"({"ng-ref":[]})", "r1"), tile("o1", "ng-part", "{}", "gone"),
        tile("r1", "ng-ref", "{}", "o2"), tile("o2", "ng-part", "{}", "gone")},
       orphan("Tile o2", "gone")},
      {{tile("y2", "ng-year", R"({"ng-year":3})", "y1"), tile("o1", "ng-event", "{}", "gone"),
        tile("y1", "ng-year", "{}", "o2"), tile("o2", "ng-event", "{}", "gone")},
       orphan("Tile o2", "gone")},
      // A tile of its own as parent, a loop of parents, a child nodegroup's
      // tile without an id below no tile.
      {{tile("y", "ng-year", R"({"ng-year":1})", "y")}, own_parent("Tile y")},
      {{tile("p", "ng-part", "{}"), tile("r1", "ng-ref", R"({"ng-ref":[]})", "r2"), tile("r2", "ng-ref", "{}", "r1")},
       loop("Tile r2", "r1")},
      {{tile("e", "ng-event", "{}"), tile("", "ng-year", R"({"ng-year":1})", "gone")},
       orphan("The tile at position 1", "gone")},
      // The root's id, a semantic node's id, a node aliased as a resource-level
      // key, a node below a node without an alias.
      {{tile("t1", "ng-name", R"({"r":1})")}, root_key("Tile t1")},
      {{tile("t1", "ng-name", R"({"ng-name":"x","n-name-text":null})")}, semantic_value("Tile t1", "ng-name ('Name')")},
      {{tile("g", "ng-gid", R"({"ng-gid":"x"})")}, resource_key("Tile g")},
      {{tile("g", "ng-gid", R"({"ng-gid":null})")}, std::nullopt},
      {{tile("t1", "ng-name", R"({"n-under":"x"})")}, below_unaliased("Tile t1")},
      // A child aliased "_" of a node with a value of its own, with or
      // without that value beside it: the tree keeps "_" for the parent's.
      {{tile("p", "ng-part", "{}"), tile("d", "ng-detail", R"({"ng-detail":"1","n-detail-own":"2"})", "p")},
       own_key("Tile d")},
      {{tile("p", "ng-part", "{}"), tile("d", "ng-detail", R"({"n-detail-own":"2"})", "p")}, own_key("Tile d")},
      {{tile("p", "ng-part", "{}"), tile("d", "ng-detail", R"({"ng-detail":"1","n-detail-own":null})", "p")},
       std::nullopt},
      // Without a cardinality: one group per parent, unless its node is a
      // collector.
      {{tile("a", "ng-note", R"({"n-note-text":"1"})"), tile("b", "ng-note", R"({"n-note-text":"2"})")},
       repeated("tile a", "tile b", "ng-note ('Note')", "with no parent tile")},
      {{tile("a", "ng-list", R"({"n-list-text":"1"})"), tile("b", "ng-list", R"({"n-list-text":"2"})")}, std::nullopt},
      // Tiles that share an id, or have none, each show their own values.
      {{tile("s", "ng-part", R"({"n-part-label":"1"})"), tile("s", "ng-part", R"({"n-part-label":"2"})")},
       std::nullopt},
      {{tile("", "ng-part", R"({"n-part-label":"1"})"), tile("", "ng-part", R"({"n-part-label":"2"})")}, std::nullopt},
      // A value its node's datatype renders as nothing is lost, unless it
      // holds nothing; named after a value without an alias, before the
      // other causes of the tile.
      {{tile("t1", "ng-name", R"({"n-name-text":5})")}, unrendered("Tile t1", "n-name-text ('Name Text')", "string")},
      {{tile("t1", "ng-name", R"({"n-name-text":[1,2]})")},
       unrendered("Tile t1", "n-name-text ('Name Text')", "string")},
      {{tile("p", "ng-part", "{}"), tile("r", "ng-ref", R"({"ng-ref":5})", "p")},
       unrendered("Tile r", "ng-ref ('Part Ref')", "resource-instance")},
      {{tile("p", "ng-part", "{}"), tile("d", "ng-detail", R"({"ng-detail":false,"n-detail-own":null})", "p")},
       unrendered("Tile d", "ng-detail ('Part Detail')", "string")},
      {{tile("t1", "ng-name", R"({"n-name-text":[]})")}, std::nullopt},
      {{tile("t1", "ng-name", R"({"n-name-text":[null,[],{"a":null}]})")}, std::nullopt},
      {{tile("t1", "ng-name", R"({"n-name-text":1,"n-bare":"v"})")}, unaliased("Tile t1")},
      {{tile("t1", "ng-name", R"({"N-X":1,"n-name-text":1})")},
       unrendered("Tile t1", "n-name-text ('Name Text')", "string")},
      // Which is named: the first tile; within a tile the value without an
      // alias, then a repeat, then the nodegroup, the parent, and the keys
      // in text order.
      {{tile("t1", "ng-name", R"({"n-bare":"v","N-X":1})")}, unaliased("Tile t1")},
      {{tile("a", "ng-name", "{}"), tile("b", "ng-name", R"({"N-X":1})")},
       repeated("tile a", "tile b", ng_name, "with no parent tile")},
      {{tile("a", "ng-part", R"({"zz":1})"), tile("b", "ng-name", kValue)}, foreign_key("Tile a", "zz")},
      {{tile("o", "ng-part", R"({"N-X":1})"), tile("a", "ng-name", "{}"), tile("b", "ng-name", "{}")},
       foreign_key("Tile o", "N-X")},
      {{tile("o", "ng-ref", R"({"ng-name":1})", "gone")}, orphan("Tile o", "gone")},
      {{tile("u", "unknown", R"({"zz":1})", "gone")}, unknown_group("Tile u", "unknown")},
      {{tile("t1", "ng-name", R"({"n-part-label":"x","N-X":1})")}, foreign_key("Tile t1", "N-X")},
  };
  for (const Case& c : cases) {
    for (const std::string& graph_id : {kGraphId, kNoPlanId}) {
      const std::string text = resource(graph_id, c.tiles);
      SCOPED_TRACE(text);
      const PreparedGraph& prepared = registered(graph_id);
      std::optional<std::string> want = c.expected;
      if (want && graph_id == kNoPlanId && want->find(kGraphId) != std::string::npos)
        want->replace(want->find(kGraphId), kGraphId.size(), kNoPlanId);

      EXPECT_EQ(unread_by_cache(text, prepared), want);
      if (prepared.tree_plan()) {
        EXPECT_EQ(unread_by_table(text, prepared), want);
      }
      // Through the conversions: strict refuses with the resource's position;
      // lenient gives the tree it always gave.
      auto lenient = res::tiles_to_tree(parse(text), prepared);
      ASSERT_TRUE(lenient);
      auto strict = res::tiles_to_tree(parse(text), prepared, true);
      EXPECT_EQ(strict ? std::nullopt : std::optional<std::string>(strict.error()), want);
      for (bool strictly : {false, true}) {
        res::Outcome value = res::convert_resource(parse(text), 3, strictly);
        res::ResourceElement element = res::convert_resource_text(text, 3, strictly);
        if (strictly && want) {
          EXPECT_EQ(value ? "" : value.error(), "Resource 3: " + *want);
          EXPECT_EQ(element.kind, res::ResourceElement::Kind::Failed);
          EXPECT_EQ(element.message, "Resource 3: " + *want);
        } else {
          ASSERT_TRUE(value) << value.error();
          EXPECT_EQ(element.kind, res::ResourceElement::Kind::Rooted);
        }
      }
    }
  }
}

TEST(HiddenValues, StrictTreeToTilesRefusesTwoGroupsOfACardinality1NodegroupUnderOneParent) {
  static const StaticGraph graph = fixture::graph();
  const PreparedGraph prepared(graph);
  struct Case {
    std::string tree;
    std::string expected;  // "" for a conversion; its tile count for lenient in `tiles`
    std::size_t tiles;
  };
  const std::string two_names = R"({"name":[{"name_text":{"en":"A"}},{"name_text":{"en":"B"}}]})";
  const Case cases[] = {
      {two_names,
       "Cardinality error for 'name': nodegroup ng-name has cardinality 1, but the tree gives 2 groups for it under "
       "one parent; give it one group, not a list",
       2},
      {R"({"event":[{"event_year":[1]},null,{"event_year":[2]},{}]})",
       "Cardinality error for 'event': nodegroup ng-event has cardinality 1, but the tree gives 3 groups for it "
       "under one parent; give it one group, not a list",
       5},
      {R"({"name":[{"name_text":{"en":"A"}},null]})", "", 1},
      {R"({"name":[{"name_text":{"en":"A"}}]})", "", 1},
      {R"({"part":[{"part_label":{"en":"A"}},{"part_label":{"en":"B"}}]})", "", 2},
      // A fault within an element is reported before the count.
      {R"({"name":[{"name_text":"Ann"},{"nope":1}]})",
       "Unknown field 'nope' in 'name' - valid fields: {\"name_text\", \"name_type\"}", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tree);
    json::Value tree = parse(c.tree);
    tree.as_object()->insert_or_assign("resourceinstanceid", json::Value("r-1"));
    for (bool reference : {false, true}) {
      res::TreeToTilesOptions o;
      o.strict = true;
      o.reference_walk = reference;
      auto strict = res::single_tree_to_resource(tree, prepared, o);
      EXPECT_EQ(strict ? "" : strict.error(), c.expected);
      const res::TreeText text(c.tree, prepared);
      auto tokens = text.to_resource(res::TreeIds{"r-1", fixture::kGraphId}, prepared, o);
      EXPECT_EQ(tokens ? "" : tokens.error(), c.expected);
      if (c.tiles == 0) continue;
      o.strict = false;
      auto lenient = res::single_tree_to_resource(tree, prepared, o);
      ASSERT_TRUE(lenient) << lenient.error();
      EXPECT_EQ(lenient->tiles->size(), c.tiles);
    }
  }
}
