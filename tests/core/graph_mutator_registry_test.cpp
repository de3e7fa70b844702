// The registry of extension mutations.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "graph_mutator/extension_registry.hpp"

namespace gm = brintel::graph_mutator;

namespace {

// Renames the graph to its tag; counts live instances.
struct TagHandler final : gm::ExtensionMutationHandler {
  // The counter is only pointed to, so it must outlive every handler that was given it.
  explicit TagHandler(std::string t, int* live) : tag(std::move(t)), live(live) { ++*live; }
  ~TagHandler() override { --*live; }
  gm::MutationResult apply(brintel::graph::StaticGraph& g, const brintel::json::Value&,
                           const gm::MutatorOptions&) override {
    g.graphid = tag;
    return {};
  }
  gm::MutationConformance conformance() const override { return gm::MutationConformance::BranchConformant; }
  std::string description() const override { return "tag " + tag; }
  std::string tag;
  int* live;
};

}  // namespace

TEST(ExtensionMutationRegistry, RegisterReplaceAndLookUp) {
  // Declared before the registry, so it still exists when the registry goes and its handlers count
  // themselves down.
  int live = 0;
  gm::ExtensionMutationRegistry reg;
  EXPECT_TRUE(reg.list().empty());
  EXPECT_EQ(reg.get("x"), nullptr);

  auto first = std::make_shared<TagHandler>("first", &live);
  std::weak_ptr<TagHandler> first_seen = first;
  reg.register_handler("x", first);
  // The empty name is an ordinary key, listed and found like the rest.
  reg.register_handler("", std::make_shared<TagHandler>("empty", &live));
  // Someone else still holds the first handler: replacing it keeps it alive.
  reg.register_handler("x", std::make_shared<TagHandler>("second", &live));
  EXPECT_FALSE(first_seen.expired());
  first.reset();
  EXPECT_TRUE(first_seen.expired());
  // Three handlers were made. The replaced one went with its last outside owner, which shows that
  // the registry kept no reference to it and leaves "empty" and "second".
  EXPECT_EQ(live, 2);

  // The names come out sorted, not in order of registration: "x" was entered first.
  EXPECT_EQ(reg.list(), (std::vector<std::string>{"", "x"}));
  ASSERT_NE(reg.get("x"), nullptr);
  EXPECT_EQ(reg.get("x")->description(), "tag second");
  EXPECT_TRUE(reg.has(""));
  // Names match exactly: neither letter case nor a leading space is smoothed over.
  EXPECT_FALSE(reg.has("X"));
  EXPECT_EQ(reg.get("X"), nullptr);
  EXPECT_FALSE(reg.has(" x"));

  brintel::graph::StaticGraph g;
  // The handler returns a default-constructed result, which counts as success here.
  ASSERT_TRUE(reg.get("x")->apply(g, brintel::json::Value(), gm::MutatorOptions{}));
  EXPECT_EQ(g.graphid, "second");
}
