// A batch given back the text the thread last wrote copies the lists it
// leaves alone from that text; whatever the text and the batch, the outcome
// (bytes written, or failure and message) is the typed road's.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "corpus.hpp"
#include "graph/static_graph.hpp"
#include "graph_mutator/written_batch.hpp"
#include "graph_mutator_fixture.hpp"
#include "graph_mutator_test_util.hpp"

namespace fs = std::filesystem;
namespace gm = brintel::graph_mutator;
using brintel::test::FixedStampClock;
using brintel::test::kModel;
using brintel::test::request;

namespace {

// What a batch gave: its text, or its failure's step and message; and the
// road it took, which is not part of what it gave.
struct Outcome {
  bool written = false;
  int step = -1;
  std::string text;
  gm::BatchRoad road = gm::BatchRoad::typed;

  bool operator==(const Outcome& o) const { return written == o.written && step == o.step && text == o.text; }
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << (o.written ? "written: " : "failed (step " + std::to_string(o.step) + "): ") << o.text;
}

template <class Run>
Outcome outcome(Run run, std::string_view graph_json, std::string_view mutations_json) {
  std::string out;
  auto r = run(graph_json, mutations_json, out);
  if (r) return {true, -1, std::string(r->text), r->road};
  return {false, static_cast<int>(r.error().step), r.error().message};
}

// The batch through the thread's kept text where it applies.
Outcome kept_road(std::string_view graph_json, std::string_view mutations_json) {
  return outcome(gm::write_batch_from_json, graph_json, mutations_json);
}

// The same batch read and written whole.
Outcome typed_road(std::string_view graph_json, std::string_view mutations_json) {
  return outcome(gm::write_batch_from_json_typed, graph_json, mutations_json);
}

const std::string kEmpty = request("");
const std::string kRename = request(R"({"RenameGraph": {"name": {"en": "Renamed \"model\""}, "author": "Bo"}})");
const std::string kCreate =
    request(R"({"CreateGraph": {"name": "N", "is_resource": true, "root_alias": "n", "root_ontology_class": "E1"}})");
const std::string kAddNode = request(
    R"({"AddNode": {"alias": "written_probe", "name": "Probe", "cardinality": "N", "datatype": "string",
        "ontology_class": "E41", "parent_property": "P1", "options": {}}})",
    R"({"autocreate_card": true, "autocreate_widget": true})");
const std::string kUnknownFunction = request(R"({"DeleteFunction": {"function_mapping_id": "no-such-binding"}})");
const std::string kUnreadable = R"({"mutations": [{"RenameGraph": 5}]})";

// Batches that name records of the graph in `graph_json`: its first and
// last node, its first nodegroup's node, first card, first widget binding
// and first function binding (a made-up id where it has none).
std::vector<std::string> batches_naming_records(std::string_view graph_json) {
  auto g = brintel::graph::StaticGraph::from_json_string(graph_json);
  if (!g) return {};
  const std::string first_node = g->nodes.empty() ? "no-such-node" : std::string(g->nodes.front().nodeid.view());
  const std::string last_node = g->nodes.empty() ? "no-such-node" : std::string(g->nodes.back().nodeid.view());
  const std::string grouping =
      g->nodegroups.empty() ? "no-such-node" : std::string(g->nodegroups.front().nodegroupid.view());
  const std::string card =
      g->cards && !g->cards->empty() ? std::string(g->cards->front().cardid.view()) : "no-such-card";
  const std::string binding = g->cards_x_nodes_x_widgets && !g->cards_x_nodes_x_widgets->empty()
                                  ? std::string(g->cards_x_nodes_x_widgets->front().id.view())
                                  : "no-such-binding";
  const std::string function = g->functions_x_graphs && !g->functions_x_graphs->empty()
                                   ? std::string(g->functions_x_graphs->front().id.view())
                                   : "no-such-binding";
  auto one = [](std::string kind, std::string params) { return request("{\"" + kind + "\": {" + params + "}}"); };
  auto id = [](std::string_view key, std::string_view value) {
    return "\"" + std::string(key) + "\": \"" + std::string(value) + "\"";
  };
  return {
      one("UpdateNode", id("node_id", first_node) + R"(, "name": "Updated", "config": {"probe": [1.5, null]})"),
      one("RenameNode", id("node_id", last_node) + R"(, "alias": "renamed_probe", "name": "Renamed")"),
      one("RenameNode", id("node_id", "renamed_probe") + R"(, "alias": "")"),
      one("ChangeCardinality", id("node_id", grouping) + R"(, "cardinality": "One")"),
      one("ChangeNodeType", id("node_id", last_node) + R"(, "datatype": "number")"),
      one("ConceptChangeCollection", id("node_id", first_node) + ", " + id("collection_id", "c1")),
      one("DeleteWidget", id("widget_mapping_id", binding)),
      one("DeleteCard", id("card_id", card)),
      one("DeleteFunction", id("function_mapping_id", function)),
  };
}

// Runs `batches` in turn from `graph_json` both ways, each batch on the
// text the one before wrote (or on the same text after a failure), and
// expects the same outcome at every step; every batch but an AddNode given
// the kept text back copies lists from it.
void expect_same_chain(std::string_view graph_json, const std::vector<std::string>& batches) {
  gm::forget_written_batch();
  std::string kept_text(graph_json), typed_text(graph_json);
  for (const std::string& batch : batches) {
    SCOPED_TRACE(batch);
    const bool copies = gm::is_kept_batch_text(kept_text) && batch != kAddNode;
    const Outcome kept = kept_road(kept_text, batch);
    const Outcome typed = typed_road(typed_text, batch);
    ASSERT_EQ(kept, typed);
    if (!kept.written) continue;
    EXPECT_EQ(kept.road, copies ? gm::BatchRoad::kept : gm::BatchRoad::typed);
    EXPECT_TRUE(gm::is_kept_batch_text(kept.text));
    kept_text = kept.text;
    typed_text = typed.text;
  }
}

}  // namespace

// Every corpus graph through a chain of batches that leave every list, some
// lists or none alone, fail in the middle or do not read.
TEST(WrittenBatch, CorpusChainsWriteWhatTheTypedRoadWrites) {
  BRINTEL_CORPUS_OR_SKIP(dir, "arches/graph");
  const FixedStampClock clock;
  for (const fs::path& p : brintel::test::files_in(dir, ".json")) {
    SCOPED_TRACE(p.filename().string());
    const std::string text = brintel::test::slurp(p);
    std::vector<std::string> chain{kEmpty, kEmpty,   kRename, kCreate,          kUnreadable,
                                   kEmpty, kAddNode, kEmpty,  kUnknownFunction, kRename};
    for (std::string& batch : batches_naming_records(text)) chain.push_back(std::move(batch));
    chain.push_back(kEmpty);
    expect_same_chain(text, chain);
  }
}

// The kept text with one change: any byte that differs sends the text down
// the typed road, with its output or its message and position.
TEST(WrittenBatch, ChangedTextTakesTheTypedRoad) {
  const FixedStampClock clock;
  gm::forget_written_batch();
  const Outcome first = kept_road(kModel, kEmpty);
  ASSERT_TRUE(first.written) << first;
  struct Case {
    const char* name;
    std::string_view find;
    std::string_view replace;
  };
  const Case cases[] = {
      {"escape in a node's text", R"("name":"Label")", R"("name":"\u004cabel")"},
      {"integer in place of null", R"("sortorder":null)", R"("sortorder":1)"},
      {"integer spelled as a float", R"("sortorder":null)", R"("sortorder":1.0)"},
      {"integer with an exponent", R"("sortorder":null)", R"("sortorder":1e0)"},
      {"negative zero integer", R"("sortorder":null)", R"("sortorder":-0)"},
      {"config keys out of order", R"({"a":1,"b":2})", R"({"b":2,"a":1})"},
      {"config numbers spelled otherwise", R"({"a":1,"b":2})", R"({"a":1.0,"b":2e0,"c":-0,"d":1e2,"e":1E-7})"},
      {"duplicate config key", R"({"a":1,"b":2})", R"({"a":1,"a":2})"},
      {"duplicate node field", R"("alias":"label")", R"("alias":"label","alias":"other")"},
      {"unknown node member", R"({"nodeid":"lbl")", R"({"zz":[1,{"q":"\n"}],"nodeid":"lbl")"},
      {"optional written as absent", R"(,"fieldname":"f")", ""},
      {"required edge field missing", R"("edgeid":"e1",)", ""},
      {"node field of the wrong type", R"("istopnode":true)", R"("istopnode":"yes")"},
      {"binding field of the wrong type", R"("widget_id":"W")", R"("widget_id":7)"},
      {"card list of the wrong type", R"("cards":[)", R"("cards":{"x":[)"},
      {"blank between members", R"("nodes":[)", R"("nodes": [)"},
      {"control character in a text", R"("name":"Label")",
       "\"name\":\"La\x01"
       "bel\""},
      {"text cut short", R"(}]})", R"(}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string changed = first.text;
    const std::size_t at = changed.rfind(c.find);
    ASSERT_NE(at, std::string::npos) << first.text;
    changed.replace(at, c.find.size(), c.replace);
    for (const std::string& batch : {kEmpty, kRename, kUnknownFunction}) {
      ASSERT_EQ(kept_road(kModel, kEmpty), first);  // the kept text is first's again
      const Outcome kept = kept_road(changed, batch);
      EXPECT_EQ(kept, typed_road(changed, batch));
      EXPECT_EQ(kept.road, gm::BatchRoad::typed);
    }
  }
}

// A failed batch leaves the kept text as it was; another graph's batch
// replaces it, and the first text then takes the typed road.
TEST(WrittenBatch, KeptTextFollowsTheLastWrittenBatch) {
  const FixedStampClock clock;
  gm::forget_written_batch();
  const Outcome first = kept_road(kModel, kEmpty);
  ASSERT_TRUE(first.written) << first;
  ASSERT_TRUE(gm::is_kept_batch_text(first.text));

  EXPECT_EQ(kept_road(first.text, kUnknownFunction), typed_road(first.text, kUnknownFunction));
  EXPECT_TRUE(gm::is_kept_batch_text(first.text));
  EXPECT_EQ(kept_road(first.text, kUnreadable), typed_road(first.text, kUnreadable));
  EXPECT_TRUE(gm::is_kept_batch_text(first.text));

  const Outcome other = kept_road(first.text, kRename);
  ASSERT_TRUE(other.written) << other;
  EXPECT_EQ(other.road, gm::BatchRoad::kept);
  EXPECT_FALSE(gm::is_kept_batch_text(first.text));
  EXPECT_TRUE(gm::is_kept_batch_text(other.text));
  EXPECT_EQ(kept_road(first.text, kEmpty), typed_road(first.text, kEmpty));

  gm::forget_written_batch();
  EXPECT_FALSE(gm::is_kept_batch_text(first.text));
}
