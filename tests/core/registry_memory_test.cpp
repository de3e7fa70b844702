// Registry writes, the graph's alias handles made on first use, and
// collections added to a reference-data cache, when memory runs out. This file replaces the global
// operator new (and its matching deletes) of the test program with one that
// can be told to fail the Nth allocation of the calling thread; it is off
// unless a test arms it. It also counts the bytes each thread asks for
// (allocation_count.hpp).
#include <gtest/gtest.h>

#include <cstdlib>
#include <expected>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "allocation_count.hpp"
#include "graph/static_graph.hpp"
#include "rdm/rdm_cache.hpp"
#include "registry/registry.hpp"
#include "type_coercion/config.hpp"

namespace {
// Allocations of this thread left before the one that fails; 0: none fails.
thread_local long t_allocations_before_failure = 0;
thread_local std::size_t t_bytes_allocated = 0;

// Out of line, so that the compiler does not pair a new inlined at a call site
// with this free.
[[gnu::noinline]] void release(void* p) noexcept { std::free(p); }
}  // namespace

std::size_t brintel::testing::bytes_allocated_on_this_thread() { return t_bytes_allocated; }

void* operator new(std::size_t size) {
  if (t_allocations_before_failure > 0 && --t_allocations_before_failure == 0) throw std::bad_alloc();
  t_bytes_allocated += size;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace reg = brintel::registry;
namespace ext = brintel::extension_type_registry;
namespace json = brintel::json;
namespace config = brintel::type_coercion::config;

namespace {

class TextHandler : public ext::ExtensionTypeHandler {
 public:
  explicit TextHandler(std::string text) : text_(std::move(text)) {}
  ext::HandlerCapabilities capabilities() const override { return {false, true, false}; }
  std::expected<brintel::type_coercion::CoercionResult, ext::ExtensionError> coerce(
      const json::Value&, const std::optional<json::Value>&) const override {
    return std::unexpected(ext::ExtensionError{"unsupported"});
  }
  std::expected<std::optional<std::string>, ext::ExtensionError> render_display(const json::Value&,
                                                                                const std::string&) const override {
    return text_;
  }
  std::expected<json::Value, ext::ExtensionError> resolve_markers(const json::Value&,
                                                                  const std::string&) const override {
    return std::unexpected(ext::ExtensionError{"unsupported"});
  }
  std::string description() const override { return "text"; }

 private:
  std::string text_;
};

reg::GraphHandle fake_graph(const std::shared_ptr<int>& owner) {
  return reg::GraphHandle(owner, reinterpret_cast<const brintel::graph::StaticGraph*>(owner.get()));
}

// Keys longer than any short-string buffer, so that copying one allocates.
std::string long_key(const char* name) { return std::string(48, '-') + name; }

std::string display(const std::string& datatype) {
  auto r = reg::render_extension_display(datatype, json::Value(1), "en");
  return r && *r ? **r : std::string("none");
}

struct Attempts {
  bool succeeded = false;  // the attempt that got through answered true
  int failures = 0;        // attempts that ended in std::bad_alloc
};

// Runs `attempt` with its first allocation made to fail, then its second, and
// so on, until an attempt makes no more allocations than are let through;
// `after_failure(n)` runs after each attempt that threw std::bad_alloc.
Attempts fail_allocations_in_turn(const std::function<bool()>& attempt,
                                  const std::function<void(long)>& after_failure) {
  Attempts tried;
  for (long n = 1; n < 100; ++n) {
    bool threw = false;
    bool answer = false;
    t_allocations_before_failure = n;
    try {
      answer = attempt();
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    t_allocations_before_failure = 0;
    if (!threw) {
      tried.succeeded = answer;
      break;
    }
    ++tried.failures;
    after_failure(n);
  }
  return tried;
}

struct WriteCase {
  const char* table;
  // Stores the entry that must survive, before any allocation is made to fail.
  std::function<bool()> store_kept;
  // The write under test; may throw std::bad_alloc.
  std::function<bool()> write;
  // Whether the entry stored first still reads back, and whether the new one does.
  std::function<bool()> kept_readable;
  std::function<bool()> new_readable;
};

TEST(RegistryWrites, AllocationFailureLeavesEachTableAsItWas) {
  auto kept_graph = std::make_shared<int>(1);
  auto new_graph = std::make_shared<int>(2);
  const reg::RegisteredWidget kept_widget{"id-kept", long_key("oom-widget-kept"), "string", json::Value(1)};
  const reg::RegisteredWidget new_widget{"id-new", long_key("oom-widget-new"), "string", json::Value("config")};
  const WriteCase cases[] = {
      {"graphs", [&] { return reg::register_graph(long_key("oom-graph-kept"), fake_graph(kept_graph)); },
       [&] { return reg::register_graph(long_key("oom-graph-new"), fake_graph(new_graph)); },
       [&] { return reg::get_graph(long_key("oom-graph-kept")).get() == fake_graph(kept_graph).get(); },
       [&] { return reg::get_graph(long_key("oom-graph-new")).get() == fake_graph(new_graph).get(); }},
      {"widgets", [&] { return reg::register_widget(kept_widget); }, [&] { return reg::register_widget(new_widget); },
       [&] { return reg::get_registered_widget(kept_widget.name) == kept_widget; },
       [&] { return reg::get_registered_widget(new_widget.name) == new_widget; }},
      {"widget mappings",
       [&] { return reg::register_widget_for_datatype(long_key("oom-dt-kept"), long_key("w-kept")); },
       [&] { return reg::register_widget_for_datatype(long_key("oom-dt-new"), long_key("w-new")); },
       [&] { return reg::get_widget_for_datatype(long_key("oom-dt-kept")) == long_key("w-kept"); },
       [&] { return reg::get_widget_for_datatype(long_key("oom-dt-new")) == long_key("w-new"); }},
      {"list datatypes", [&] { return reg::register_list_datatype(long_key("oom-list-kept")); },
       [&] { return reg::register_list_datatype(long_key("oom-list-new")); },
       [&] { return reg::is_list_datatype(long_key("oom-list-kept")); },
       [&] { return reg::is_list_datatype(long_key("oom-list-new")); }},
      {"extension handlers",
       [&] {
         reg::register_extension_type_handler(long_key("oom-ext"), std::make_shared<TextHandler>("kept"));
         return true;
       },
       [&] {
         reg::register_extension_type_handler(long_key("oom-ext"), std::make_shared<TextHandler>("new"));
         return true;
       },
       [&] { return display(long_key("oom-ext")) == "kept"; }, [&] { return display(long_key("oom-ext")) == "new"; }},
      {"current language", [&] { return config::set_current_language(long_key("kept")); },
       [&] { return config::set_current_language(long_key("new")); },
       [&] { return config::get_current_language() == long_key("kept"); },
       [&] { return config::get_current_language() == long_key("new"); }},
  };
  for (const WriteCase& c : cases) {
    ASSERT_TRUE(c.store_kept()) << c.table;
    const Attempts tried = fail_allocations_in_turn(c.write, [&](long n) {
      EXPECT_TRUE(c.kept_readable()) << c.table << ", allocation " << n;
      EXPECT_FALSE(c.new_readable()) << c.table << ", allocation " << n;
    });
    EXPECT_TRUE(tried.succeeded) << c.table << ": a write answered that the table is poisoned";
    EXPECT_GT(tried.failures, 0) << c.table << ": no allocation was made to fail";
    EXPECT_TRUE(c.new_readable()) << c.table;
  }
  ASSERT_TRUE(config::set_current_language("en"));
}

TEST(GraphIndices, AliasHandlesLeftUnmadeByAnAllocationFailureAreMadeByALaterCall) {
  namespace graph = brintel::graph;
  graph::StaticGraph g;
  for (const char* id : {"n1", "n2", "n3"}) {
    graph::StaticNode n;
    n.nodeid = long_key(id);
    n.alias = long_key(id[1] == '3' ? "solo" : "dup");
    n.config.insert_or_assign(long_key("key"), json::Value(long_key(id)));
    g.nodes.push_back(std::move(n));
  }
  g.build_indices();
  const Attempts tried = fail_allocations_in_turn(
      [&] { return g.nodes_by_alias_arc() != nullptr; },
      [&](long n) { EXPECT_EQ(g.get_node_by_alias(long_key("dup")), &g.nodes[1]) << "allocation " << n; });
  EXPECT_TRUE(tried.succeeded);
  EXPECT_GT(tried.failures, 0) << "no allocation was made to fail";
  const graph::TextMap<graph::NodeHandle>* arc = g.nodes_by_alias_arc();
  ASSERT_TRUE(arc);
  EXPECT_EQ(arc->size(), 2u);
  EXPECT_EQ(*arc->at(long_key("dup")), g.nodes[1]);
  EXPECT_EQ(*arc->at(long_key("solo")), g.nodes[2]);
}

// Each collection of the cache in order: its id and name.
std::vector<std::string> cache_contents(const brintel::rdm_cache::RdmCache& cache) {
  std::vector<std::string> out;
  for (const auto& [id, c] : cache.collections) out.push_back(id + "=" + c.name.value_or("-"));
  return out;
}

TEST(RdmCacheAdd, AllocationFailureLeavesTheCacheAsItWas) {
  using brintel::rdm_cache::RdmCollection;
  brintel::rdm_cache::RdmCache cache;
  for (const char* id : {"a", "b", "e"}) cache.add_collection(RdmCollection::with_name(long_key(id), long_key("old")));
  const std::vector<std::string> before = cache_contents(cache);
  // A replacement, new ids, an id given twice, and a replacement after it.
  const std::vector<std::pair<const char*, const char*>> added = {
      {"b", "b2"}, {"c", "c1"}, {"d", "d1"}, {"c", "c2"}, {"a", "a2"}};
  std::vector<std::string> answer;
  const Attempts adds = fail_allocations_in_turn(
      [&] {
        // The collections to add are made before the armed failure counts.
        const long armed = t_allocations_before_failure;
        t_allocations_before_failure = 0;
        std::vector<RdmCollection> collections;
        for (const auto& [id, name] : added)
          collections.push_back(RdmCollection::with_name(long_key(id), long_key(name)));
        t_allocations_before_failure = armed;
        answer = cache.add_collections(collections);
        return true;
      },
      [&](long n) { EXPECT_EQ(cache_contents(cache), before) << "allocation " << n; });
  EXPECT_TRUE(adds.succeeded);
  EXPECT_GT(adds.failures, 0) << "no allocation was made to fail";
  EXPECT_EQ(answer,
            (std::vector<std::string>{long_key("b"), long_key("c"), long_key("d"), long_key("c"), long_key("a")}));
  EXPECT_EQ(cache_contents(cache),
            (std::vector<std::string>{long_key("a") + "=" + long_key("a2"), long_key("b") + "=" + long_key("b2"),
                                      long_key("e") + "=" + long_key("old"), long_key("c") + "=" + long_key("c2"),
                                      long_key("d") + "=" + long_key("d1")}));
}

}  // namespace
