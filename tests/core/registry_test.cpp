#include "registry/registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "graph/static_graph.hpp"
#include "json/reader.hpp"
#include "util/locked.hpp"

namespace reg = brintel::registry;
namespace json = brintel::json;

namespace {

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// A graph handle that shares ownership of an int; the registry never looks
// inside the graph, so an aliased pointer is enough to follow the handles.
reg::GraphHandle fake_graph(const std::shared_ptr<int>& owner) {
  return reg::GraphHandle(owner, reinterpret_cast<const brintel::graph::StaticGraph*>(owner.get()));
}

TEST(GraphRegistry, ReplacementKeepsEarlierHandles) {
  EXPECT_EQ(reg::get_graph("test-graph-unregistered"), nullptr);

  auto first = std::make_shared<int>(1);
  auto second = std::make_shared<int>(2);
  ASSERT_TRUE(reg::register_graph("test-graph-a", fake_graph(first)));
  reg::GraphHandle held = reg::get_graph("test-graph-a");
  ASSERT_EQ(held.get(), fake_graph(first).get());

  ASSERT_TRUE(reg::register_graph("test-graph-a", fake_graph(second)));
  EXPECT_EQ(reg::get_graph("test-graph-a").get(), fake_graph(second).get());
  EXPECT_EQ(reg::get_graph("TEST-GRAPH-A"), nullptr);
  // The registry released the first graph; our handle still owns it.
  EXPECT_EQ(first.use_count(), 2);
  EXPECT_EQ(held.get(), fake_graph(first).get());

  ASSERT_TRUE(reg::register_graph("", fake_graph(first)));
  EXPECT_EQ(reg::get_graph("").get(), fake_graph(first).get());
}

// The registry lets go of a replaced graph after its lock: while the graph
// is being freed, another thread can read the registry.
TEST(GraphRegistry, DisplacedGraphIsReleasedOutsideTheLock) {
  std::thread reader;
  std::promise<bool> read;
  bool readable_during_release = false;
  // Freeing the first graph asks another thread to read the registry.
  auto release = [&](const brintel::graph::StaticGraph*) {
    reader = std::thread([&] { read.set_value(reg::get_graph("test-graph-release") != nullptr); });
    auto answer = read.get_future();
    readable_during_release = answer.wait_for(std::chrono::seconds(5)) == std::future_status::ready && answer.get();
  };
  int dummy = 0;
  ASSERT_TRUE(reg::register_graph(
      "test-graph-release", reg::GraphHandle(reinterpret_cast<const brintel::graph::StaticGraph*>(&dummy), release)));
  EXPECT_TRUE(reg::register_graph("test-graph-release", fake_graph(std::make_shared<int>(3))));
  reader.join();
  EXPECT_TRUE(readable_during_release);
}

// A replacement lands only over the graph it was made from: once another
// graph (or none) is registered under the id, nothing is stored and the
// registered graph stays; an empty expectation stores only where none is.
TEST(GraphRegistry, ReplacementOnlyOverTheGraphItWasMadeFrom) {
  auto a = std::make_shared<int>(1), b = std::make_shared<int>(2), c = std::make_shared<int>(3);
  struct Case {
    const char* what;
    reg::GraphHandle registered;  // null: none registered under the id
    reg::GraphHandle expected;
    reg::Replaced outcome;
  };
  const Case cases[] = {
      {"the graph read is still registered", fake_graph(a), fake_graph(a), reg::Replaced::Stored},
      {"another graph registered meanwhile", fake_graph(b), fake_graph(a), reg::Replaced::Changed},
      {"none registered under the id", nullptr, fake_graph(a), reg::Replaced::Changed},
      {"none expected and none registered", nullptr, nullptr, reg::Replaced::Stored},
      {"none expected, one registered", fake_graph(b), nullptr, reg::Replaced::Changed},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string id = "test-graph-replace-" + std::to_string(n++);
    if (k.registered) {
      ASSERT_TRUE(reg::register_graph(id, k.registered));
    }
    EXPECT_EQ(reg::replace_graph(id, k.expected, fake_graph(c)), k.outcome);
    const reg::GraphHandle after = k.outcome == reg::Replaced::Stored ? fake_graph(c) : k.registered;
    EXPECT_EQ(reg::get_graph(id).get(), after.get());
  }
}

// A registered graph read from a small export named `name`.
reg::GraphHandle small_graph(const std::string& id, const std::string& name) {
  const std::string root = R"({"nodeid":"r","name":"R","datatype":"semantic","graph_id":")" + id + R"("})";
  auto graph = brintel::graph::StaticGraph::shared_from_json_string(
      R"({"graphid":")" + id + R"(","name":{"en":")" + name + R"("},"nodes":[)" + root + R"(],"root":)" + root + "}");
  EXPECT_TRUE(graph.has_value());
  return graph ? std::move(*graph) : nullptr;
}

std::string pretty(const brintel::graph::StaticGraph& graph) {
  std::string out;
  graph.write_pretty(out);
  return out;
}

// The pretty text is written once, shared by later calls and counted; a
// replacement releases it and uncounts it, and the next call writes the new
// graph's text.
TEST(GraphRegistry, JsonTextKeptUntilTheGraphIsReplaced) {
  const std::string id = "test-graph-json-text";
  EXPECT_EQ(reg::get_graph_json_text(id), nullptr);
  const std::size_t before = reg::graph_json_text_bytes();

  reg::GraphHandle first = small_graph(id, "First");
  ASSERT_TRUE(reg::register_graph(id, first));
  EXPECT_EQ(reg::graph_json_text_bytes(), before);  // nothing written until asked
  auto text = reg::get_graph_json_text(id);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(*text, pretty(*first));
  EXPECT_EQ(reg::get_graph_json_text(id), text);
  EXPECT_EQ(reg::graph_json_text_bytes(), before + text->size());

  const std::weak_ptr<const std::string> kept = text;
  text.reset();
  EXPECT_FALSE(kept.expired());  // the registry holds it
  reg::GraphHandle second = small_graph(id, "Second");
  ASSERT_TRUE(reg::register_graph(id, second));
  EXPECT_TRUE(kept.expired());
  EXPECT_EQ(reg::graph_json_text_bytes(), before);

  text = reg::get_graph_json_text(id);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(*text, pretty(*second));
  EXPECT_NE(*text, pretty(*first));
  EXPECT_EQ(reg::graph_json_text_bytes(), before + text->size());
  // A replacement never asked for its text leaves nothing counted.
  ASSERT_TRUE(reg::register_graph(id, small_graph(id, "Third")));
  EXPECT_EQ(reg::graph_json_text_bytes(), before);
}

// Threads asking at once for a text not yet written all get the one kept.
TEST(GraphRegistry, RacingFirstCallsShareOneText) {
  const std::string id = "test-graph-json-race";
  ASSERT_TRUE(reg::register_graph(id, small_graph(id, "Raced")));
  const std::size_t before = reg::graph_json_text_bytes();
  std::vector<std::future<std::shared_ptr<const std::string>>> answers;
  for (int i = 0; i < 8; ++i)
    answers.push_back(std::async(std::launch::async, [&] { return reg::get_graph_json_text(id); }));
  std::vector<std::shared_ptr<const std::string>> texts;
  for (auto& a : answers) texts.push_back(a.get());
  for (const auto& t : texts) EXPECT_EQ(t, texts.front());
  EXPECT_EQ(reg::graph_json_text_bytes(), before + texts.front()->size());
  ASSERT_TRUE(reg::register_graph(id, small_graph(id, "Raced")));
  EXPECT_EQ(reg::graph_json_text_bytes(), before);
}

// What is derived from a graph lives in the graph's entry: a slot is filled
// once (the first value stored is kept and answered), answered only for the
// graph the entry holds (and, for the binding's slot, only beside the
// prepared form it was made from), counted while kept, and released with the
// entry when the graph is replaced.
TEST(GraphRegistry, DerivedSlotsBelongToTheEntry) {
  using reg::Derived;
  const std::string id = "test-graph-derived";
  reg::GraphHandle first = small_graph(id, "First");
  ASSERT_TRUE(reg::register_graph(id, first));
  const std::size_t before = reg::derived_bytes();
  const reg::DerivedHandle prepared = std::make_shared<int>(1);
  const reg::DerivedHandle other = std::make_shared<int>(2);
  const reg::DerivedHandle binding = std::make_shared<int>(3);

  struct Case {
    const char* what;
    Derived kind;
    reg::DerivedHandle made;
    const void* basis;
    reg::DerivedHandle answered;  // what keep_derived answers
    std::size_t counted;          // the bytes counted after it
  };
  const Case cases[] = {
      {"binding before its prepared form", Derived::Binding, binding, nullptr, binding, 0},
      {"prepared stored", Derived::Prepared, prepared, nullptr, prepared, 10},
      {"prepared stored again: the first is kept", Derived::Prepared, other, nullptr, prepared, 10},
      {"binding on another basis", Derived::Binding, binding, other.get(), binding, 10},
      {"binding on the entry's prepared form", Derived::Binding, binding, prepared.get(), binding, 20},
      {"binding stored again: the first is kept", Derived::Binding, other, prepared.get(), binding, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(reg::keep_derived(*first, c.kind, c.made, 10, c.basis), c.answered);
    EXPECT_EQ(reg::derived_bytes(), before + c.counted);
  }
  EXPECT_EQ(reg::derived(*first, Derived::Prepared), prepared);
  EXPECT_EQ(reg::derived(*first, Derived::Binding, prepared.get()), binding);
  EXPECT_EQ(reg::derived(*first, Derived::Binding, other.get()), nullptr);
  EXPECT_EQ(reg::derived(*first, Derived::Binding), nullptr);
  const reg::FoundGraph found = reg::find_graph(id, reg::derived_bit(Derived::Prepared));
  EXPECT_EQ(found.graph, first);
  constexpr auto kPrepared = static_cast<std::size_t>(Derived::Prepared);
  constexpr auto kBinding = static_cast<std::size_t>(Derived::Binding);
  EXPECT_EQ(found.derived[kPrepared], prepared);
  EXPECT_EQ(found.derived[kBinding], nullptr);  // not asked for
  EXPECT_EQ(reg::find_graph(id, ~0u).derived[kBinding], binding);
  EXPECT_EQ(reg::find_graph("test-graph-derived-none", ~0u).graph, nullptr);

  reg::GraphHandle second = small_graph(id, "Second");
  ASSERT_TRUE(reg::register_graph(id, second));
  EXPECT_EQ(reg::derived_bytes(), before);
  // The replaced graph's slots are not answered, nor stored into the new entry.
  EXPECT_EQ(reg::derived(*first, Derived::Prepared), nullptr);
  const reg::DerivedHandle late = std::make_shared<int>(4);
  EXPECT_EQ(reg::keep_derived(*first, Derived::Prepared, late, 10), late);
  EXPECT_EQ(reg::derived(*second, Derived::Prepared), nullptr);
  EXPECT_EQ(reg::derived_bytes(), before);
}

// The entry lets go of its derived forms when the graph is replaced; a
// holder keeps its own.
TEST(GraphRegistry, ReplacementReleasesDerivedForms) {
  using reg::Derived;
  const std::string id = "test-graph-derived-release";
  reg::GraphHandle first = small_graph(id, "First");
  ASSERT_TRUE(reg::register_graph(id, first));
  std::weak_ptr<const void> dropped, held_weak;
  reg::DerivedHandle held;
  {
    auto prepared = std::make_shared<int>(1);
    auto binding = std::make_shared<int>(2);
    dropped = binding;
    held = prepared;
    held_weak = prepared;
    (void)reg::keep_derived(*first, Derived::Prepared, prepared, 1);
    (void)reg::keep_derived(*first, Derived::Binding, binding, 1, prepared.get());
  }
  EXPECT_FALSE(dropped.expired());
  ASSERT_TRUE(reg::register_graph(id, small_graph(id, "Second")));
  EXPECT_TRUE(dropped.expired());
  EXPECT_FALSE(held_weak.expired());
  held.reset();
  EXPECT_TRUE(held_weak.expired());
}

// Threads filling one slot at once all get the value stored first.
TEST(GraphRegistry, RacingFillsShareOneDerivedForm) {
  const std::string id = "test-graph-derived-race";
  reg::GraphHandle graph = small_graph(id, "Raced");
  ASSERT_TRUE(reg::register_graph(id, graph));
  std::vector<std::future<reg::DerivedHandle>> answers;
  for (int i = 0; i < 8; ++i)
    answers.push_back(std::async(std::launch::async, [&, i] {
      return reg::keep_derived(*graph, reg::Derived::Prepared, std::make_shared<int>(i), 1);
    }));
  std::vector<reg::DerivedHandle> kept;
  for (auto& a : answers) kept.push_back(a.get());
  for (const auto& k : kept) EXPECT_EQ(k, kept.front());
  EXPECT_EQ(reg::derived(*graph, reg::Derived::Prepared), kept.front());
}

TEST(RegisteredWidget, DefaultConfigText) {
  const std::pair<const char*, const char*> cases[] = {
      {"{", "{}"},
      {"", "{}"},
      {"{} x", "{}"},
      {"[1, {\"a\": 2}]", "[1,{\"a\":2}]"},
      {"\"x\"", "\"x\""},
      {"null", "null"},
      {"{\"b\":1,\"a\":[]}", "{\"b\":1,\"a\":[]}"},
  };
  for (const auto& [text, expected] : cases) {
    auto w = reg::RegisteredWidget::new_("10000000-0000-0000-0000-000000000001", "w", "string", text);
    EXPECT_EQ(w.default_config, *json::parse(expected)) << text;
    EXPECT_EQ(w.id, "10000000-0000-0000-0000-000000000001");
    EXPECT_EQ(w.name, "w");
    EXPECT_EQ(w.datatype, "string");
  }
}

TEST(WidgetRegistry, RegisterReplaceAndList) {
  EXPECT_FALSE(reg::get_registered_widget("test-widget-missing"));

  ASSERT_TRUE(reg::register_widget(reg::RegisteredWidget::new_("id-1", "test-widget-x", "string", "{\"a\":1}")));
  ASSERT_TRUE(reg::register_widget(reg::RegisteredWidget::new_("id-2", "test-widget-x", "number", "[]")));
  ASSERT_TRUE(reg::register_widget(reg::RegisteredWidget::new_("id-3", "test-widget-b", "date", "{}")));

  auto got = reg::get_registered_widget("test-widget-x");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, reg::RegisteredWidget::new_("id-2", "test-widget-x", "number", "[]"));
  EXPECT_FALSE(reg::get_registered_widget("Test-Widget-X"));

  auto names = reg::registered_widgets();
  EXPECT_EQ(std::count(names.begin(), names.end(), "test-widget-x"), 1);
  EXPECT_TRUE(contains(names, "test-widget-b"));
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

TEST(WidgetMappingRegistry, MapsWithoutCheckingWidgets) {
  EXPECT_FALSE(reg::get_widget_for_datatype("test-dt-unmapped"));
  ASSERT_TRUE(reg::register_widget_for_datatype("test-dt-1", "no-such-widget"));
  ASSERT_TRUE(reg::register_widget_for_datatype("test-dt-0", "w0"));
  ASSERT_TRUE(reg::register_widget_for_datatype("test-dt-1", "w1"));
  EXPECT_EQ(reg::get_widget_for_datatype("test-dt-1"), "w1");
  EXPECT_FALSE(reg::get_widget_for_datatype("TEST-DT-1"));

  auto pairs = reg::widget_mappings();
  EXPECT_TRUE(std::is_sorted(pairs.begin(), pairs.end()));
  std::map<std::string, std::string> as_map(pairs.begin(), pairs.end());
  EXPECT_EQ(as_map.size(), pairs.size());
  EXPECT_EQ(as_map["test-dt-0"], "w0");
  EXPECT_EQ(as_map["test-dt-1"], "w1");
}

TEST(ListDatatypeRegistry, PresetsAndAdditions) {
  for (const char* name : {"concept-list", "resource-instance-list", "domain-value-list"})
    EXPECT_TRUE(reg::is_list_datatype(name)) << name;
  for (const char* name : {"concept", "Concept-List", "concept-list ", ""})
    EXPECT_FALSE(reg::is_list_datatype(name)) << name;

  const auto before = reg::list_datatypes();
  EXPECT_TRUE(contains(before, "concept-list"));
  EXPECT_TRUE(contains(before, "resource-instance-list"));
  EXPECT_TRUE(contains(before, "domain-value-list"));

  // A set taken before a registration stays as it was.
  const auto taken = reg::list_datatype_set();
  ASSERT_TRUE(taken);
  ASSERT_TRUE(reg::register_list_datatype("test-list-dt"));
  ASSERT_TRUE(reg::register_list_datatype("test-list-dt"));
  EXPECT_TRUE(reg::is_list_datatype("test-list-dt"));
  EXPECT_FALSE(taken->contains("test-list-dt"));
  EXPECT_TRUE(reg::list_datatype_set()->contains("test-list-dt"));
  const auto after = reg::list_datatypes();
  EXPECT_EQ(after.size(), before.size() + 1);
  EXPECT_TRUE(contains(after, "test-list-dt"));
  EXPECT_TRUE(std::is_sorted(after.begin(), after.end()));
}

TEST(ListDatatypeRegistry, SetLookupAgreesBeforeAndAfterRegistrations) {
  // A set of the built-in names alone is answered from the datatypes' table,
  // a grown one from the set itself: both as the set's own lookup answers.
  const auto builtin = reg::list_datatype_set();
  ASSERT_TRUE(reg::register_list_datatype("agree-list-dt"));
  const auto grown = reg::list_datatype_set();
  ASSERT_TRUE(builtin && grown);
  const char* names[] = {"concept-list",
                         "resource-instance-list",
                         "domain-value-list",
                         "agree-list-dt",
                         "concept",
                         "resource-instance",
                         "string",
                         "semantic",
                         "Concept-List",
                         "concept-list ",
                         "concept-lis",
                         "",
                         "geojson-feature-collection"};
  for (const auto* set : {builtin.get(), grown.get()})
    for (const char* name : names)
      EXPECT_EQ(reg::list_set_contains(*set, name), set->contains(std::string_view(name)))
          << name << " in a set of " << set->size();
}

TEST(ListDatatypeRegistry, RacingRegistrationsAllLand) {
  // Each registration publishes a new set built on the one it read; one that
  // finds another published first builds again, so none is lost.
  constexpr int kThreads = 4, kEach = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i)
        EXPECT_TRUE(reg::register_list_datatype("race-list-" + std::to_string(t) + "-" + std::to_string(i)));
    });
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kEach; ++i)
      EXPECT_TRUE(reg::is_list_datatype("race-list-" + std::to_string(t) + "-" + std::to_string(i)));
}

TEST(LockedTable, WriterFailurePoisons) {
  brintel::util::Locked<std::map<std::string, std::string>> table;
  auto lookup = [&](const std::string& key) {
    return table.read(
        [&](const auto& m) -> std::optional<std::string> {
          auto it = m.find(key);
          if (it == m.end()) return std::nullopt;
          return it->second;
        },
        std::optional<std::string>());
  };
  auto size = [&] { return table.read([](const auto& m) { return m.size(); }, std::size_t{0}); };

  EXPECT_TRUE(table.write([](auto& m) { m["a"] = "1"; }));
  EXPECT_EQ(lookup("a"), "1");
  EXPECT_FALSE(table.poisoned());

  // The failing write and every later one answer false: never reported as stored.
  EXPECT_FALSE(table.write([](auto& m) {
    m["b"] = "2";
    throw std::runtime_error("writer failed");
  }));
  EXPECT_TRUE(table.poisoned());
  EXPECT_FALSE(lookup("a"));
  EXPECT_EQ(size(), 0u);

  bool ran = false;
  EXPECT_FALSE(table.write([&](auto& m) {
    ran = true;
    m["c"] = "3";
  }));
  EXPECT_FALSE(ran);
  EXPECT_TRUE(table.poisoned());
  EXPECT_FALSE(lookup("c"));
}

}  // namespace
