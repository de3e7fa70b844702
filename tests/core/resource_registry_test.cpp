// The resource registry: its entry rules, filling it from resources and
// their caches, filling related-resource caches from it, and the two value
// indexes; on the fixture graph and on the corpus business data.
#include "resources/registry/resource_registry.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "corpus.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "json_test_util.hpp"
#include "registry/registry.hpp"
#include "resource_fixture.hpp"

namespace json = brintel::json;
namespace res = brintel::resources;
using brintel::graph::StaticGraph;
using fixture::parse;
using res::StaticResource;
using res::StaticResourceRegistry;
using res::StaticResourceSummary;

namespace {

// The PopulateCaches fixture registers no graph under this id, so cache cells for resources of
// this graph show the id itself as their type.
const std::string kOtherGraph = "6f1c2d3e-0000-4000-8000-0000000000aa";

// A text that does not read marks the test as failed but does not stop it: the caller goes on with
// a default-constructed T. The error is streamed only when the expectation fails, so r.error() is
// not touched on a good result.
template <class T>
T read(const std::string& text) {
  auto r = json::from_text<T>(text);
  EXPECT_TRUE(r) << r.error() << " in " << text;
  return r ? *r : T{};
}

// The arguments are spliced into the JSON as they are, so they must not hold quotes or
// backslashes. The default name "S" differs from the "F" that full() gives, which lets a test tell
// which of the two a registry entry came from.
std::string summary(const std::string& id, const std::string& graph_id = fixture::kGraphId,
                    const std::string& name = "S") {
  return R"({"resourceinstanceid":")" + id + R"(","graph_id":")" + graph_id + R"(","name":")" + name + R"("})";
}

// `rest` is raw JSON members without a leading comma, such as "tiles":[...]; the comma is added
// here when `rest` is not empty. The name is "F" in each record built this way.
std::string full(const std::string& id, const std::string& rest = "", const std::string& graph_id = fixture::kGraphId) {
  return R"({"resourceinstance":{"graph_id":")" + graph_id + R"(","name":"F","resourceinstanceid":")" + id + R"("})" +
         (rest.empty() ? "" : "," + rest) + "}";
}

// Keeps the order of the texts, which matters to the merge tests because the registry's entry
// order follows it.
std::vector<StaticResource> fulls(std::initializer_list<std::string> texts) {
  std::vector<StaticResource> out;
  for (const std::string& t : texts) out.push_back(read<StaticResource>(t));
  return out;
}

// The fixture graph with a reference-list node "refs" in ng-part whose
// configuration names relationship properties for two target graphs.
const StaticGraph& graph() {
  // Built once and shared by the tests that call this, so it is handed out as const; a test that
  // needs another shape starts from its own fixture::graph().
  static const StaticGraph g = [] {
    StaticGraph g = fixture::graph();
    auto refs = fixture::node("n-refs", "refs", "Refs", "resource-instance-list", "ng-part");
    // The two bindings cover both ways of naming a relationship. The fixture graph's goes through
    // ontology properties with the forward one left empty, so only "inv-onto" can be written; the
    // other graph's goes through concepts and gives "rel" and "inv-rel".
    refs.config.insert_or_assign("graphs", parse(R"([
      {"graphid":")" + fixture::kGraphId + R"(","useOntologyRelationship":true,
       "ontologyProperty":"","inverseOntologyProperty":"inv-onto"},
      {"graphid":")" + kOtherGraph + R"(","relationshipConcept":"rel","inverseRelationshipConcept":"inv-rel"}])"));
    g.nodes.push_back(refs);
    // A reference node with no alias, so that an unknown reference in it has to be reported by
    // node id alone.
    auto bare = fixture::node("n-bare", "", "Bare", "resource-instance", "ng-part");
    bare.alias.reset();
    g.nodes.push_back(bare);
    g.edges.push_back(fixture::edge("ng-part", "n-refs"));
    g.edges.push_back(fixture::edge("ng-part", "n-bare"));
    // Has to come after the last node and edge is pushed, so that the indices cover "n-refs" and
    // "n-bare".
    g.build_indices();
    return g;
  }();
  return g;
}

// Ids in the order entries() walks them; the tests compare this as a sequence, so a change of
// entry order fails them.
std::vector<std::string> ids(const StaticResourceRegistry& r) {
  std::vector<std::string> out;
  for (const auto& [id, entry] : r.entries()) out.push_back(id);
  return out;
}

}  // namespace

TEST(ResourceRegistry, SummariesNeverReplaceWholeRecords) {
  StaticResourceRegistry r;
  EXPECT_TRUE(r.is_empty());
  // Asking for an id that is not held gives an empty result, not an error.
  EXPECT_FALSE(r.get_summary("a"));
  r.insert(read<StaticResourceSummary>(summary("a", "g1", "first")));
  r.insert(read<StaticResourceSummary>(summary("b")));
  ASSERT_TRUE(r.insert_full(read<StaticResource>(full("a"))));
  // "a" is whole by now, so this summary is dropped: its graph id stays the fixture's and does not
  // become "g2". The next line does the same to "b", still a summary, and there the newer one wins
  // with "g3".
  r.insert(read<StaticResourceSummary>(summary("a", "g2", "late")));
  r.insert(read<StaticResourceSummary>(summary("b", "g3", "again")));

  EXPECT_EQ(r.len(), 2u);
  EXPECT_EQ(ids(r), (std::vector<std::string>{"a", "b"}));  // a replaced entry keeps its place
  EXPECT_TRUE(r.has_full("a"));
  EXPECT_FALSE(r.has_full("b"));
  EXPECT_TRUE(r.contains("b"));
  EXPECT_FALSE(r.contains("c"));
  ASSERT_TRUE(r.get_full("a"));
  EXPECT_EQ(r.get_summary("a")->name, "F");  // the whole record summarised
  EXPECT_EQ(*r.get_graph_id("a"), fixture::kGraphId);
  EXPECT_EQ(*r.get_graph_id("b"), "g3");
  EXPECT_EQ(r.get_graph_id("c"), nullptr);
  EXPECT_EQ(r.iter_full().size(), 1u);
  // "b" does belong to "g3" but is held only as a summary, so it does not count among the graph's
  // whole records.
  EXPECT_TRUE(r.get_all_full_for_graph("g3").empty());
}

TEST(ResourceRegistry, MergeFromResourcesKeepsOwnRecordsOverCacheEntries) {
  // Two cells of one tile: a single reference to "c", and a list of "d" and "b". "d" carries no
  // title, so the summary made from it has an empty name.
  const std::string cache = R"("__cache":{"t1":{
      "n1":{"datatype":"resource-instance","id":"c","type":"T","graphId":"gc","title":"From cache"},
      "n2":{"datatype":"resource-instance-list","_":[
        {"datatype":"resource-instance","id":"d","type":"T","graphId":"gd"},
        {"datatype":"resource-instance","id":"b","type":"T","graphId":"gb","title":"Cached b"}]}}})";
  StaticResourceRegistry r;
  // Held whole before the merge, which stores only summaries; "a" must still be whole afterwards
  // although it comes again in the merged list.
  ASSERT_TRUE(r.insert_full(read<StaticResource>(full("a"))));
  // "b" comes as its own record after a cache names it; "c" before.
  ASSERT_TRUE(r.merge_from_resources(fulls({full("c"), full("a", cache), full("b"), full("e", R"("__cache":[1])")}),
                                     false, true));
  // "a" keeps the place it had, "c" follows as the first new record, "d" enters through the cache
  // of "a", then come "b" and "e". The cache of "e" is an array instead of an object of tiles; it
  // adds nothing and does not fail the merge.
  EXPECT_EQ(ids(r), (std::vector<std::string>{"a", "c", "d", "b", "e"}));
  EXPECT_TRUE(r.has_full("a"));
  // The name is "F" and not "Cached b": a resource's own record beats what a cache says about it,
  // whether the record comes after the cache entry, as here, or before it, as with "c".
  EXPECT_EQ(r.get_summary("b")->name, "F");
  EXPECT_EQ(r.get_summary("c")->name, "F");
  EXPECT_EQ(r.get_summary("d")->name, "");
  EXPECT_EQ(*r.get_graph_id("d"), "gd");

  // With the last flag off the same cache is ignored, so "b", "c" and "d" do not appear.
  StaticResourceRegistry without;
  ASSERT_TRUE(without.merge_from_resources(fulls({full("a", cache)}), true, false));
  EXPECT_EQ(ids(without), (std::vector<std::string>{"a"}));
  EXPECT_TRUE(without.has_full("a"));
}

// Sets up a registry of three summaries, "r1" and "r3" in the fixture graph and "r2" in the other
// one, and registers the fixture graph under a name so that cells can show it as their type. Tests
// either call populate(), which runs one resource "src" through populate_caches and keeps the
// outcome in `last`, or call the registry themselves when they need strict mode, descriptors or
// repeated calls.
class PopulateCaches : public ::testing::Test {
 protected:
  void SetUp() override {
    StaticGraph named = fixture::graph();
    named.name = brintel::graph::StaticTranslatableString::from_string("Fixture Model");
    ASSERT_TRUE(brintel::registry::register_graph_owned(std::move(named)));
    registry.insert(read<StaticResourceSummary>(summary("r1", fixture::kGraphId, "One")));
    registry.insert(read<StaticResourceSummary>(summary("r2", kOtherGraph, "Two")));
    registry.insert(read<StaticResourceSummary>(summary("r3", fixture::kGraphId, "Three")));
  }

  // `extra` is appended straight after the tiles, so it must bring its own leading comma. The
  // resources are returned because populate_caches changes them in place.
  std::vector<StaticResource> populate(const std::string& tiles, const std::string& extra = "", bool enrich = true) {
    std::vector<StaticResource> rs = fulls({full("src", R"("tiles":)" + tiles + extra)});
    auto result = registry.populate_caches(rs, graph(), enrich, false, false);
    EXPECT_TRUE(result) << result.error();
    // On failure `last` keeps its earlier value, so it is only meaningful once the expectation
    // above has held.
    if (result) last = *result;
    return rs;
  }

  StaticResourceRegistry registry;
  res::PopulateCachesResult last;
};

TEST_F(PopulateCaches, FillsCellsForResolvedReferences) {
  // In "t2" the 7 and the item whose resourceId is a number are passed over without being
  // reported, and "x" is reported as unknown, which leaves "r2" and "r1" for the cell.
  // "n-part-label" holds something shaped like a reference but is not a reference node, so it gets
  // no cell. "t3" resolves nothing and so has no key in the cache at all.
  auto rs = populate(R"([
    {"tileid":"t1","nodegroup_id":"ng-ref","resourceinstance_id":"src",
     "data":{"ng-ref":[{"resourceId":"r1"},{"resourceId":"r2"}]}},
    {"tileid":"t2","nodegroup_id":"ng-part","resourceinstance_id":"src",
     "data":{"n-refs":[{"resourceId":"x"},{"resourceId":"r2"},7,{"resourceId":5},{"resourceId":"r1",
       "ontologyProperty":null}], "n-part-label":[{"resourceId":"r1"}]}},
    {"tileid":"t3","nodegroup_id":"ng-part","resourceinstance_id":"src","data":{"n-refs":[{"resourceId":"y"}]}}])");
  ASSERT_TRUE(rs[0].cache);
  // A single value keeps only its last resolved item; the registered graph's
  // name is the type, an unregistered one's id stands in for it.
  EXPECT_EQ(*rs[0].cache, parse(R"({
    "t1":{"ng-ref":{"datatype":"resource-instance","id":"r2","type":")" +
                                kOtherGraph + R"(","graphId":")" + kOtherGraph + R"(","title":"Two"}},
    "t2":{"n-refs":{"datatype":"resource-instance-list","_":[
      {"datatype":"resource-instance","id":"r2","type":")" +
                                kOtherGraph + R"(","graphId":")" + kOtherGraph +
                                R"(","title":"Two"},
      {"datatype":"resource-instance","id":"r1","type":"Fixture Model","graphId":")" +
                                fixture::kGraphId + R"(","title":"One"}]}}})"));
  // Relationship properties land in the tile data, from the binding of each
  // target graph; an empty one is not written, an item that has one is left.
  EXPECT_EQ(rs[0].tiles->at(1).data.find("n-refs")->as_array()->at(1),
            parse(R"({"resourceId":"r2","ontologyProperty":"rel","inverseOntologyProperty":"inv-rel"})"));
  // Tile data keeps its skipped items, so "r1" is still at index 4. A null ontologyProperty counts
  // as present and stops the enrichment, the inverse property included.
  EXPECT_EQ(rs[0].tiles->at(1).data.find("n-refs")->as_array()->at(4),
            parse(R"({"resourceId":"r1","ontologyProperty":null})"));
  // References are reported tile by tile in order, each with the node that holds it.
  std::vector<std::string> unknown;
  for (const auto& u : last.unknown_references) unknown.push_back(u.referenced_id + "@" + u.node_id);
  EXPECT_EQ(unknown, (std::vector<std::string>{"x@n-refs", "y@n-refs"}));
}

TEST_F(PopulateCaches, EnrichmentRulesForOneItem) {
  // The presence of ontologyProperty alone decides whether an item is enriched. An item with only
  // an inverse property is still filled in and its "old" value overwritten, while one with
  // ontologyProperty "kept" gains no inverse. With enrichment off the data stays as it was.
  struct Case {
    std::string target;  // the registered resource the item refers to
    std::string item;
    bool enrich;
    std::string expected;
  } cases[] = {
      {"r1", R"({"resourceId":"r1"})", true, R"({"resourceId":"r1","inverseOntologyProperty":"inv-onto"})"},
      {"r2", R"({"resourceId":"r2","inverseOntologyProperty":"old"})", true,
       R"({"resourceId":"r2","ontologyProperty":"rel","inverseOntologyProperty":"inv-rel"})"},
      {"r2", R"({"resourceId":"r2","ontologyProperty":"kept"})", true,
       R"({"resourceId":"r2","ontologyProperty":"kept"})"},
      {"r2", R"({"resourceId":"r2"})", false, R"({"resourceId":"r2"})"},
  };
  for (const Case& c : cases) {
    auto rs = populate(
        R"([{"tileid":"t","nodegroup_id":"ng-part","resourceinstance_id":"src","data":{"n-refs":[)" + c.item + "]}}]",
        "", c.enrich);
    EXPECT_EQ(rs[0].tiles->at(0).data.find("n-refs")->as_array()->at(0), parse(c.expected)) << c.item;
  }
}

TEST_F(PopulateCaches, KeepsOldCellsAndLeavesUnresolvedResourcesAlone) {
  // One cell that the call computes anew and one, "other", that it does not touch: new cells are
  // merged into the old cache, replacing it node by node.
  const std::string old = R"(,"__cache":{"t1":{"ng-ref":{"datatype":"resource-instance","id":"old","type":"T",
      "graphId":"g"},"other":{"datatype":"resource-instance","id":"kept","type":"T","graphId":"g"}}})";
  auto rs = populate(R"([{"tileid":"t1","nodegroup_id":"ng-ref","resourceinstance_id":"src",
      "data":{"ng-ref":[{"resourceId":"r1"}]}}])",
                     old);
  EXPECT_EQ(json::to_string(*rs[0].cache->get("t1")->get("other")->get("id")), R"("kept")");
  EXPECT_EQ(json::to_string(*rs[0].cache->get("t1")->get("ng-ref")->get("id")), R"("r1")");

  // Nothing resolves: the old cache, even one that does not read, stays.
  auto untouched = populate(R"([{"tileid":"t1","nodegroup_id":"ng-ref","resourceinstance_id":"src",
      "data":{"ng-ref":[{"resourceId":"nobody"}]}}])",
                            R"(,"__cache":"opaque")");
  EXPECT_EQ(*untouched[0].cache, json::Value("opaque"));

  // A tile without id gets a new key on every call: cells pile up.
  std::vector<StaticResource> again = fulls({full("src", R"("tiles":[{"nodegroup_id":"ng-ref",
      "resourceinstance_id":"src","data":{"ng-ref":[{"resourceId":"r1"}]}}])")});
  // The same resources go through twice on purpose. Each call files its cell under a fresh key, so
  // the cache ends with two keys for the one tile.
  ASSERT_TRUE(registry.populate_caches(again, graph(), true, false, false));
  ASSERT_TRUE(registry.populate_caches(again, graph(), true, false, false));
  EXPECT_EQ(again[0].cache->as_object()->size(), 2u);
}

TEST_F(PopulateCaches, StrictFailsAfterChangingTheResources) {
  std::vector<StaticResource> rs = fulls({full("src", R"("tiles":[{"tileid":"t","nodegroup_id":"ng-part",
      "resourceinstance_id":"src","data":{"n-bare":[{"resourceId":"gone"}],"n-refs":[{"resourceId":"r1"}]}}])")});
  // The fourth argument turns on strict mode, in which an unknown reference makes the call fail
  // instead of being listed in the result.
  auto result = registry.populate_caches(rs, graph(), true, true, false);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "Unknown resource references:\nResource 'src': node 'n-bare' references unknown resource 'gone'");
  // "r1" did resolve, and its cell was written before the call failed. A caller must not take an
  // error to mean that the resources are unchanged.
  EXPECT_TRUE(rs[0].cache);

  // The fields are resource id, node id, alias and referenced id. An empty alias is still an
  // alias: it prints as '' with the node id in brackets, unlike the missing alias above, where the
  // node id takes its place.
  res::PopulateCachesResult two{{{"s", "n", std::string("alias"), "x"}, {"s", "n", std::string(""), "y"}}};
  EXPECT_EQ(two.error_messages(),
            (std::vector<std::string>{"Resource 's': node 'alias' (n) references unknown resource 'x'",
                                      "Resource 's': node '' (n) references unknown resource 'y'"}));
}

TEST_F(PopulateCaches, RecomputesDescriptors) {
  const std::string name_tile = R"([{"tileid":"t","nodegroup_id":"ng-name","resourceinstance_id":"src",
      "data":{"n-name-text":{"en":"Ann House"}}}])";
  std::vector<StaticResource> rs = fulls({full("src", R"("tiles":)" + name_tile)});
  // The last argument asks for descriptors. The name "F" gives way to the text of the name tile,
  // and the slug is that text in lower case with a hyphen for the space.
  ASSERT_TRUE(registry.populate_caches(rs, fixture::graph(), true, false, true));
  EXPECT_EQ(rs[0].resourceinstance.name, std::optional<std::string>("Ann House"));
  EXPECT_EQ(rs[0].resourceinstance.descriptors->slug, std::optional<std::string>("ann-house"));

  // Without templates every descriptor is absent and the name stays.
  StaticGraph bare = fixture::graph();
  // Takes away the descriptor templates, which the graph carries in its functions.
  bare.functions_x_graphs.reset();
  std::vector<StaticResource> kept = fulls({full("src", R"("tiles":)" + name_tile)});
  ASSERT_TRUE(registry.populate_caches(kept, bare, true, false, true));
  EXPECT_EQ(kept[0].resourceinstance.name, std::optional<std::string>("F"));
  // The descriptors are set but hold nothing, equal to a default-constructed value; only the name
  // survives from before.
  EXPECT_EQ(kept[0].resourceinstance.descriptors, brintel::graph::StaticResourceDescriptors{});
}

TEST(ResourceRegistryIndexes, ValuesOfOneNodeInWholeRecordsOfTheGraph) {
  StaticResourceRegistry r;
  // `value` is raw JSON, so a case can store an object, a string, a number or null under the node.
  const auto tile = [](const std::string& id, const std::string& value) {
    return R"({"tileid":")" + id + R"(","nodegroup_id":"ng-part","resourceinstance_id":"x","data":{"n-part-label":)" +
           value + "}}";
  };
  // "c" has a matching value but lies in another graph, so neither index may show it.
  ASSERT_TRUE(
      r.merge_from_resources(fulls({full("a", R"("tiles":[)" + tile("1", R"({"en":"A","fr":"B"})") + "," +
                                                  tile("2", "null") + "," + tile("3", R"({"fr":"F"})") + "]"),
                                    full("b", R"("tiles":[)" + tile("4", R"("A")") + "," +
                                                  tile("5", R"({"en":{"x":1},"de":"D"})") + "," + tile("6", "7") + "]"),
                                    full("c", R"("tiles":[)" + tile("7", R"("A")") + "]", kOtherGraph)}),
                             true, false));
  // A summary has no tiles to read, so "s" must be missing from both indexes even though its graph
  // matches.
  r.insert(read<StaticResourceSummary>(summary("s")));

  // Looked up by alias here and by node id below; either one finds the node.
  auto values = r.get_node_values_index(graph(), "part_label");
  ASSERT_TRUE(values) << values.error();
  std::map<std::string, std::string> got;
  for (const auto& [id, list] : *values) got[id] = json::to_string(json::to_value(list));
  // Values come in tile order, and a null is kept as a value. Object keys print sorted, which is
  // why "de" stands before "en" although the tile has them the other way round.
  EXPECT_EQ(got, (std::map<std::string, std::string>{{"a", R"([{"en":"A","fr":"B"},null,{"fr":"F"}])"},
                                                     {"b", R"(["A",{"de":"D","en":{"x":1}},7])"}}));

  // Flattened, a language map gives one string: "A" from en although fr is there too, and "F" from
  // fr where en is missing. The plain string "A" meets the en text of "a" under one key, and null,
  // 7 and the map whose en is an object give no key. Unflattened, the key is the value's JSON
  // text, so the string keeps its quotes.
  struct Case {
    bool flatten;
    std::map<std::string, std::vector<std::string>> index;
  } cases[] = {
      {true, {{"A", {"a", "b"}}, {"F", {"a"}}}},
      {false,
       {{R"({"en":"A","fr":"B"})", {"a"}},
        {"null", {"a"}},
        {R"({"fr":"F"})", {"a"}},
        {R"("A")", {"b"}},
        {R"({"de":"D","en":{"x":1}})", {"b"}},
        {"7", {"b"}}}},
  };
  for (const Case& c : cases) {
    auto index = r.get_value_to_resources_index(graph(), "n-part-label", c.flatten);
    ASSERT_TRUE(index) << index.error();
    // Copied into an ordered map so that the comparison does not depend on the index's own order.
    std::map<std::string, std::vector<std::string>> as_map(index->begin(), index->end());
    EXPECT_EQ(as_map, c.index) << c.flatten;
  }
}

TEST(ResourceRegistryIndexes, NodeLookupAndErrors) {
  StaticGraph g = fixture::graph();
  // An alias equal to a later node's id picks the earlier node.
  g.nodes[1].alias = "n-part-label";
  // The last node is the one with the alias "event_year"; without a nodegroup it gives the second
  // error case below.
  g.nodes.back().nodegroup_id.reset();
  StaticResourceRegistry r;
  ASSERT_TRUE(r.merge_from_resources(fulls({full("a", R"("tiles":[{"tileid":"t","nodegroup_id":"ng-name",
      "resourceinstance_id":"a","data":{"ng-name":"own","n-part-label":"other"}}])")}),
                                     true, false));
  auto values = r.get_node_values_index(g, "n-part-label");
  ASSERT_TRUE(values) << values.error();
  // The tile holds a value under both nodes. "own" shows that the node with the matching alias was
  // taken; a lookup trying ids first would have given "other".
  EXPECT_EQ(json::to_string(json::to_value(*values->find("a"))), R"(["own"])");

  struct Case {
    std::string node;
    std::string error;
  } cases[] = {
      {"nope", "Node 'nope' not found in graph " + fixture::kGraphId},
      {"event_year", "Node 'event_year' has no nodegroup_id"},
  };
  // Both indexes resolve the node the same way, so each case must give the same error from either.
  for (const Case& c : cases) {
    auto v = r.get_node_values_index(g, c.node);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error(), c.error);
    auto i = r.get_value_to_resources_index(g, c.node, true);
    ASSERT_FALSE(i);
    EXPECT_EQ(i.error(), c.error);
  }
}

// The corpus business data as whole records and as summaries; every cache
// population over it reports exactly the references the registry lacks.
TEST(ResourceRegistryCorpus, HoldsTheBusinessDataAndResolvesItsReferences) {
  BRINTEL_CORPUS_OR_SKIP(corpus, "arches");
  std::map<std::string, StaticGraph> graphs;
  for (const auto& p : brintel::test::files_in(corpus / "graph", ".json")) {
    auto g = StaticGraph::from_json_string(brintel::test::slurp(p));
    // Files that do not read as graphs are passed over. The key is copied before the graph is
    // moved from, since a pair initialises its first member before its second.
    if (g) graphs.emplace(g->graphid, std::move(*g));
  }
  std::vector<StaticResource> all;
  for (const auto& p : brintel::test::files_in(corpus / "business", ".json")) {
    auto doc = json::parse(brintel::test::slurp(p));
    ASSERT_TRUE(doc) << doc.error();
    // A file without a business_data.resources array is skipped, while an element inside such an
    // array that does not read as a resource fails the test.
    const json::Value* list = doc->get("business_data") ? doc->get("business_data")->get("resources") : nullptr;
    if (!list || !list->is_array()) continue;
    for (const json::Value& element : *list->as_array()) {
      auto r = StaticResource::from_json_value(element);
      ASSERT_TRUE(r) << r.error();
      all.push_back(std::move(*r));
    }
  }
  // The registry holds one entry per id, so its length is compared with the distinct ids and not
  // with the number of records read, which would differ if an id came twice.
  std::set<std::string> distinct;
  for (const StaticResource& r : all) distinct.insert(r.resourceinstance.resourceinstanceid);

  StaticResourceRegistry whole, summaries;
  ASSERT_TRUE(whole.merge_from_resources(all, true, false));
  ASSERT_TRUE(summaries.merge_from_resources(all, false, false));
  EXPECT_EQ(whole.len(), distinct.size());
  EXPECT_EQ(summaries.len(), distinct.size());
  EXPECT_EQ(whole.iter_full().size(), distinct.size());
  for (const StaticResource& r : all) {
    const std::string& id = r.resourceinstance.resourceinstanceid;
    // A summary worked out from a whole record must equal the one stored at merge time.
    EXPECT_EQ(whole.get_summary(id), summaries.get_summary(id));
  }

  std::size_t cells = 0, unknown = 0;
  for (const auto& [graph_id, g] : graphs) {
    // Copies, because populate_caches changes the resources it is given and `all` is read again
    // for the next graph.
    std::vector<StaticResource> mine;
    for (const StaticResource& r : all)
      if (r.resourceinstance.graph_id == graph_id) mine.push_back(r);
    if (mine.empty()) continue;
    // The registry of summaries is enough here: the targets of references need not be held whole.
    auto result = summaries.populate_caches(mine, g, true, false, true);
    ASSERT_TRUE(result) << result.error();
    for (const auto& u : result->unknown_references) {
      EXPECT_FALSE(summaries.contains(u.referenced_id)) << u.referenced_id;
      ++unknown;
    }
    // Adds the number of tile keys in each cache, so a tile with several filled nodes counts once.
    for (const StaticResource& r : mine)
      if (r.cache) cells += r.cache->as_object()->size();
  }
  // These two bounds keep the test from passing on nothing: the loop has to have both filled
  // caches and met references that the registry lacks.
  EXPECT_GT(cells, 100u);
  EXPECT_GT(unknown, 0u);
}
