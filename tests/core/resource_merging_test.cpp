// Merging the pieces of one resource, unifying duplicate tiles of
// single-cardinality nodegroups, and batch merging against registered graphs;
// on small records and on corpus resources split in two and merged back.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "corpus.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "json_test_util.hpp"
#include "registry/registry.hpp"
#include "resource_fixture.hpp"
#include "resources/merging/merging.hpp"

namespace json = brintel::json;
namespace res = brintel::resources;
using brintel::graph::StaticGraph;
using brintel::graph::StaticTile;
using res::StaticResource;

namespace {

// EXPECT_TRUE evaluates the streamed r.error() on failure alone, so it is not read when parsing
// worked. The check is non-fatal because ASSERT macros need a function returning void; a text that
// does not parse marks the test failed and yields a default record, so the caller carries on.
StaticResource resource(const std::string& text) {
  auto r = json::from_text<StaticResource>(text);
  EXPECT_TRUE(r) << r.error() << " in " << text;
  return r ? *r : StaticResource{};
}

// Parses in list order, so a record's position in the result is the index that merge errors and
// warnings quote, such as "resource 2".
std::vector<StaticResource> resources(std::initializer_list<std::string> texts) {
  std::vector<StaticResource> out;
  for (const std::string& t : texts) out.push_back(resource(t));
  return out;
}

// Takes the JSON array of tiles by itself, without a record around it, because unifying works on a
// bare vector. A parse failure fails the test and gives an empty vector.
std::vector<StaticTile> tiles(const std::string& text) {
  auto t = json::from_text<std::vector<StaticTile>>(text);
  EXPECT_TRUE(t) << t.error();
  return t ? *t : std::vector<StaticTile>{};
}

// A record of resource `id` in the fixture graph with the given parts.
std::string record(const std::string& id, const std::string& rest = "") {
  // `rest` is raw JSON members without a leading comma, such as "tiles":[...]. The comma is added
  // just when there is something to follow it, since a trailing comma would not be valid JSON.
  return R"({"resourceinstance":{"graph_id":")" + fixture::kGraphId + R"(","resourceinstanceid":")" + id + R"("})" +
         (rest.empty() ? "" : "," + rest) + "}";
}

// The tiles as "id:sortorder" labels ("-" for an absent part), in order.
std::vector<std::string> labels(const std::vector<StaticTile>& ts) {
  std::vector<std::string> out;
  for (const StaticTile& t : ts)
    out.push_back(t.tileid.value_or("-") + ":" + (t.sortorder ? std::to_string(*t.sortorder) : "-"));
  return out;
}

// Built once on first use and shared by const reference. A test that needs a changed graph must
// take its own copy from fixture::graph().
const StaticGraph& graph() {
  static const StaticGraph g = fixture::graph();
  return g;
}

}  // namespace

TEST(MergeResources, RefusesWhatIsNotOneResource) {
  struct Case {
    std::vector<std::string> ids;
    std::string error;
  } cases[] = {
      {{}, "No resources to merge"},
      {{"a", "b"}, "Resource ID mismatch at index 1: expected 'a', found 'b'"},
      {{"a", "a", "c", "d"}, "Resource ID mismatch at index 2: expected 'a', found 'c'"},
  };
  // The error names the first record whose id differs from that of record 0. For a, a, c, d that
  // is index 2 with 'c'; the later mismatch 'd' is not mentioned. An empty list is an error too,
  // not an empty resource.
  for (const Case& c : cases) {
    std::vector<StaticResource> rs;
    for (const std::string& id : c.ids) rs.push_back(resource(record(id)));
    auto merged = res::merge_resources(std::move(rs));
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error(), c.error);
  }
}

// Eight tiles go in and seven come out. Tiles sort by nodegroup id, then by sort order, so "up"
// leads with order 9 because "B" sorts before "b". The two tiles without an id are equal in every
// field, yet both stay, since duplicates are recognised by tile id.
TEST(MergeResources, JoinsTilesOnceInNodegroupAndSortOrder) {
  auto merged = res::merge_resources(resources({
      record("r", R"("tiles":[
        {"tileid":"x3","nodegroup_id":"b","resourceinstance_id":"r","sortorder":3,"data":{}},
        {"tileid":"dup","nodegroup_id":"b","resourceinstance_id":"r","sortorder":0,"data":{"k":1}},
        {"tileid":"xa","nodegroup_id":"b","resourceinstance_id":"r","data":{}}])"),
      record("r", R"("tiles":[
        {"tileid":"dup","nodegroup_id":"b","resourceinstance_id":"r","sortorder":0,"data":{"k":2}},
        {"tileid":"xmax","nodegroup_id":"b","resourceinstance_id":"r","sortorder":2147483647,"data":{}},
        {"nodegroup_id":"b","resourceinstance_id":"r","sortorder":1,"data":{}},
        {"nodegroup_id":"b","resourceinstance_id":"r","sortorder":1,"data":{}},
        {"tileid":"up","nodegroup_id":"B","resourceinstance_id":"r","sortorder":9,"data":{}}])"),
  }));
  ASSERT_TRUE(merged) << merged.error();
  // Upper-case nodegroup ids sort first; an absent order ties with the
  // largest one and keeps merge order; id-less tiles are never compared.
  EXPECT_EQ(labels(*merged->resource.tiles),
            (std::vector<std::string>{"up:9", "dup:0", "-:1", "-:1", "x3:3", "xa:-", "xmax:2147483647"}));
  // Index 1 is "dup", right after "up". Its data is that of the first record, k = 1; the later
  // copy with k = 2 is dropped whole rather than merged into it.
  EXPECT_EQ(json::to_string(json::Value(merged->resource.tiles->at(1).data)), R"({"k":1})");
  EXPECT_EQ(merged->warnings, (std::vector<std::string>{"Duplicate tileid 'dup' skipped"}));
  // The input records do not carry this flag; the merge sets it.
  EXPECT_EQ(merged->resource.tiles_loaded, std::optional<bool>(true));
  // Neither record has a cache or scopes, and the result leaves both absent instead of writing
  // empty ones.
  EXPECT_FALSE(merged->resource.cache);
  EXPECT_FALSE(merged->resource.scopes);
}

// Metadata merges key by key and a later value replaces an earlier one, with a warning just where
// the values differ. Scopes are taken whole from the first record that has them. A record without
// scopes is no mismatch but still counts in the index, hence "resource 2" in the third case; in
// the fourth the scopes come from record 1.
TEST(MergeResources, MetadataLastWinsAndScopesFirstWin) {
  struct Case {
    std::vector<std::string> parts;
    std::string metadata;
    std::string scopes;  // "" when absent
    std::vector<std::string> warnings;
  } cases[] = {
      {{R"("metadata":{"k":"x"})", R"("metadata":{"k":"y"})"},
       R"({"k":"y"})",
       "",
       {"Metadata key 'k' has conflicting values: 'x' vs 'y' (using latter)"}},
      {{R"("metadata":{"k":"x"})", R"("metadata":{"k":"x","m":"z"})"}, R"({"k":"x","m":"z"})", "", {}},
      {{R"("__scopes":["a"])", "", R"("__scopes":["b"])"},
       "{}",
       R"(["a"])",
       {"Scopes mismatch: resource 2 has different scopes than resource 0 (using first)"}},
      {{"", R"("__scopes":{"s":1})", R"("__scopes":{"s":1})"}, "{}", R"({"s":1})", {}},
  };
  for (const Case& c : cases) {
    std::vector<StaticResource> rs;
    for (const std::string& p : c.parts) rs.push_back(resource(record("r", p)));
    auto merged = res::merge_resources(std::move(rs));
    ASSERT_TRUE(merged) << merged.error();
    EXPECT_EQ(json::to_text(merged->resource.metadata), c.metadata);
    EXPECT_EQ(merged->resource.scopes ? json::to_string(*merged->resource.scopes) : "", c.scopes);
    EXPECT_EQ(merged->warnings, c.warnings);
  }
}

// The cache merges cell by cell, not tile by tile: t1 keeps n1 from the first record and still
// gains n2 from the third. The second record's cache is a plain string, which is passed over
// without a warning or an error.
TEST(MergeResources, CacheCellsOfTheEarliestRecordWin) {
  const std::string a = R"({"datatype":"resource-instance","id":"A","type":"T","graphId":"g"})";
  const std::string b = R"({"datatype":"resource-instance","id":"B","type":"T","graphId":"g"})";
  auto merged = res::merge_resources(resources({
      record("r", R"("__cache":{"t1":{"n1":)" + a + "}}"),
      record("r", R"("__cache":"not a cache")"),
      record("r", R"("__cache":{"t1":{"n1":)" + b + R"(,"n2":)" + b + "}}"),
  }));
  ASSERT_TRUE(merged) << merged.error();
  ASSERT_TRUE(merged->resource.cache);
  // The expected text goes through the same parser and writer as the result, so spacing in the
  // literal cannot cause a difference.
  EXPECT_EQ(json::to_string(*merged->resource.cache),
            json::to_string(fixture::parse(R"({"t1":{"n1":)" + a + R"(,"n2":)" + b + "}}")));
  EXPECT_TRUE(merged->warnings.empty());
}

TEST(UnifyTiles, CollapsesDuplicatesOfSingleNodegroupsUnderOneParent) {
  // ng-name has cardinality "1", ng-part "n"; "ng-unknown" is not in the graph.
  const std::string input = R"([
    {"tileid":"n1","nodegroup_id":"ng-name","resourceinstance_id":"r","data":{"a":1,"b":1}},
    {"tileid":"p1","nodegroup_id":"ng-part","resourceinstance_id":"r","data":{}},
    {"tileid":"n2","nodegroup_id":"ng-name","resourceinstance_id":"r","data":{"b":2,"c":3}},
    {"tileid":"p2","nodegroup_id":"ng-part","resourceinstance_id":"r","data":{}},
    {"tileid":"u1","nodegroup_id":"ng-unknown","resourceinstance_id":"r","data":{}},
    {"tileid":"u2","nodegroup_id":"ng-unknown","resourceinstance_id":"r","data":{}},
    {"tileid":"e1","nodegroup_id":"ng-event","resourceinstance_id":"r","parenttile_id":"p1","data":{}},
    {"tileid":"child","nodegroup_id":"ng-year","resourceinstance_id":"r","parenttile_id":"n2","data":{}}])";
  std::vector<StaticTile> ts = tiles(input);
  // Works on the vector in place and returns the warnings. With the last argument false, a data
  // conflict becomes a warning and the first value stays.
  auto warnings = res::unify_cardinality_one_tiles(ts, graph(), false);
  ASSERT_TRUE(warnings) << warnings.error();
  EXPECT_EQ(*warnings, (std::vector<std::string>{
                           "Unified cardinality-1 nodegroup 'ng-name': kept 1 tile, removed 1 duplicate(s)",
                           "Data conflict in nodegroup 'ng-name': key 'b' has different values in tiles 'n1' and "
                           "'n2' (keeping first)"}));
  // Just n2 is removed, and the remaining tiles keep their order. Both p tiles stay because their
  // nodegroup allows many, and both u tiles because the graph has no nodegroup to judge them by.
  EXPECT_EQ(labels(ts), (std::vector<std::string>{"n1:-", "p1:-", "p2:-", "u1:-", "u2:-", "e1:-", "child:-"}));
  // The kept tile takes in keys it lacks: c comes from n2, while b exists in both and stays 1.
  EXPECT_EQ(json::to_string(json::Value(ts[0].data)), R"({"a":1,"b":1,"c":3})");
  // The child pointed at n2, which is gone. Without moving it to n1 it would refer to a tile that
  // no longer exists.
  EXPECT_EQ(ts.back().parenttile_id, std::optional<std::string>("n1"));

  // Strict: the bare conflict message, and no tile removed.
  std::vector<StaticTile> strict = tiles(input);
  auto failed = res::unify_cardinality_one_tiles(strict, graph(), true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            "Data conflict in nodegroup 'ng-name': key 'b' has different values in tiles 'n1' and 'n2'");
  EXPECT_EQ(strict.size(), 8u);
}

// The first tile is kept even though it has no id, and it takes over the data of e2. There is then
// no id to give the child y, so y still names e2. Strict mode passes because x occurs in one of
// the two tiles, which is no conflict.
TEST(UnifyTiles, KeptTileWithoutIdLeavesChildrenWhereTheyWere) {
  std::vector<StaticTile> ts = tiles(R"([
    {"nodegroup_id":"ng-event","resourceinstance_id":"r","data":{}},
    {"tileid":"e2","nodegroup_id":"ng-event","resourceinstance_id":"r","data":{"x":1}},
    {"tileid":"y","nodegroup_id":"ng-year","resourceinstance_id":"r","parenttile_id":"e2","data":{}}])");
  auto warnings = res::unify_cardinality_one_tiles(ts, graph(), true);
  ASSERT_TRUE(warnings) << warnings.error();
  EXPECT_EQ(labels(ts), (std::vector<std::string>{"-:-", "y:-"}));
  EXPECT_EQ(json::to_string(json::Value(ts[0].data)), R"({"x":1})");
  EXPECT_EQ(ts[1].parenttile_id, std::optional<std::string>("e2"));

  // Conflicts name an id-less tile by its position.
  std::vector<StaticTile> conflict = tiles(R"([
    {"tileid":"e1","nodegroup_id":"ng-event","resourceinstance_id":"r","data":{"x":1}},
    {"nodegroup_id":"ng-event","resourceinstance_id":"r","data":{"x":2}}])");
  // The position counts from zero in the vector as passed in, so the second tile is "(index 1)".
  auto failed = res::unify_cardinality_one_tiles(conflict, graph(), true);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            "Data conflict in nodegroup 'ng-event': key 'x' has different values in tiles 'e1' and '(index 1)'");
}

TEST(UnifyTiles, NodegroupsWithoutACardinalityFollowTheirNode) {
  // Without a cardinality, a nodegroup gives one group per parent unless its
  // node is a collector: the tree's rule, which unifying follows.
  struct Case {
    bool collector;
    std::size_t kept;
  };
  // With no cardinality and no collector the two tiles collapse into one; with a collector node
  // both stay. Their keys a and b differ, so strict mode has no conflict to report in either case.
  for (const Case c : {Case{false, 1}, Case{true, 2}}) {
    StaticGraph g = fixture::graph();
    // The fixture gives this nodegroup cardinality "1", which has to be cleared first, or the
    // collector flag would not be what decides.
    for (auto& ng : g.nodegroups)
      if (ng.nodegroupid == "ng-name") ng.cardinality.reset();
    for (auto& n : g.nodes)
      if (n.nodeid == "ng-name") n.is_collector = c.collector;
    // The fixture built its indices before these edits, so they are built again from the changed
    // nodes and nodegroups.
    g.build_indices();
    std::vector<StaticTile> ts = tiles(R"([
      {"tileid":"n1","nodegroup_id":"ng-name","resourceinstance_id":"r","data":{"a":1}},
      {"tileid":"n2","nodegroup_id":"ng-name","resourceinstance_id":"r","data":{"b":2}}])");
    auto warnings = res::unify_cardinality_one_tiles(ts, g, true);
    ASSERT_TRUE(warnings) << warnings.error();
    EXPECT_EQ(ts.size(), c.kept) << c.collector;
  }
}

// Batch merging is not handed a graph; it finds one in the registry by the graph_id of the
// records. Nothing unregisters the graph afterwards, so when both tests run in one process the
// second registration of the same id must succeed as well.
class BatchMerge : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(brintel::registry::register_graph_owned(fixture::graph())); }
};

TEST_F(BatchMerge, GroupsByIdInIdOrderAndStopsAtAStrictConflict) {
  // Two tiles of a single-cardinality nodegroup with different values for x: a warning when
  // lenient, an error when strict.
  const std::string conflict = R"("tiles":[
      {"tileid":"n1","nodegroup_id":"ng-name","resourceinstance_id":"b","data":{"x":1}},
      {"tileid":"n2","nodegroup_id":"ng-name","resourceinstance_id":"b","data":{"x":2}}])";
  // The records arrive as c, b, a, a over two batches, so the order a, b, c in the result can't
  // come from the input order.
  std::vector<std::vector<StaticResource>> batches;
  batches.push_back(resources({record("c"), record("b", conflict)}));
  batches.push_back(resources({record("a", R"("metadata":{"k":"1"})"), record("a", R"("metadata":{"k":"2"})")}));

  // The batches are passed without a move because the strict run below needs the same input. The
  // first flag asks for descriptors to be recomputed, the second for strict conflicts.
  auto lenient = res::batch_merge_resources(batches, false, false);
  EXPECT_FALSE(lenient.error);
  std::vector<std::string> ids;
  for (const StaticResource& r : lenient.resources) ids.push_back(r.resourceinstance.resourceinstanceid);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c"}));
  // Each warning carries the id of its resource in brackets, and the warnings follow the same id
  // order as the resources.
  EXPECT_EQ(lenient.warnings,
            (std::vector<std::string>{
                "[a] Metadata key 'k' has conflicting values: '1' vs '2' (using latter)",
                "[b] Unified cardinality-1 nodegroup 'ng-name': kept 1 tile, removed 1 duplicate(s)",
                "[b] Data conflict in nodegroup 'ng-name': key 'x' has different values in tiles 'n1' and 'n2' "
                "(keeping first)"}));

  auto strict = res::batch_merge_resources(std::move(batches), false, true);
  ASSERT_TRUE(strict.error);
  EXPECT_EQ(*strict.error,
            "[b] Data conflict in nodegroup 'ng-name': key 'x' has different values in tiles 'n1' and 'n2'");
  // Resource a was finished before b failed and is still returned. Neither b nor c is, as c comes
  // after the point where the run stops.
  ASSERT_EQ(strict.resources.size(), 1u);
  EXPECT_EQ(strict.resources[0].resourceinstance.resourceinstanceid, "a");
  // substr(4) cuts the four characters "[b] " from the error, since the warning puts "Unify error:
  // " between that prefix and the message.
  EXPECT_EQ(strict.warnings.back(), "[b] Unify error: " + strict.error->substr(4));
}

TEST_F(BatchMerge, RecomputesDescriptorsWhereTheGraphIsRegistered) {
  // The record itself has no name and no descriptors, so whatever the result shows must have been
  // computed from this tile through the "<Name Text>" template.
  const std::string name_tile = R"("tiles":[{"tileid":"n1","nodegroup_id":"ng-name","resourceinstance_id":"a",
      "data":{"n-name-text":{"en":{"value":"Ann House","direction":"ltr"}}}}])";
  std::vector<std::vector<StaticResource>> batches;
  batches.push_back(resources({record("a", name_tile)}));
  StaticResource lost = resource(R"({"resourceinstance":{"graph_id":"no-such-graph","resourceinstanceid":"z",
      "name":"Kept","descriptors":{"name":"Kept"}}})");
  // The braces copy `lost` into the batch, which leaves the original free for the comparison
  // below.
  batches.push_back({lost});
  auto merged = res::batch_merge_resources(std::move(batches), true, true);
  // A graph that is not registered gives a warning, not an error, even with the strict flag on.
  ASSERT_FALSE(merged.error);
  ASSERT_EQ(merged.resources.size(), 2u);
  const auto& a = merged.resources[0].resourceinstance;
  EXPECT_EQ(a.name, std::optional<std::string>("Ann House"));
  ASSERT_TRUE(a.descriptors);
  EXPECT_EQ(a.descriptors->slug, std::optional<std::string>("ann-house"));
  // Compares the whole resourceinstance part: with no graph to compute from, the stored name and
  // descriptors stay as they were.
  EXPECT_EQ(merged.resources[1].resourceinstance, lost.resourceinstance);
  EXPECT_EQ(merged.warnings,
            (std::vector<std::string>{"[z] Graph not found in registry for descriptor computation: no-such-graph"}));
}

// A batch text is read by its shape: a wrapper by its "business_data" key
// (before "resourceinstance"), one resource by "resourceinstance", or an
// array; each failure names the batch and the layout it was read as.
TEST(BatchMergeInput, ReadsEachBatchLayoutByItsShape) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;  // the records' ids, or the failure
  };
  const std::string a = record("a"), b = record("b");
  // In the fourth case "resourceinstance" is 1, which could not be read as a resource, so getting
  // "a" shows that "business_data" is looked at first. The last case fails before there is any
  // shape to inspect, hence its different wording.
  const Case cases[] = {
      {"array", "[" + a + "," + b + "]", "a,b"},
      {"empty array", "[]", ""},
      {"wrapper", R"({"business_data":{"resources":[)" + b + "]}}", "b"},
      {"wrapper beside a resource's key", R"({"resourceinstance":1,"business_data":{"resources":[)" + a + "]}}", "a"},
      {"one resource", a, "a"},
      {"wrapper without resources", R"({"business_data":{}})", "Batch 3: business_data missing 'resources' field"},
      {"wrapper with bad resources", R"({"business_data":{"resources":5}})",
       "Batch 3: Failed to parse business_data.resources: invalid type: integer `5`, expected a sequence"},
      {"bad resource", R"({"resourceinstance":5})",
       "Batch 3: Failed to parse as single resource: invalid type: integer `5`, expected struct "
       "StaticResourceMetadata"},
      {"bad array", "[5]",
       "Batch 3: Failed to parse as resource array: invalid type: integer `5`, expected struct "
       "StaticResource"},
      {"other object", R"({"tiles":[]})",
       "Batch 3: Unrecognized format - expected array, BusinessDataWrapper, or StaticResource"},
      {"scalar", R"("x")", "Batch 3: Expected array or object, got String(\"x\")"},
      {"not JSON", "[", "Failed to parse batch 3: EOF while parsing a list at line 1 column 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The 3 is the batch number that the messages quote. Ids or error end up in one string, so a
    // single comparison serves both outcomes.
    auto read = res::read_merge_batch(3, c.text);
    std::string got;
    if (!read) {
      got = read.error();
    } else {
      for (const StaticResource& r : *read) got += (got.empty() ? "" : ",") + r.resourceinstance.resourceinstanceid;
    }
    EXPECT_EQ(got, c.expected);
  }
}

// Every corpus resource with tiles, its tiles dealt alternately into two
// records, merges back into the original, its tiles in merged order.
TEST(MergeCorpus, SplitResourcesMergeBackIntoTheOriginal) {
  BRINTEL_CORPUS_OR_SKIP(corpus, "arches");
  std::size_t merged_count = 0;
  for (const auto& p : brintel::test::files_in(corpus / "business", ".json")) {
    SCOPED_TRACE(p.filename().string());
    auto doc = json::parse(brintel::test::slurp(p));
    ASSERT_TRUE(doc) << doc.error();
    // Stays null when the file has no "business_data" or no "resources" in it; such files are
    // skipped, not failed.
    const json::Value* list = doc->get("business_data") ? doc->get("business_data")->get("resources") : nullptr;
    if (!list || !list->is_array()) continue;
    for (const json::Value& element : *list->as_array()) {
      auto original = StaticResource::from_json_value(element);
      ASSERT_TRUE(original) << original.error();
      // With fewer than two tiles, one of the two halves would be empty.
      if (!original->tiles || original->tiles->size() < 2) continue;
      // Both halves are full copies, so metadata, scopes and cache agree and the merge should have
      // nothing to warn about.
      StaticResource first = *original, second = *original;
      first.tiles->clear();
      second.tiles->clear();
      // Even positions go to the first half and odd ones to the second: five tiles split into 0,
      // 2, 4 and 1, 3.
      for (std::size_t i = 0; i < original->tiles->size(); ++i)
        (i % 2 ? second : first).tiles->push_back(original->tiles->at(i));
      // The expected result keeps the original name, so this checks that the first record's
      // resourceinstance wins, and does so without a warning.
      second.resourceinstance.name = "another name";
      std::vector<StaticResource> parts;
      parts.push_back(std::move(first));
      parts.push_back(std::move(second));
      auto merged = res::merge_resources(std::move(parts));
      ASSERT_TRUE(merged) << merged.error();
      EXPECT_TRUE(merged->warnings.empty()) << merged->warnings.front();

      // Ties keep merge order: the first record's tiles, then the second's.
      StaticResource expected = *original;
      expected.tiles->clear();
      // Rebuilds the order in which the merge meets the tiles: for five tiles 0, 2, 4, 1, 3.
      for (std::size_t start : {0, 1})
        for (std::size_t i = start; i < original->tiles->size(); i += 2)
          expected.tiles->push_back(original->tiles->at(i));
      // The sort must be stable, because tiles with equal nodegroup and order have to stay in
      // merge order; std::sort could swap them.
      std::stable_sort(expected.tiles->begin(), expected.tiles->end(), [](const StaticTile& a, const StaticTile& b) {
        // An absent order counts as 2147483647, the largest 32-bit int, so it ties with a tile
        // that states that number.
        return std::pair(a.nodegroup_id, a.sortorder.value_or(2147483647)) <
               std::pair(b.nodegroup_id, b.sortorder.value_or(2147483647));
      });
      // The merge sets this flag whatever the original record says.
      expected.tiles_loaded = true;
      EXPECT_EQ(json::to_text(merged->resource), json::to_text(expected));
      ++merged_count;
    }
  }
  // The loops skip files and resources that don't fit, so without a minimum the test would pass
  // having compared nothing.
  EXPECT_GT(merged_count, 900u);
}
