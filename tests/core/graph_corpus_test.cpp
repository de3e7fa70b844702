// Every graph export of the corpus loads, survives a compact round trip, is
// written as pretty sorted text straight from its records exactly as from its
// JSON value, and has a schema.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "corpus.hpp"
#include "graph/static_graph.hpp"
#include "json/writer.hpp"

namespace fs = std::filesystem;
using brintel::graph::StaticGraph;
using brintel::test::files_in;
using brintel::test::slurp;

namespace {

// Data packages without a graph: their envelope holds an empty "graph" list.
const std::set<std::string> kEmptyEnvelopes = {
    "arches__arches__db__schemes__arches_test_scheme.json",
    "arches__tests__fixtures__data__json__example_source_business_data.json",
    "arches__tests__fixtures__data__json__example_source_reference_data.json",
};

}  // namespace

TEST(GraphCorpus, EveryGraphLoadsRoundTripsAndHasASchema) {
  BRINTEL_CORPUS_OR_SKIP(dir, "arches/graph");
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  std::vector<fs::path> files = files_in(dir, ".json");
  ASSERT_FALSE(files.empty());

  std::set<std::string> empty_envelopes;
  for (const fs::path& p : files) {
    SCOPED_TRACE(p.filename().string());
    auto g = StaticGraph::from_json_string(slurp(p));
    if (!g && g.error() == "No graphs found in JSON") {
      empty_envelopes.insert(p.filename().string());
      continue;
    }
    ASSERT_TRUE(g) << p.filename().string() << ": " << g.error();
    std::string text = g->serialize();
    auto again = StaticGraph::from_json_string(text);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(brintel::json::to_string(again->serialize_value()), brintel::json::to_string(g->serialize_value()));
    EXPECT_EQ(again->serialize(), text);
    std::string pretty;
    g->write_pretty(pretty);
    EXPECT_EQ(pretty, brintel::json::to_pretty_string(g->serialize_value()));
    EXPECT_TRUE(g->get_schema().is_object());
  }
  EXPECT_EQ(empty_envelopes, kEmptyEnvelopes);
}
