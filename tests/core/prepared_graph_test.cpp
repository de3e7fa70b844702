// The prepared form of a registered graph is kept in the graph's registry
// entry: shared while the graph stays registered, let go of with the entry.
#include "resources/conversion/prepared_graph.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "registry/registry.hpp"
#include "resource_fixture.hpp"
#include "resources/conversion/tree_to_tiles_call.hpp"

namespace {

namespace reg = brintel::registry;
namespace res = brintel::resources;
namespace ext = brintel::extension_type_registry;

reg::GraphHandle registered_copy(const std::string& id) {
  brintel::graph::StaticGraph g = fixture::graph();
  g.graphid = id;
  g.build_indices();
  reg::GraphHandle handle = std::make_shared<const brintel::graph::StaticGraph>(std::move(g));
  EXPECT_TRUE(reg::register_graph(id, handle));
  return handle;
}

TEST(PreparedGraphFor, KeptWithTheRegisteredGraphOnly) {
  const std::string id = "prepared-kept";
  const reg::GraphHandle first = registered_copy(id);
  const std::size_t before = reg::derived_bytes();
  std::shared_ptr<const res::PreparedGraph> prepared = res::prepared_graph_for(first);
  ASSERT_TRUE(prepared);
  EXPECT_EQ(&prepared->graph(), first.get());
  EXPECT_GT(reg::derived_bytes(), before);

  {
    // Scoped: the cases hold handles too.
    struct Case {
      const char* what;
      res::RegisteredPrepared found;
    };
    const Case cases[] = {
        {"asked again", {first, res::prepared_graph_for(first), nullptr}},
        {"found by id", res::registered_prepared(id)},
        {"found by id with the binding's slot", res::registered_prepared(id, true)},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(c.found.graph, first);
      EXPECT_EQ(c.found.prepared, prepared);
      EXPECT_EQ(c.found.binding, nullptr);  // the binding never filled it here
    }
  }
  EXPECT_EQ(res::registered_prepared("prepared-none").graph, nullptr);

  // Replaced: the entry lets go of the prepared form, which goes with the
  // last holder; the replaced graph is then prepared per call, never stored.
  const std::weak_ptr<const res::PreparedGraph> old = prepared;
  prepared.reset();
  EXPECT_FALSE(old.expired());
  const reg::GraphHandle second = registered_copy(id);
  EXPECT_TRUE(old.expired());
  EXPECT_EQ(reg::derived_bytes(), before);
  const auto once = res::prepared_graph_for(first);
  EXPECT_NE(once, res::prepared_graph_for(first));
  EXPECT_EQ(&once->graph(), first.get());
  const auto current = res::prepared_graph_for(second);
  EXPECT_EQ(&current->graph(), second.get());
  EXPECT_EQ(res::registered_prepared(id).prepared, current);
}

// Threads preparing the graph of an id while it is replaced over and over:
// each gets the prepared form of the very graph it asked with, and the
// entries never hand one graph's form to another.
TEST(PreparedGraphFor, ThreadsMeetReplacementsOfTheirGraph) {
  const std::string id = "prepared-raced";
  (void)registered_copy(id);
  std::atomic<bool> stop{false};
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      while (!stop.load()) {
        const reg::GraphHandle graph = reg::get_graph(id);
        const res::RegisteredPrepared found = res::registered_prepared(id);
        if (&res::prepared_graph_for(graph)->graph() != graph.get()) mismatches.fetch_add(1);
        if (&found.prepared->graph() != found.graph.get()) mismatches.fetch_add(1);
      }
    });
  for (int i = 0; i < 200; ++i) (void)registered_copy(id);
  stop = true;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

// Resolves markers, and nothing else.
class MarkerHandler : public ext::ExtensionTypeHandler {
 public:
  ext::HandlerCapabilities capabilities() const override { return {false, false, true}; }
  std::expected<brintel::type_coercion::CoercionResult, ext::ExtensionError> coerce(
      const brintel::json::Value&, const std::optional<brintel::json::Value>&) const override {
    return std::unexpected(ext::ExtensionError{"not supported"});
  }
  std::expected<std::optional<std::string>, ext::ExtensionError> render_display(const brintel::json::Value&,
                                                                                const std::string&) const override {
    return std::nullopt;
  }
  std::expected<brintel::json::Value, ext::ExtensionError> resolve_markers(const brintel::json::Value& tile_data,
                                                                           const std::string&) const override {
    return tile_data;
  }
  std::string description() const override { return "markers"; }
};

// The label walks' answers are kept in the graph's entry beside its prepared
// form, remade when the handler table changes (a node whose datatype's
// handler resolves markers joins the map), and let go of with the entry.
TEST(GraphAliases, KeptWithTheGraphAndRemadeForANewHandlerTable) {
  const std::string id = "aliases-kept";
  brintel::graph::StaticGraph g = fixture::graph();
  g.graphid = id;
  for (brintel::graph::StaticNode& n : g.nodes)
    if (n.nodeid == "n-part-label") {
      n.datatype = "aliases-kept-markers";
      n.config.insert_or_assign("rdmCollection", brintel::json::Value("coll-markers"));
    }
  g.build_indices();
  ASSERT_TRUE(reg::register_graph_owned(std::move(g)));
  const auto prepared = res::prepared_graph_for(reg::get_graph(id));
  const std::size_t before = reg::derived_bytes();

  std::shared_ptr<const res::GraphAliases> first = res::graph_aliases(prepared);
  EXPECT_EQ(res::graph_aliases(prepared), first);
  EXPECT_GT(reg::derived_bytes(), before);
  EXPECT_FALSE(first->map.contains("part_label"));
  EXPECT_EQ(first->map.at("name_type"), "coll-types");

  reg::register_extension_type_handler("aliases-kept-markers", std::make_shared<MarkerHandler>());
  const std::shared_ptr<const res::GraphAliases> second = res::graph_aliases(prepared);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->map.at("part_label"), "coll-markers");
  EXPECT_EQ(res::graph_aliases(prepared), second);

  const std::weak_ptr<const res::GraphAliases> kept = second;
  first.reset();
  (void)registered_copy(id);
  EXPECT_FALSE(kept.expired());  // the holder's own
  EXPECT_EQ(reg::derived(prepared->graph(), reg::Derived::Labels, prepared.get()), nullptr);
}

}  // namespace
