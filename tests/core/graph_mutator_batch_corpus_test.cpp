// Every resource model of the corpus takes a batch that adds a node under
// its root, renames it, changes its cardinality and deletes it again; each
// intermediate graph writes, reads back equal and registers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "corpus.hpp"
#include "graph/static_graph.hpp"
#include "graph_mutator/engine.hpp"
#include "registry/registry.hpp"
#include "text/identifiers.hpp"

namespace fs = std::filesystem;
namespace gm = brintel::graph_mutator;
using brintel::graph::StaticGraph;
using brintel::test::files_in;
using brintel::test::slurp;

namespace {

constexpr const char* kSteps[] = {
    R"({"mutations": [{"AddNode": {"alias": "corpus_probe", "name": "Probe", "cardinality": "N",
        "datatype": "string", "ontology_class": "http://www.cidoc-crm.org/cidoc-crm/E41_Appellation",
        "parent_property": "http://www.cidoc-crm.org/cidoc-crm/P1_is_identified_by", "options": {}}}],
        "options": {}})",
    R"({"mutations": [{"RenameNode": {"node_id": "corpus_probe", "alias": "corpus_probe_2", "name": "Probe 2"}}]})",
    R"({"mutations": [{"ChangeCardinality": {"node_id": "corpus_probe_2", "cardinality": "One"}}]})",
    R"({"mutations": [{"DeleteNode": {"node_id": "corpus_probe_2"}}]})",
};

// Writes, reads back to the same text, and registers under its id.
void round_trip_and_register(const StaticGraph& g) {
  const std::string text = g.serialize();
  auto back = StaticGraph::from_json_string(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->serialize(), text);
  ASSERT_TRUE(brintel::registry::register_graph_owned(std::move(*back)));
  EXPECT_NE(brintel::registry::get_graph(g.graphid), nullptr);
}

}  // namespace

TEST(GraphMutatorCorpus, EveryResourceModelTakesABatch) {
  BRINTEL_CORPUS_OR_SKIP(dir, "arches/graph");
  std::size_t models = 0;
  for (const fs::path& p : files_in(dir, ".json")) {
    auto read = StaticGraph::from_json_string(slurp(p));
    if (!read || read->isresource != true) continue;  // branches, and the envelopes holding no graph
    SCOPED_TRACE(p.filename().string());
    ++models;
    const std::string original = read->serialize();
    const std::string probe_id =
        brintel::text::generate_uuid_v5("graph", std::string_view(read->graphid), "node-corpus_probe");
    ASSERT_EQ(original.find(probe_id), std::string::npos);

    StaticGraph g = std::move(*read);
    for (const char* step : kSteps) {
      auto next = gm::apply_mutations_from_json(g, step);
      ASSERT_TRUE(next) << next.error();
      g = std::move(*next);
      round_trip_and_register(g);
    }
    // The node was added with its own nodegroup, card, edge and widget
    // binding; the deletion takes every one of them. (A deletion leaves
    // card constraints, function configurations and the separate root record
    // as they are, but none of them names the new node.)
    const std::string after = g.serialize();
    EXPECT_EQ(after.find(probe_id), std::string::npos);
    EXPECT_EQ(after.find("corpus_probe"), std::string::npos);
    g.publication = StaticGraph::from_json_string(original)->publication;
    EXPECT_EQ(g.serialize(), original);
  }
  EXPECT_GT(models, 0u);
}
