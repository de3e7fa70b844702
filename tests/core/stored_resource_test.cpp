// The registry's compact form of whole resources: read straight from text, it
// must give back exactly what the record reader gives (records, instance
// metadata, summary, every tile value) and refuse exactly what it refuses, with its
// message; and on the corpus every registry reader must answer as the
// records read the ordinary way do.
#include "resources/registry/stored_resource.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "corpus.hpp"
#include "graph/static_graph.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "resources/registry/resource_registry.hpp"
#include "util/insertion_map.hpp"

namespace json = brintel::json;
namespace res = brintel::resources;
using brintel::graph::StaticGraph;
using res::IdTable;
using res::StaticResource;
using res::StaticResourceRegistry;

namespace {

using Records = std::vector<StaticResource>;

// Compares one resource's compact form with its record, part by part.
void expect_same(const res::ScannedResource& got, const StaticResource& want, const IdTable& ids,
                 const std::string& label) {
  // A fatal check here leaves only this helper, so the caller's loop still goes on to the next
  // resource. It stands first because the next line dereferences the compact form.
  ASSERT_TRUE(got.stored) << label;
  const res::StoredResource& s = *got.stored;
  auto record = s.record();
  ASSERT_TRUE(record) << label << ": " << record.error();
  // The whole record is read back first; the parts checked below are reached through their own
  // accessors, so a wrong place or number in one of them shows even when the full text reads back
  // correctly.
  EXPECT_EQ(*record, want) << label;
  auto metadata = s.metadata();
  ASSERT_TRUE(metadata) << label << ": " << metadata.error();
  EXPECT_EQ(*metadata, want.resourceinstance) << label;
  auto summary = s.summary();
  ASSERT_TRUE(summary) << label << ": " << summary.error();
  EXPECT_EQ(*summary, want.to_summary()) << label;
  // Of the record, only what the registry keeps beside the compact form.
  EXPECT_FALSE(got.summary) << label;
  EXPECT_EQ(got.id, want.resourceinstance.resourceinstanceid) << label;
  EXPECT_EQ(got.cache, want.cache) << label;
  // The compact form holds the graph id as a number in the table that the scan filled. Only that
  // same table turns it back into text, which is why the helper takes the table as a parameter.
  EXPECT_EQ(ids.text(s.graph()), want.resourceinstance.graph_id) << label;
  // An absent list of tiles and an empty one both count as zero here. The count is checked fatally
  // because the loop below uses it to index the compact form.
  const std::size_t tiles = want.tiles ? want.tiles->size() : 0;
  ASSERT_EQ(s.tile_count(), tiles) << label;
  for (std::size_t i = 0; i < tiles; ++i) {
    const auto& tile = (*want.tiles)[i];
    EXPECT_EQ(ids.text(s.tile(i).nodegroup), tile.nodegroup_id) << label << " tile " << i;
    // The record's data is the measure, so a repeated key counts once: in the case with many
    // repeated keys, 61 members are written but only k0 to k6 and "last" remain, giving 8.
    EXPECT_EQ(s.tile(i).count, tile.data.size()) << label << " tile " << i;
    for (const json::Member& m : tile.data) {
      // Values are looked up by the number of their key, not by its text. The key comes from the
      // record with its escapes already decoded, so this also shows that the scan interned the
      // decoded spelling.
      auto text = s.find_value(i, ids.find(m.key));
      ASSERT_TRUE(text) << label << " tile " << i << " key " << m.key;
      // The compact form gives a value back as JSON text, so it is parsed before the comparison.
      // The text itself may be spelled differently from what a writer would produce, for example
      // with escapes or an exponent.
      auto value = json::parse(*text);
      ASSERT_TRUE(value) << value.error();
      EXPECT_EQ(*value, m.value) << label << " tile " << i << " key " << m.key << ": " << *text;
    }
  }
}

// Reads one text both ways and compares the results, with the record reader's answer as the
// reference. The text must be one that the record reader accepts; refusals have a test of their
// own below. The table is new for each text, so no number carries over from another case.
void expect_reads_like_records(const std::string& text, const std::string& label) {
  auto want = json::from_text<Records>(text);
  ASSERT_TRUE(want) << label << ": " << want.error();
  IdTable ids;
  // The last argument selects the form: with true each scanned resource carries `stored` and no
  // `summary`, with false the reverse. The second scan below uses the same table, so ids already
  // interned by the first one are met again.
  auto got = res::scan_resources(text, ids, true);
  ASSERT_TRUE(got) << label << ": " << got.error();
  // The sizes must agree before the loop, which indexes both lists with the same position.
  ASSERT_EQ(got->size(), want->size()) << label;
  for (std::size_t i = 0; i < want->size(); ++i) expect_same((*got)[i], (*want)[i], ids, label);
  // Without the compact form, the records' summaries and caches.
  auto summaries = res::scan_resources(text, ids, false);
  ASSERT_TRUE(summaries) << label;
  for (std::size_t i = 0; i < want->size(); ++i) {
    // This `got` hides the outer one: the checks in this loop are on the scan without compact
    // forms.
    const res::ScannedResource& got = (*summaries)[i];
    EXPECT_FALSE(got.stored) << label;
    ASSERT_TRUE(got.summary) << label;
    auto summary = got.summary->summary();
    ASSERT_TRUE(summary) << label << ": " << summary.error();
    EXPECT_EQ(*summary, (*want)[i].to_summary()) << label;
    // The summary form also keeps its graph as a number, so it too needs the table of its scan to
    // give the text back.
    EXPECT_EQ(ids.text(got.summary->graph()), (*want)[i].resourceinstance.graph_id) << label;
    EXPECT_EQ(got.cache, (*want)[i].cache) << label;
    EXPECT_EQ(got.id, (*want)[i].resourceinstance.resourceinstanceid) << label;
  }
}

// Builds the text of one resource of graph g1. `rest` is pasted in as raw members without a
// leading comma: with "tiles":[] the object ends in ,"tiles":[]} and with an empty `rest` no comma
// is added. Nothing is escaped or checked, which lets the refusal cases pass broken text through
// it.
std::string resource(const std::string& rest, const std::string& id = "r1") {
  return R"({"resourceinstance":{"graph_id":"g1","name":"N","resourceinstanceid":")" + id + R"("})" +
         (rest.empty() ? "" : "," + rest) + "}";
}

std::string tile_with(const std::string& data, const std::string& ng = "ng1") {
  return R"({"tileid":"t","nodegroup_id":")" + ng + R"(","resourceinstance_id":"r1","data":)" + data + "}";
}

// Nested empty arrays: deep(3) is [[[]]]. In the cases below five levels already surround the
// value (the list, the resource, its tiles, the tile and its data), so deep(122) reaches level
// 127, the last one accepted, and deep(123) reaches 128 and is refused.
std::string deep(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

}  // namespace

TEST(StoredResources, ReadBackAsTheRecordReaderReads) {
  struct Case {
    const char* label;
    std::string text;
  } cases[] = {
      {"empty list", "[]"},
      {"no tiles", "[" + resource("") + "]"},
      {"null tiles", "[" + resource(R"("tiles":null)") + "]"},
      {"empty tiles", "[" + resource(R"("tiles":[])") + "]"},
      {"empty data", "[" + resource(R"("tiles":[)" + tile_with("{}") + "]") + "]"},
      {"tile without data", "[" + resource(R"("tiles":[{"nodegroup_id":"ng1","resourceinstance_id":"r1"}])") + "]"},
      {"null values",
       "[" + resource(R"("tiles":[)" + tile_with(R"({"a":null,"b":[null],"c":{"x":null}})") + "]") + "]"},
      {"escapes in keys and values",
       "[" +
           resource(
               R"("tiles":[)" +
               tile_with(
                   R"({"k\u00e9y":"a\"b\\c\/d\n\t\u0001","\ud83d\ude00":"\u00e9\u4e2d\ud83d\ude00","plain":"é中😀"})",
                   R"(ng\u0031)") +
               "]") +
           "]"},
      {"numbers",
       "[" +
           resource(R"("tiles":[)" +
                    tile_with(R"({"u":18446744073709551615,"over":18446744073709551616,"i":-9223372036854775808,)"
                              R"("below":-9223372036854775809,"f":0.1,"e":1e308,"tiny":1e-400,"negzero":-0,)"
                              R"("z":0,"neg":-0.0,"exp":2E+3})") +
                    "]") +
           "]"},
      {"repeated data keys, the later kept",
       "[" + resource(R"("tiles":[)" + tile_with(R"({"a":1,"b":2,"a":{"x":[3]},"b":null})") + "]") + "]"},
      {"many repeated keys",
       [] {
         // Sixty members share the seven keys k0 to k6, so each key is overwritten many times; the
         // last value of k0 is 56 and that of k3 is 59. The closing member "last" follows the
         // comma that the loop leaves behind.
         std::string data = "{";
         for (int i = 0; i < 60; ++i) data += "\"k" + std::to_string(i % 7) + "\":" + std::to_string(i) + ",";
         data += "\"last\":true}";
         return "[" + resource(R"("tiles":[)" + tile_with(data) + "]") + "]";
       }()},
      {"nested values", "[" +
                            resource(R"("tiles":[)" +
                                     tile_with(R"({"a":{"en":{"value":"x","direction":"ltr"}},)"
                                               R"("b":[{"resourceId":"r2","c":[1,[2,[3]]]}]})") +
                                     "]") +
                            "]"},
      {"whitespace everywhere", "[ \n" + std::string(R"( { "resourceinstance" : { "graph_id" : "g1" ,
          "resourceinstanceid" : "r1" } , "tiles" : [ { "data" : { "a" : [ 1 , 2 ] , "b" : "x" } ,
          "nodegroup_id" : "ng1" , "resourceinstance_id" : "r1" } ] } )") +
                                    "\n ] \n"},
      {"unknown keys at each level",
       "[" +
           resource(R"("extra":{"deep":[1,{"x":2}]},"tiles":[{"other":[[["a"]]],"nodegroup_id":"ng1",)"
                    R"("resourceinstance_id":"r1","data":{"a":1}}])") +
           "]"},
      {"array forms",
       R"([[{"graph_id":"g1","resourceinstanceid":"r1"},[[{"a":"x"},"ng1","r1",null,null,null,null]]]])"},
      {"array-form tile inside an object",
       "[" + resource(R"("tiles":[[{"a":[]},"ng2","r1","t",null,[{"x":1}],3]])") + "]"},
      {"every other field", "[" +
                                resource(R"("tiles":[)" + tile_with(R"({"a":1})") +
                                         R"(],"metadata":{"m":"v"},"__cache":{"t":{"n":{"x":1}}},"__scopes":[1],)"
                                         R"("tiles_loaded":true)") +
                                "]"},
      {"two resources, two graphs",
       "[" + resource(R"("tiles":[)" + tile_with(R"({"a":1})") + "," + tile_with(R"({"a":2,"b":3})", "ng2") + "]") +
           "," + R"({"resourceinstance":{"graph_id":"g2","resourceinstanceid":"r2"},"tiles":[)" +
           tile_with(R"({"b":"v"})") + "]}]"},
      {"values nested to the limit",
       "[" + resource(R"("tiles":[)" + tile_with(R"({"a":)" + deep(122) + "}") + "]") + "]"},
  };
  for (const Case& c : cases) expect_reads_like_records(c.text, c.label);
}

// A spaced text is kept without the whitespace between its tokens: it is
// stored exactly as its compact twin is (text, metadata place, every value's
// place), strings keep their own blanks, and both read back as the record
// reader reads the spaced text.
TEST(StoredResources, SpacedTextIsStoredCompact) {
  // The compact text must give the same members in the same order and with the same spelling of
  // numbers and strings as the spaced one, since the stored text is compared with it byte for
  // byte.
  struct Case {
    const char* label;
    std::string spaced;
    std::string compact;
  } cases[] = {
      {"pretty resource",
       "[\n  {\n    \"resourceinstance\": {\n      \"graph_id\": \"g1\",\n      \"resourceinstanceid\": \"r1\"\n    "
       "},\n"
       "    \"tiles\": [\n      {\n        \"data\": {\n          \"a\": [\n            1,\n            -2.5e3\n       "
       "   ],\n"
       "          \"b\": \"x y \\\" z \"\n        },\n        \"nodegroup_id\": \"ng1\",\n"
       "        \"resourceinstance_id\": \"r1\"\n      }\n    ]\n  }\n]\n",
       R"([{"resourceinstance":{"graph_id":"g1","resourceinstanceid":"r1"},"tiles":[{"data":{"a":[1,-2.5e3],)"
       R"("b":"x y \" z "},"nodegroup_id":"ng1","resourceinstance_id":"r1"}]}])"},
      {"tabs and returns, metadata after the tiles, strings of blanks and escapes",
       "[{\"tiles\":\t[\r\n{\"data\":{\"k\" :\t\"  \\\\\"\t,\"e\": {\"en\" : {\"value\":\"a \\\" b\"}}},"
       "\"nodegroup_id\":\"ng1\",\"resourceinstance_id\":\"r1\"} ] , \"resourceinstance\" : { \"graph_id\" :\"g1\","
       "\"resourceinstanceid\":\"r1\", \"name\": \" N \"} ,\"unknown\": [ 1 , { } ] }]",
       R"([{"tiles":[{"data":{"k":"  \\","e":{"en":{"value":"a \" b"}}},"nodegroup_id":"ng1","resourceinstance_id":"r1"}],)"
       R"("resourceinstance":{"graph_id":"g1","resourceinstanceid":"r1","name":" N "},"unknown":[1,{}]}])"},
      {"a blank after each colon only",
       "[" + resource(R"("tiles": [)" + tile_with(R"({"a": 1, "b": "c"})") + "]") + "]",
       "[" + resource(R"("tiles":[)" + tile_with(R"({"a":1,"b":"c"})") + "]") + "]"},
  };
  for (const Case& c : cases) {
    expect_reads_like_records(c.spaced, c.label);
    // Both scans intern into one table, so an id that appears in both texts has the same number in
    // both forms.
    IdTable ids;
    auto spaced = res::scan_resources(c.spaced, ids, true);
    auto compact = res::scan_resources(c.compact, ids, true);
    ASSERT_TRUE(spaced && compact) << c.label;
    ASSERT_EQ(spaced->size(), 1u) << c.label;
    const res::StoredResource& a = *(*spaced)[0].stored;
    const res::StoredResource& b = *(*compact)[0].stored;
    // The stored text is the resource's object alone. Each compact text is a list of one resource,
    // so dropping its first and last characters, the list's brackets, leaves exactly that object.
    EXPECT_EQ(a.text(), c.compact.substr(1, c.compact.size() - 2)) << c.label;
    EXPECT_EQ(a.metadata_text(), b.metadata_text()) << c.label;
    ASSERT_EQ(a.tile_count(), b.tile_count()) << c.label;
    for (std::size_t i = 0; i < a.tile_count(); ++i) {
      // The counts must agree before the inner loop, which uses the count of `a` to step through
      // the values of `b` as well.
      ASSERT_EQ(a.tile(i).count, b.tile(i).count) << c.label;
      // A tile names its values by the index of the first and a count, in a sequence numbered
      // across the resource: a tile with first 2 and count 3 owns values 2, 3 and 4. value() gives
      // the place of one value and value_text() the text found there.
      for (std::uint32_t k = 0; k < a.tile(i).count; ++k)
        EXPECT_EQ(a.value_text(a.value(a.tile(i).first + k)), b.value_text(b.value(b.tile(i).first + k))) << c.label;
    }
  }
}

// The resources of one text share their blocks (and, when given, the text
// itself): any one of them, copied out, reads the same after the scan, the
// other resources and the caller's text have gone; a moved-from one reads
// as empty.
TEST(StoredResources, FormsOutliveTheirScanAndText) {
  // The two resources differ in id and in the value of "a", so reading the wrong one's part of the
  // shared blocks would show. The second is the one kept below, because its text does not start at
  // the front of the source.
  const std::string compact = "[" + resource(R"("tiles":[)" + tile_with(R"({"a":[1,2],"b":"x"})") + "]") + "," +
                              resource(R"("tiles":[)" + tile_with(R"({"a":"second"})") + "]", "r2") + "]";
  std::string spaced = "[ " + compact.substr(1, compact.size() - 2) + " ]";
  // rfind meets the last "a": in the text, which is the second resource's, and 4 is the length of
  // that key with its quotes and colon. The whitespace thus falls inside the second resource, so
  // its stored text cannot simply be a stretch of the source.
  spaced.insert(spaced.rfind(R"("a":)") + 4, "\n\t ");
  for (const std::string& source : {compact, spaced}) {
    // The expected records are read from `source`, which outlives both rounds, and not from the
    // shared copy that is overwritten and released below.
    auto want = json::from_text<Records>(source);
    ASSERT_TRUE(want) << source << ": " << want.error();
    for (bool kept : {false, true}) {
      // A shared pointer is needed so that the kept round can pass on ownership of the text; the
      // other round passes a default KeptText that refers to no text.
      auto text = std::make_shared<std::string>(source);
      IdTable ids;
      auto scanned = res::scan_resources(*text, ids, true, kept ? res::KeptText(text) : res::KeptText());
      ASSERT_TRUE(scanned) << source << ": " << scanned.error();
      ASSERT_EQ(scanned->size(), 2u);
      // This must be a copy, made before the list is cleared: clearing destroys the other resource
      // and the scan's own handle on this one, leaving `second` to hold whatever it still needs.
      res::StoredResource second = *(*scanned)[1].stored;
      scanned->clear();
      // A kept text stays as it is for as long as it is held; a copied one
      // may change and go.
      if (!kept) std::fill(text->begin(), text->end(), '#');
      // This gives up the test's own hold on the text. In the copying round that frees it, and in
      // the kept round only a hold taken through KeptText can keep it alive.
      text.reset();
      auto record = second.record();
      ASSERT_TRUE(record) << source << ": " << record.error();
      EXPECT_EQ(*record, (*want)[1]) << source << " kept " << kept;
      // The value comes back as raw JSON, quotes included. The table has to outlive the scan for
      // this lookup, since the key is found through its number.
      EXPECT_EQ(second.find_value(0, ids.find("a")), std::optional<std::string_view>(R"("second")")) << source;
      // The checks on `second` after the move are deliberate: its text and its tile count must
      // both drop to empty, so that neither describes storage that has passed to `moved`.
      res::StoredResource moved = std::move(second);
      EXPECT_EQ(second.text(), "") << source;
      EXPECT_EQ(second.tile_count(), 0u) << source;
      EXPECT_EQ(moved.tile_count(), 1u) << source;
    }
  }
}

// The expected message is taken from the record reader for each text and not written out here, so
// the two must agree on the fault they report first as well as on its wording. In the case of data
// ahead of a bad tile field, for example, sound data has already been read when the fault is met.
TEST(StoredResources, RefuseWhatTheRecordReaderRefusesWithItsMessage) {
  const std::string good = R"({"a":1})";
  struct Case {
    const char* label;
    std::string text;
  } cases[] = {
      {"not a list", "{}"},
      {"empty text", ""},
      {"trailing characters", "[] x"},
      {"trailing comma", "[" + resource("") + ",]"},
      {"resource not a record", "[1]"},
      {"missing instance", R"([{"tiles":[]}])"},
      {"repeated field", "[" + resource(R"("tiles":[],"tiles":[])") + "]"},
      {"tiles not a list", "[" + resource(R"("tiles":{})") + "]"},
      {"data not a map", "[" + resource(R"("tiles":[)" + tile_with("[1]") + "]") + "]"},
      {"data null", "[" + resource(R"("tiles":[)" + tile_with("null") + "]") + "]"},
      {"tile without nodegroup", "[" + resource(R"("tiles":[{"data":{},"resourceinstance_id":"r1"}])") + "]"},
      {"repeated tile field",
       "[" + resource(R"("tiles":[{"data":{},"data":{},"nodegroup_id":"ng1","resourceinstance_id":"r1"}])") + "]"},
      {"data ahead of a bad tile field",
       "[" + resource(R"("tiles":[{"data":{"a":1},"tileid":7,"nodegroup_id":"ng1","resourceinstance_id":"r1"}])") +
           "]"},
      {"lone surrogate in a value", "[" + resource(R"("tiles":[)" + tile_with(R"({"a":"\ud800"})") + "]") + "]"},
      {"lone surrogate in a key", "[" + resource(R"("tiles":[)" + tile_with(R"({"\udc00":1})") + "]") + "]"},
      {"invalid escape", "[" + resource(R"("tiles":[)" + tile_with(R"({"a":"\q"})") + "]") + "]"},
      {"control character", "[" + resource(R"("tiles":[)" + tile_with("{\"a\":\"x\x01\"}") + "]") + "]"},
      {"invalid UTF-8", "[" + resource(R"("tiles":[)" + tile_with("{\"a\":\"\xff\xfe\"}") + "]") + "]"},
      {"number out of range", "[" + resource(R"("tiles":[)" + tile_with(R"({"a":[1e400]})") + "]") + "]"},
      {"invalid number", "[" + resource(R"("tiles":[)" + tile_with(R"({"a":01})") + "]") + "]"},
      {"nested past the limit", "[" + resource(R"("tiles":[)" + tile_with(R"({"a":)" + deep(123) + "}") + "]") + "]"},
      {"broken value", "[" + resource(R"("tiles":[)" + tile_with(R"({"a":tru})") + "]") + "]"},
      {"cut short in data", "[" + resource(R"("tiles":[)" + tile_with(R"({"a":{"b":[1,)"))},
      {"key not a string", "[" + resource(R"("tiles":[)" + tile_with(R"({1:2})") + "]") + "]"},
      {"bad unknown key value", "[" + resource(R"("x":[1,}])") + "]"},
      {"instance id not text", R"([{"resourceinstance":{"graph_id":"g","resourceinstanceid":5}}])"},
  };
  for (const Case& c : cases) {
    auto want = json::from_text<Records>(c.text);
    ASSERT_FALSE(want) << c.label;
    IdTable ids;
    // Both forms must refuse alike. The scan without compact forms keeps no tile values, yet a
    // fault inside one, such as a lone surrogate or 1e400, must still be found and reported with
    // the same message.
    for (bool store : {true, false}) {
      auto got = res::scan_resources(c.text, ids, store);
      ASSERT_FALSE(got) << c.label;
      EXPECT_EQ(got.error(), want.error()) << c.label;
    }
    // Each case has a new registry, so the emptiness check below concerns this text alone. The
    // trailing comma case puts a complete resource ahead of the fault, which shows that a refused
    // text leaves none of its resources behind.
    StaticResourceRegistry r;
    auto merged = r.merge_from_text(c.text, true, true);
    ASSERT_FALSE(merged) << c.label;
    EXPECT_EQ(merged.error(), want.error()) << c.label;
    EXPECT_TRUE(r.is_empty()) << c.label;
  }
}

// The corpus business data loaded from text: whole records, summaries, graph
// ids, the listings and both value indexes of every node of every graph
// answer as the records read by the record reader do.
TEST(StoredResourcesCorpus, EveryReaderAnswersAsTheRecords) {
  BRINTEL_CORPUS_OR_SKIP(corpus, "arches");
  std::map<std::string, StaticGraph> graphs;
  for (const auto& p : brintel::test::files_in(corpus / "graph", ".json")) {
    auto g = StaticGraph::from_json_string(brintel::test::slurp(p));
    // A graph file that does not read is passed over and is not a failure of this test. The key is
    // copied from the graph before the graph is moved, as a pair builds its first member before
    // its second.
    if (g) graphs.emplace(g->graphid, std::move(*g));
  }
  StaticResourceRegistry registry;
  // The records as the registry keeps them: by id, first place, last record.
  brintel::util::InsertionMap<StaticResource> records;
  for (const auto& p : brintel::test::files_in(corpus / "business", ".json")) {
    auto doc = json::parse(brintel::test::slurp(p));
    ASSERT_TRUE(doc) << doc.error();
    // A document without business data or without a resources list gives null here and is skipped
    // on the next line.
    const json::Value* list = doc->get("business_data") ? doc->get("business_data")->get("resources") : nullptr;
    if (!list || !list->is_array()) continue;
    // The list is written out again as text of its own, and both readers are given that same text,
    // so the comparison does not depend on the layout of the file.
    const std::string text = json::to_string(*list);
    auto read = json::from_text<Records>(text);
    ASSERT_TRUE(read) << p << ": " << read.error();
    auto merged = registry.merge_from_text(text, true, false);
    ASSERT_TRUE(merged) << p << ": " << merged.error();
    for (StaticResource& r : *read) {
      // The id is copied out first because the record it belongs to is moved in the next
      // statement. When the id was seen in an earlier file, the later record takes over the
      // earlier one's place.
      std::string id = r.resourceinstance.resourceinstanceid;
      records.insert_or_assign(std::move(id), std::move(r));
    }
  }
  ASSERT_EQ(registry.len(), records.size());
  Records listed;
  for (const auto& [id, r] : records) {
    EXPECT_EQ(registry.get_full(id), r) << id;
    EXPECT_EQ(registry.get_summary(id), r.to_summary()) << id;
    // The graph id comes back as a pointer, so it is checked for null before the next line
    // dereferences it.
    ASSERT_NE(registry.get_graph_id(id), nullptr);
    EXPECT_EQ(*registry.get_graph_id(id), r.resourceinstance.graph_id);
    listed.push_back(r);
  }
  // Lists are compared element by element, so the registry must also give its resources in the
  // order in which their ids first appeared, across all the files read.
  EXPECT_EQ(registry.iter_full(), listed);

  for (const auto& [graph_id, g] : graphs) {
    Records mine;
    for (const StaticResource& r : listed)
      if (r.resourceinstance.graph_id == graph_id) mine.push_back(r);
    // This comes before the skip below, so a graph without resources is still checked to give an
    // empty list.
    EXPECT_EQ(registry.get_all_full_for_graph(graph_id), mine) << graph_id;
    if (mine.empty()) continue;
    for (const auto& node : g.nodes) {
      if (!node.nodegroup_id) continue;
      // The expected index is built by plain search: for each resource of the graph, the node's
      // value in each tile of the node's nodegroup, in tile order. Two such tiles give one entry
      // with two values. A resource without a value gets no entry, and a value of null does count,
      // since only a missing key gives a null pointer.
      res::NodeValuesIndex want;
      for (const StaticResource& r : mine)
        for (const auto& t : r.tiles.value_or(std::vector<brintel::graph::StaticTile>{}))
          if (t.nodegroup_id == node.nodegroup_id->view())
            if (const json::Value* v = t.data.find(node.nodeid.view())) {
              // The entry is looked up again for each value and the pointer is not kept across
              // resources, because an insertion may move the entries.
              auto* list = want.find(r.resourceinstance.resourceinstanceid);
              if (!list) list = want.insert_or_assign(r.resourceinstance.resourceinstanceid, {}).first;
              list->push_back(*v);
            }
      auto got = registry.get_node_values_index(g, node.nodeid.view());
      ASSERT_TRUE(got) << got.error();
      // Equal sizes together with the lookup of every expected id below mean that the index holds
      // no extra resource. The order of the ids is not compared, but the order of the values
      // within each one is.
      ASSERT_EQ(got->size(), want.size()) << node.nodeid.view();
      for (const auto& [id, values] : want) {
        const auto* mine_values = got->find(id);
        ASSERT_NE(mine_values, nullptr) << id;
        EXPECT_EQ(*mine_values, values) << id << " " << node.nodeid.view();
      }
    }
  }
}

// Ids interned across the table's growth: each text keeps its number, the
// same text gives it back, and a text never interned is not found. Texts of
// every length around the hash's eight-byte steps, texts that differ only in
// their last byte, and the empty text.
TEST(StoredResources, IdTableKeepsEveryTextAndItsNumber) {
  IdTable ids;
  std::vector<std::string> texts = {""};
  for (int len = 1; len <= 40; ++len) texts.push_back(std::string(static_cast<std::size_t>(len), 'x'));
  // Every text must be distinct, since the loop below expects each one to be unknown just before
  // it is interned. The two hex digits give i modulo 256, low digit first, and the tail gives i /
  // 256: for i = 300 they are c, 2 and 1. The first 34 characters are the same throughout, so only
  // the end tells these texts apart.
  for (int i = 0; i < 5000; ++i) {
    std::string uuid = "7a1b3c4d-0000-4000-8000-0000000000";
    uuid += "0123456789abcdef"[i % 16];
    uuid += "0123456789abcdef"[i / 16 % 16];
    texts.push_back(uuid + std::to_string(i / 256));
  }
  std::vector<std::uint32_t> numbers;
  for (const std::string& t : texts) {
    // The lookup comes before the interning, so it also shows that searching for an unknown text
    // gives kNone however full the table is at that point.
    EXPECT_EQ(ids.find(t), IdTable::kNone) << t;
    numbers.push_back(ids.intern(t));
  }
  // This second pass runs only after all 5041 texts are in, so numbers given out while the table
  // was small are checked against its final size. Interning again must not hand out a new number.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(ids.intern(texts[i]), numbers[i]) << texts[i];
    EXPECT_EQ(ids.find(texts[i]), numbers[i]) << texts[i];
    EXPECT_EQ(ids.text(numbers[i]), texts[i]);
  }
  // This differs only in its last byte from the text made for i = 0, which ends in 0 where this
  // one ends in a hyphen, so a match on length and leading bytes alone would wrongly find it.
  EXPECT_EQ(ids.find("7a1b3c4d-0000-4000-8000-000000000000-"), IdTable::kNone);
  // One character longer than the longest run of x interned above, so every shorter run is a
  // prefix of it and none may be taken for it.
  EXPECT_EQ(ids.find(std::string(41, 'x')), IdTable::kNone);
}
