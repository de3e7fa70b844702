// Every branch graph of the corpus grafts under the root of a resource model;
// the result writes, reads back equal and registers.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "corpus.hpp"
#include "graph/static_graph.hpp"
#include "graph_mutator/mutations/subgraph.hpp"
#include "graph_mutator/publication.hpp"
#include "json/writer.hpp"
#include "registry/registry.hpp"

namespace fs = std::filesystem;
namespace gm = brintel::graph_mutator;
using brintel::graph::StaticGraph;
using brintel::test::files_in;
using brintel::test::slurp;

namespace {

std::chrono::system_clock::time_point fixed_now() {
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(1767225600000));
}

}  // namespace

TEST(GraphMutatorCorpus, EveryBranchGraftsIntoAResourceModel) {
  BRINTEL_CORPUS_OR_SKIP(dir, "arches/graph");
  const gm::StampClock previous = gm::set_stamp_clock(&fixed_now);
  std::vector<StaticGraph> branches;
  std::vector<std::string> branch_files;
  std::optional<StaticGraph> model;
  for (const fs::path& p : files_in(dir, ".json")) {
    auto g = StaticGraph::from_json_string(slurp(p));
    if (!g) continue;  // the empty envelopes; reading is tested with the graph model
    if (g->isresource == false) {
      gm::stamp_publication(*g);  // a branch is grafted once it is published
      branches.push_back(std::move(*g));
      branch_files.push_back(p.filename().string());
    } else if (g->isresource == true && !model) {
      model = std::move(*g);
    }
  }
  gm::set_stamp_clock(previous);
  ASSERT_TRUE(model);
  ASSERT_FALSE(branches.empty());

  std::size_t without_aliases = 0, root_only = 0;
  for (std::size_t i = 0; i < branches.size(); ++i) {
    SCOPED_TRACE(branch_files[i]);
    auto branch = std::make_shared<const StaticGraph>(branches[i]);
    StaticGraph g = model->deep_clone();
    const std::string root(g.root.nodeid);
    auto r = gm::apply_add_subgraph(g, {branch, root, "", std::nullopt, "br", std::nullopt});
    ASSERT_TRUE(r) << r.error().to_string();
    std::size_t copies = 0;
    for (const auto& n : branch->nodes) copies += n.nodeid != branch->root.nodeid;
    EXPECT_EQ(g.nodes.size(), model->nodes.size() + copies);

    // Updating with the same branch changes nothing when every copy can be
    // matched by its alias. Older branches have nodes without aliases; those
    // would be added a second time under the ids their copies hold, which
    // the update refuses.
    StaticGraph updated = g.deep_clone();
    auto u = gm::apply_update_subgraph(updated, {branch, root, "", std::nullopt, true, "br", std::nullopt});
    bool all_aliased = true;
    for (const auto& n : branch->nodes) all_aliased &= n.nodeid == branch->root.nodeid || n.alias.has_value();
    if (copies == 0) {
      // Only a root: no copy below the target to find, so the update grafts
      // again, and the branch's cards would come twice.
      EXPECT_EQ(!u, branch->cards && !branch->cards->empty());
      ++root_only;
    } else if (all_aliased) {
      ASSERT_TRUE(u) << u.error().to_string();
      EXPECT_EQ(updated.serialize(), g.serialize());
    } else {
      ++without_aliases;
      ASSERT_FALSE(u);
      EXPECT_TRUE(u.error().to_string().ends_with("is still in the graph but is not matched by alias"));
    }

    const std::string text = g.serialize();
    auto again = StaticGraph::from_json_string(text);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->serialize(), text);
    EXPECT_EQ(brintel::json::to_string(again->serialize_value()), brintel::json::to_string(g.serialize_value()));
    ASSERT_TRUE(brintel::registry::register_graph_owned(std::move(*again)));
    auto registered = brintel::registry::get_graph(g.graphid);
    ASSERT_TRUE(registered);
    EXPECT_EQ(registered->serialize(), text);
  }
  std::cout << branches.size() << " branches grafted, " << without_aliases << " with nodes without alias, " << root_only
            << " only a root\n";
}
