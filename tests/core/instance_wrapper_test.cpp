// The resource-instance wrapper on the fixture graph: loading tiles, lazy
// and eager population with permissions and implied nodegroups, its two
// guarded maps, the semantic-child and path queries, and the model access
// built from a graph.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "json/writer.hpp"
#include "resource_fixture.hpp"
#include "resources/instance/instance_wrapper_core.hpp"
#include "resources/registry/registry_model_access.hpp"

namespace res = brintel::resources;
namespace json = brintel::json;
using brintel::graph::StaticGraph;
using brintel::graph::StaticTile;
using res::PseudoListCore;
using res::ResourceInstanceWrapperCore;

namespace {

// The fixture graph plus an intermediate node of ng-name: "name_part"
// (semantic, not the nodegroup's own node) with a child "name_part_text";
// "event" is a collector.
StaticGraph graph() {
  // The local copy is extended, so a fixture change reaches every test here. The added nodes and
  // edges go to the end of their lists, which keeps the positions of the fixture's own nodes;
  // IndicesFromAGraph relies on that when it addresses nodes[0] and nodes[3].
  StaticGraph g = fixture::graph();
  for (auto& n : g.nodes)
    if (n.nodeid == "ng-event") n.is_collector = true;
  g.nodes.push_back(fixture::node("n-name-part", "name_part", "Name Part", "semantic", "ng-name"));
  g.nodes.push_back(fixture::node("n-name-part-text", "name_part_text", "Name Part Text", "string", "ng-name"));
  g.edges.push_back(fixture::edge("ng-name", "n-name-part"));
  g.edges.push_back(fixture::edge("n-name-part", "n-name-part-text"));
  // Runs after the last push so that what it derives covers the added nodes and edges too.
  // IndicesFromAGraph pushes more nodes afterwards without calling it again, and from_graph still
  // sees them.
  g.build_indices();
  return g;
}

// Built once on first use and shared by the tests as const. A test that needs other permissions
// copies it first, and PartialModel may keep a reference to it because the static lives until the
// program ends.
const res::RegistryModelAccess& model() {
  static const res::RegistryModelAccess m = res::RegistryModelAccess::from_graph(graph());
  return m;
}

// A parse error is reported with a non-fatal EXPECT, because the ASSERT macros only work in
// functions returning void. The test then goes on with an empty list instead of dereferencing a
// failed result.
std::vector<StaticTile> tiles(const std::string& text) {
  auto t = json::from_text<std::vector<StaticTile>>(text);
  EXPECT_TRUE(t) << t.error();
  return t ? *t : std::vector<StaticTile>{};
}

// The two ng-part tiles are listed with sortorder 1 before 0, so the expectations below can tell
// load order from sort order. ng-event has no tile, and t-name holds no entry for the semantic
// node n-name-part; both gaps are used by the populate test.
const std::string kTiles = R"([
  {"tileid":"t-name","nodegroup_id":"ng-name","resourceinstance_id":"r",
   "data":{"n-name-text":{"en":"Ann"},"n-name-part-text":{"en":"A"}}},
  {"tileid":"t-part-1","nodegroup_id":"ng-part","resourceinstance_id":"r","sortorder":1,"data":{"n-part-label":"B"}},
  {"tileid":"t-part-0","nodegroup_id":"ng-part","resourceinstance_id":"r","sortorder":0,"data":{"n-part-label":"A"}},
  {"tileid":"t-year","nodegroup_id":"ng-year","resourceinstance_id":"r","data":{"ng-year":1999}}])";

ResourceInstanceWrapperCore loaded(const std::string& text = kTiles) {
  ResourceInstanceWrapperCore w = ResourceInstanceWrapperCore::new_(fixture::kGraphId);
  w.load_tiles(tiles(text));
  return w;
}

// A list as "alias[single]: tile ids ('-' for a tile-less value)".
std::string describe(const PseudoListCore& l) {
  std::string out = l.node_alias + (l.is_single ? "[1]:" : "[n]:");
  // A list without values ends at the colon, as in "event[1]:", while a list holding one tile-less
  // value reads "event[1]: -". The tests depend on that difference.
  for (const auto& v : l.values) out += " " + (v.tile ? v.tile->tileid.value_or("?") : std::string("-"));
  return out;
}

// Copying into a std::map sorts by alias, so comparisons do not depend on the order in which the
// lists were built. The order of values inside each list is still checked.
std::map<std::string, std::string> describe(const res::PseudoLists& lists) {
  std::map<std::string, std::string> out;
  for (const auto& [alias, list] : lists) out[alias] = describe(list);
  return out;
}

// A model access with chosen parts missing.
class PartialModel final : public res::ModelAccess {
 public:
  // Each value other than kNone makes one accessor fail while the rest keep forwarding, so a test
  // can show which part a query asks for and which message its absence gives.
  enum Missing { kNone, kNodes, kEdges, kReverse, kByNodegroup, kRoot };
  PartialModel(const res::ModelAccess& base, Missing missing) : base_(base), missing_(missing) {}
  const res::NodeMap* get_nodes() const override { return missing_ == kNodes ? nullptr : base_.get_nodes(); }
  const res::EdgeMap* get_edges() const override { return missing_ == kEdges ? nullptr : base_.get_edges(); }
  const res::EdgeMap* get_reverse_edges() const override {
    return missing_ == kReverse ? nullptr : base_.get_reverse_edges();
  }
  const res::NodesByNodegroup* get_nodes_by_nodegroup() const override {
    return missing_ == kByNodegroup ? nullptr : base_.get_nodes_by_nodegroup();
  }
  const res::NodegroupMap* get_nodegroups() const override { return base_.get_nodegroups(); }
  std::expected<res::NodeHandle, std::string> get_root_node() const override {
    // The same text that RegistryModelAccess gives for a graph without a top node, so callers see
    // the error they would get from a real model.
    if (missing_ == kRoot) return std::unexpected(std::string("Root node not found"));
    return base_.get_root_node();
  }
  std::expected<brintel::graph::TextMap<res::NodeHandle>, std::string> get_child_nodes(
      std::string_view id) const override {
    // Forwarded whatever is missing: a model lacking kNodes or kEdges still answers this query in
    // full from the base.
    return base_.get_child_nodes(id);
  }
  res::PermissionMap get_permitted_nodegroups() const override { return base_.get_permitted_nodegroups(); }

 private:
  // Held by reference, so the base must outlive this object. The tests pass the static model(),
  // and the PartialModel itself is a temporary that lasts for the one call.
  const res::ModelAccess& base_;
  Missing missing_;
};

}  // namespace

// A tile without an id gets the key synthetic_N, where N is the number of tiles stored at that
// moment. In the third case x is stored twice under one key, so the id-less tile that follows
// becomes synthetic_1, although it is the third in the input.
TEST(InstanceWrapper, LoadTilesKeysAndIndex) {
  struct Case {
    std::string tiles;
    std::vector<std::string> keys;
    std::map<std::string, std::vector<std::string>> index;
  } cases[] = {
      {R"([{"nodegroup_id":"a","resourceinstance_id":"r","data":{}},
           {"nodegroup_id":"a","resourceinstance_id":"r","data":{}}])",
       {"synthetic_0", "synthetic_1"},
       {{"a", {"synthetic_0", "synthetic_1"}}}},
      {R"([{"tileid":"x","nodegroup_id":"a","resourceinstance_id":"r","data":{}},
           {"tileid":"y","nodegroup_id":"b","resourceinstance_id":"r","data":{}},
           {"nodegroup_id":"b","resourceinstance_id":"r","data":{}}])",
       {"x", "y", "synthetic_2"},
       {{"a", {"x"}}, {"b", {"y", "synthetic_2"}}}},
      // A repeated id replaces the tile, which leaves its old nodegroup's list.
      {R"([{"tileid":"x","nodegroup_id":"a","resourceinstance_id":"r","data":{}},
           {"tileid":"x","nodegroup_id":"b","resourceinstance_id":"r","data":{"k":1}},
           {"nodegroup_id":"b","resourceinstance_id":"r","data":{}}])",
       {"x", "synthetic_1"},
       {{"b", {"x", "synthetic_1"}}}},
  };
  for (const Case& c : cases) {
    ResourceInstanceWrapperCore w = loaded(c.tiles);
    std::vector<std::string> keys;
    for (const auto& [key, tile] : *w.tiles) keys.push_back(key);
    EXPECT_EQ(keys, c.keys);
    // The copy makes the order of nodegroups irrelevant but keeps the order of keys within each.
    // In the third case "a" must be gone altogether: once x moves to "b", no empty list may stay
    // behind.
    std::map<std::string, std::vector<std::string>> index(w.nodegroup_index.begin(), w.nodegroup_index.end());
    EXPECT_EQ(index, c.index);
  }
  // The key check above cannot tell which of the two x tiles survived, so the data is looked at as
  // well: the later one, with k, must win.
  ResourceInstanceWrapperCore w = loaded(cases[2].tiles);
  EXPECT_EQ(json::to_string(json::Value((*w.tiles->find("x"))->data)), R"({"k":1})");
}

TEST(InstanceWrapper, PopulateBuildsRequestedAndImpliedNodegroups) {
  ResourceInstanceWrapperCore w = loaded();
  // ng-year's node hangs below ng-event's: ng-event is processed too, and has
  // no tile, so its aliased node gets a placeholder.
  auto r = w.populate(false, {"ng-name", "ng-part", "ng-year"}, "root", model());
  ASSERT_TRUE(r) << r.error().to_string();
  // The [1] describes the node and not the number of values: part_label is single, yet has one
  // value for each of the two ng-part tiles, in load order. name_part gets t-name although the
  // tile has no entry for it. part_ref, below part in ng-ref, is absent: here nodegroups are
  // implied towards the root, not downwards.
  EXPECT_EQ(describe(r->values), (std::map<std::string, std::string>{
                                     {"root", "root[1]: -"},
                                     {"name", "name[1]: t-name"},
                                     {"name_text", "name_text[1]: t-name"},
                                     {"name_type", "name_type[1]: t-name"},
                                     {"name_part", "name_part[1]: t-name"},
                                     {"name_part_text", "name_part_text[1]: t-name"},
                                     {"part", "part[n]: t-part-1 t-part-0"},
                                     {"part_label", "part_label[1]: t-part-1 t-part-0"},
                                     {"event_year", "event_year[n]: t-year"},
                                     {"event", "event[1]: -"},
                                 }));
  // ng-event was not requested, but must be reported as done like the others because building
  // ng-year brought it in.
  std::map<std::string, bool> groups(r->all_nodegroups_map.begin(), r->all_nodegroups_map.end());
  EXPECT_EQ(groups,
            (std::map<std::string, bool>{{"ng-name", true}, {"ng-part", true}, {"ng-year", true}, {"ng-event", true}}));
  // Everything returned is also cached, including the tile-less lists for root and event.
  EXPECT_EQ(w.cache_size(), r->values.size());
  // Values share the tile and read their own data from it.
  const auto& label = *r->values.find("part_label");
  EXPECT_EQ(json::to_string(*label.values[1].tile_data), R"("A")");
  // Compares addresses, since a copied tile with equal contents would pass any check of its data.
  EXPECT_EQ(label.values[1].tile.get(), w.tiles->find("t-part-0")->get());
}

TEST(InstanceWrapper, PermissionsHideOnlyExplicitlyDeniedNodegroups) {
  struct Case {
    res::PermissionMap permitted;
    // Denying ng-part does not remove part_label from the result; it keeps a list with one
    // tile-less value. That is why the lookup below can be dereferenced in every case. A nodegroup
    // that the map does not mention counts as permitted, as the third case shows by denying only
    // ng-name.
    std::string part_label;
  } cases[] = {
      {{}, "part_label[1]: t-part-1 t-part-0"},
      {{{"ng-part", true}}, "part_label[1]: t-part-1 t-part-0"},
      {{{"ng-name", false}}, "part_label[1]: t-part-1 t-part-0"},
      {{{"ng-part", false}}, "part_label[1]: -"},
  };
  for (const Case& c : cases) {
    // A copy, because setting permissions on the shared model would change the outcome of other
    // tests.
    res::RegistryModelAccess m = model();
    m.set_permitted_nodegroups(c.permitted);
    ResourceInstanceWrapperCore w = loaded();
    auto r = w.populate(false, {"ng-part"}, "root", m);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(describe(*r->values.find("part_label")), c.part_label);
  }
}

TEST(InstanceWrapper, LazyPopulateAndLoadedNodegroups) {
  // The steps below build on each other through the wrapper's cache: its size after one populate
  // decides whether the next one consults the loaded states, so they cannot be reordered or split
  // up.
  ResourceInstanceWrapperCore w = loaded();
  auto lazy = w.populate(true, {"ng-name"}, "root", model());
  ASSERT_TRUE(lazy);
  EXPECT_EQ(describe(lazy->values), (std::map<std::string, std::string>{{"root", "root[1]: -"}}));
  // Only the root list was made, and it is cached. This size of one is what keeps the next
  // populate from trusting the loaded mark.
  EXPECT_EQ(w.cache_size(), 1u);

  // One cached list: loaded states are not consulted, ng-name is built.
  w.mark_nodegroup_loaded("ng-name");
  EXPECT_TRUE(w.is_nodegroup_loaded("ng-name"));
  auto second = w.populate(false, {"ng-name"}, "root", model());
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->values.find("name_text"));
  // Also sets up the next step, which needs at least two cached lists.
  EXPECT_GT(w.cache_size(), 2u);

  // From two cached lists on, a loaded nodegroup is not built again: the
  // cache is handed back and the nodegroup counts as done.
  auto third = w.populate(false, {"ng-name", "ng-part"}, "root", model());
  ASSERT_TRUE(third);
  EXPECT_EQ(*third->all_nodegroups_map.find("ng-name"), true);
  EXPECT_TRUE(third->values.find("name_text"));
  // ng-part was never marked as loaded, so it is built in the same call that takes ng-name from
  // the cache.
  EXPECT_TRUE(third->values.find("part"));
  auto cached = w.get_cached_pseudo("part");
  ASSERT_TRUE(cached);
  EXPECT_EQ(describe(*cached), "part[n]: t-part-1 t-part-0");

  // Reloading tiles keeps both maps; clearing empties both.
  w.load_tiles({});
  // Since new tiles do not reset the loaded marks or the cached lists, a caller that swaps tiles
  // has to call clear_cache itself to have the lists built from the new ones.
  EXPECT_TRUE(w.is_nodegroup_loaded("ng-name"));
  w.clear_cache();
  EXPECT_EQ(w.cache_size(), 0u);
  EXPECT_FALSE(w.is_nodegroup_loaded("ng-name"));
}

TEST(InstanceWrapper, ModelErrorsLeaveTheCacheAlone) {
  struct Case {
    PartialModel::Missing missing;
    std::string error;
  } cases[] = {
      {PartialModel::kRoot, "Model not initialized: Root node not found"},
      {PartialModel::kNodes, "Model not initialized: Model nodes not initialized"},
      {PartialModel::kEdges, "Model not initialized: Model edges not initialized"},
      {PartialModel::kReverse, "Model not initialized: Model reverse edges not initialized"},
      {PartialModel::kByNodegroup, "Model not initialized: Model nodes-by-nodegroup not initialized"},
  };
  for (const Case& c : cases) {
    ResourceInstanceWrapperCore w = loaded();
    auto r = w.populate(false, {"ng-name"}, "root", PartialModel(model(), c.missing));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), c.error);
    // No list may be left behind by a failed populate, not even the root's. A partly filled cache
    // would count towards the size that decides whether loaded nodegroups are skipped.
    EXPECT_EQ(w.cache_size(), 0u);
  }
}

TEST(InstanceWrapper, PoisonedMapsReadEmptyAndAreNotWritten) {
  ResourceInstanceWrapperCore w = loaded();
  w.mark_nodegroup_loaded("ng-name");
  // A write whose callback throws reports failure instead of letting the exception out, and leaves
  // the map poisoned for the rest of the wrapper's life in this test.
  EXPECT_FALSE(w.pseudo_cache->write([](res::PseudoLists&) { throw std::runtime_error("failed"); }));
  EXPECT_FALSE(w.loaded_nodegroups->write([](auto&) { throw std::runtime_error("failed"); }));
  auto r = w.populate(false, {"ng-name"}, "root", model());
  ASSERT_TRUE(r);
  // populate still succeeds, because its result does not depend on the cache. The earlier mark on
  // ng-name now reads as not loaded, so the nodegroup is built, but the lists are not stored.
  EXPECT_TRUE(r->values.find("name"));
  EXPECT_EQ(w.cache_size(), 0u);
  EXPECT_FALSE(w.get_cached_pseudo("name"));
  EXPECT_FALSE(w.is_nodegroup_loaded("ng-name"));
}

TEST(InstanceWrapper, SemanticChildValues) {
  // The three ng-ref tiles differ only in their parent: r1 names p, r2 names none and r3 names
  // another tile. Asked from p, part_ref must find r1 and r2 and leave out r3. ng-name has no tile
  // here, which gives the "empty" outcome.
  ResourceInstanceWrapperCore w = loaded(R"([
    {"tileid":"p","nodegroup_id":"ng-part","resourceinstance_id":"r","data":{"n-part-label":"A"}},
    {"tileid":"r1","nodegroup_id":"ng-ref","resourceinstance_id":"r","parenttile_id":"p","data":{"ng-ref":[]}},
    {"tileid":"r2","nodegroup_id":"ng-ref","resourceinstance_id":"r","data":{"ng-ref":[]}},
    {"tileid":"r3","nodegroup_id":"ng-ref","resourceinstance_id":"r","parenttile_id":"other","data":{"ng-ref":[]}},
    {"tileid":"e1","nodegroup_id":"ng-event","resourceinstance_id":"r","data":{}},
    {"tileid":"e2","nodegroup_id":"ng-event","resourceinstance_id":"r","data":{}}])");
  // Turns each outcome into text with its own prefix, so that a list and a single value over the
  // same tile cannot be confused. A single value is expected to carry a tile, as it is read
  // without the check that describe makes.
  auto show = [](const std::expected<res::SemanticChildResult, res::SemanticChildError>& r) -> std::string {
    if (!r) return "error: " + r.error().to_string();
    if (const auto* list = std::get_if<PseudoListCore>(&*r)) return "list " + describe(*list);
    if (const auto* value = std::get_if<res::PseudoValueCore>(&*r))
      return "single " + value->tile->tileid.value_or("?");
    return "empty";
  };
  struct Case {
    std::optional<std::string> parent_tile;
    std::string parent_node;
    std::optional<std::string> parent_group;
    std::string child;
    std::string expected;
  } cases[] = {
      {"p", "ng-part", "ng-part", "part_label", "single p"},
      {"p", "ng-part", "ng-part", "part_ref", "list part_ref[n]: r1 r2"},
      // A single-valued child matching two tiles is still a list.
      {std::nullopt, "r", std::nullopt, "event", "list event[1]: e1 e2"},
      {std::nullopt, "r", std::nullopt, "name", "empty"},
      {"p", "ng-part", "ng-part", "nope", "error: Child node not found: nope"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(show(w.get_semantic_child_value(c.parent_tile, c.parent_node, c.parent_group, c.child, model())),
              c.expected)
        << c.child;

  // No match: the edges are never asked for.
  EXPECT_EQ(show(w.get_semantic_child_value(std::nullopt, "r", std::nullopt, "name",
                                            PartialModel(model(), PartialModel::kEdges))),
            "empty");
  // An unknown alias is reported before missing tiles.
  ResourceInstanceWrapperCore empty = ResourceInstanceWrapperCore::new_(fixture::kGraphId);
  // Both calls run on a wrapper without tiles and differ only in the alias, which fixes the order
  // of the checks: alias first, tiles second.
  EXPECT_EQ(show(empty.get_semantic_child_value(std::nullopt, "r", std::nullopt, "nope", model())),
            "error: Child node not found: nope");
  EXPECT_EQ(show(empty.get_semantic_child_value(std::nullopt, "r", std::nullopt, "name", model())),
            "error: Tiles not initialized");
}

TEST(InstanceWrapper, MatchesSemanticChild) {
  // The id and the nodegroup decide the node's role: with equal ids, as in node("g", ..., "g",
  // ...), the node roots its nodegroup; with "c" in "g" it is an inner node.
  auto node = [](std::string id, std::string datatype, std::string group, bool collector) {
    auto n = fixture::node(std::move(id), "c", "C", std::move(datatype), std::move(group));
    n.is_collector = collector;
    return n;
  };
  auto tile = [](std::string group, std::optional<std::string> id, std::optional<std::string> parent,
                 bool holds_child) {
    StaticTile t = StaticTile::new_empty(std::move(group));
    t.tileid = std::move(id);
    t.parenttile_id = std::move(parent);
    // The entry's key is always "c", the id of the inner child nodes in the table. Rows whose
    // child is "g" leave it out.
    if (holds_child) t.data.insert_or_assign("c", json::Value(1));
    return t;
  };
  // Columns are the parent's tile id and nodegroup, the child, the candidate tile and the verdict.
  // In the tile column the id comes before the parent id, so tile("g", "x", "p", true) is tile x
  // below p. In the last row there is no parent nodegroup and the child's is empty, and then even
  // a collector does not match.
  struct Case {
    std::optional<std::string> parent_tile, parent_group;
    brintel::graph::StaticNode child;
    StaticTile tile;
    bool matches;
  } cases[] = {
      // The tile must be in the child's nodegroup.
      {"p", "pg", node("c", "string", "g", false), tile("h", "t", std::nullopt, true), false},
      // Another nodegroup than the parent: no parent tile, or the given one.
      {"p", "pg", node("c", "string", "g", false), tile("g", "t", std::nullopt, true), true},
      {"p", "pg", node("c", "string", "g", false), tile("g", "t", "p", true), true},
      {"p", "pg", node("c", "string", "g", false), tile("g", "t", "q", true), false},
      // A node that does not root its nodegroup needs its entry (or to be semantic).
      {"p", "pg", node("c", "string", "g", false), tile("g", "t", "p", false), false},
      {"p", "pg", node("c", "semantic", "g", false), tile("g", "t", "p", false), true},
      {"p", "pg", node("g", "string", "g", false), tile("g", "t", "p", false), true},
      // The parent's own nodegroup: only the parent tile, for a non-collector.
      {"p", "g", node("c", "string", "g", false), tile("g", "p", std::nullopt, true), true},
      {"p", "g", node("c", "string", "g", false), tile("g", "x", "p", true), false},
      {"p", "g", node("c", "string", "g", true), tile("g", "p", std::nullopt, true), false},
      {"p", "g", node("g", "string", "g", false), tile("g", "p", std::nullopt, false), false},
      // Without a parent tile: a collector in another nodegroup.
      {std::nullopt, "pg", node("c", "string", "g", true), tile("g", "t", "p", true), true},
      {std::nullopt, "pg", node("c", "string", "g", false), tile("g", "t", std::nullopt, true), false},
      {std::nullopt, std::nullopt, node("c", "string", "", true), tile("", "t", std::nullopt, true), false},
  };
  // Counts by index because the rows have no name; the failure message gives the position in the
  // table, starting at 0.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(res::matches_semantic_child(c.parent_tile, c.parent_group, c.child, c.tile), c.matches) << "case " << i;
  }
}

TEST(InstanceWrapper, ValuesAtAPathInLoadOrder) {
  ResourceInstanceWrapperCore w = loaded();
  // Paths start below the root node, whose own alias is not written. ".." holds nothing but empty
  // segments and is reported as an empty path. "event" exists in the graph but has no tile, so it
  // gives a list without values, not the tile-less value that populate puts there.
  struct Case {
    std::string path;
    std::string expected;
  } cases[] = {
      {"part", "part[n]: t-part-1 t-part-0"},
      {"part.part_label", "part_label[1]: t-part-1 t-part-0"},
      {"event", "event[1]:"},
      {"..", "error: Path is empty"},
      {"part.nope", "error: No child with alias 'nope' found under 'part'"},
  };
  for (const Case& c : cases) {
    auto r = w.get_values_at_path(c.path, model());
    EXPECT_EQ(r ? describe(*r) : "error: " + r.error().to_string(), c.expected) << c.path;
  }
  auto loaded_list = w.get_values_at_path("event", model());
  ASSERT_TRUE(loaded_list);
  // An empty list still counts as loaded: no tiles is a final answer, not a pending one.
  EXPECT_TRUE(loaded_list->is_loaded);

  ResourceInstanceWrapperCore empty = ResourceInstanceWrapperCore::new_(fixture::kGraphId);
  EXPECT_EQ(empty.get_values_at_path("part", model()).error().to_string(), "Tiles not initialized");
  EXPECT_EQ(w.get_values_at_path("part", PartialModel(model(), PartialModel::kRoot)).error().to_string(),
            "Model not initialized: Root node not found");
  // The wording differs from populate, which says "Model nodes not initialized" for the same gap,
  // so code that matches these texts must know which call it came from.
  EXPECT_EQ(w.get_values_at_path("part", PartialModel(model(), PartialModel::kNodes)).error().to_string(),
            "Model not initialized: Nodes not initialized");
  EXPECT_EQ(w.get_values_at_path("part", PartialModel(model(), PartialModel::kEdges)).error().to_string(),
            "Model not initialized: Edges not initialized");
}

TEST(RegistryModelAccess, IndicesFromAGraph) {
  StaticGraph g = graph();
  // A second node with an id already in use, but another alias, shows how each index treats
  // duplicates.
  g.nodes.push_back(fixture::node("n-part-label", "relabelled", "Again", "string", "ng-part"));
  // Moves the top flag away from the first node, so the root can only be found by the flag and not
  // by its position.
  g.nodes[0].istopnode = false;
  g.nodes[3].istopnode = true;  // name_type
  auto bare = fixture::node("n-bare", "", "Bare", "string", "ng-part");
  // Removes the alias altogether, which is not the same as an empty one.
  bare.alias.reset();
  g.nodes.push_back(bare);
  g.edges.push_back(fixture::edge("ng-part", "n-bare"));
  // No node has the id n-ghost, so this edge leads nowhere.
  g.edges.push_back(fixture::edge("ng-part", "n-ghost"));
  const auto m = res::RegistryModelAccess::from_graph(g);

  EXPECT_EQ((*m.get_root_node())->nodeid, "n-name-type");
  // The index by id holds one node per id, and the later duplicate wins.
  EXPECT_EQ(m.get_nodes()->at("n-part-label")->alias, std::optional<std::string>("relabelled"));
  std::vector<std::string> part_nodes;
  for (const auto& n : m.get_nodes_by_nodegroup()->at("ng-part")) part_nodes.push_back(n->nodeid.str());
  // The nodegroup index keeps both duplicates, in the order of the graph's nodes, and also the
  // node without an alias.
  EXPECT_EQ(part_nodes, (std::vector<std::string>{"ng-part", "n-part-label", "n-part-label", "n-bare"}));
  EXPECT_EQ(m.get_reverse_edges()->at("n-part-label"), (std::vector<std::string>{"ng-part"}));
  auto children = m.get_child_nodes("ng-part");
  ASSERT_TRUE(children);
  std::map<std::string, std::string> by_alias;
  for (const auto& [alias, node] : *children) by_alias[alias] = node->nodeid;
  // Children are keyed by alias, so n-bare, which has none, is left out, and so is n-ghost, which
  // has no node. n-part-label appears only under its later alias.
  EXPECT_EQ(by_alias, (std::map<std::string, std::string>{{"relabelled", "n-part-label"}, {"part_ref", "ng-ref"}}));
  // An id without child edges gives an empty map, not an error.
  EXPECT_TRUE(m.get_child_nodes("n-year")->empty());
  // A fresh model has no permission entries, which hides nothing, as the first case of the
  // permissions test shows.
  EXPECT_TRUE(m.get_permitted_nodegroups().empty());

  g.nodes[3].istopnode = false;
  // With both flags cleared no node is marked as top. Building the model still works; the error
  // appears only when the root is asked for.
  EXPECT_EQ(res::RegistryModelAccess::from_graph(g).get_root_node().error(), "Root node not found");
}
