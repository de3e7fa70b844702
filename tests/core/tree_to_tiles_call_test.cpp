// The single-tree call: which route reads the tree, when the labels' cache
// is asked for, and which failure comes first when several steps would fail.

#include "resources/conversion/tree_to_tiles_call.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "rdm/rdm_cache.hpp"
#include "registry/registry.hpp"
#include "resource_fixture.hpp"

namespace json = brintel::json;
namespace res = brintel::resources;
using brintel::rdm_cache::RdmCache;

namespace {

const std::string kStone = "c0c0c0c0-3333-4333-8333-333333333333";

// The fixture graph's concept node's collection, with one label.
const RdmCache& types_cache() {
  // Built once and kept for the whole run, since the fake sources hold a bare pointer to it. The
  // lambda returns a value, so it can use EXPECT_TRUE but not ASSERT_TRUE.
  static const RdmCache cache = [] {
    RdmCache c;
    EXPECT_TRUE(c.add_collection_from_json("coll-types", R"([{"id":")" + kStone + R"(","prefLabel":{"en":"Stone"}}])"));
    return c;
  }();
  return cache;
}

// The static makes the registration happen on the first call only, so each test can call this
// first and still run alone or in any order.
void register_fixture_graph() {
  static const bool registered = brintel::registry::register_graph_owned(fixture::graph());
  ASSERT_TRUE(registered);
}

// A cache source as a fixture: gives `cache`, or (not `found`) fails as a
// wrong argument does; logs what is asked of it.
class FakeCaches final : public res::TreeCacheSource {
 public:
  FakeCaches(const RdmCache* cache, bool found) : cache_(cache), found_(found) {}
  // Three answers are possible: nullopt when the lookup fails, a null pointer when it succeeds
  // without a cache, and otherwise the cache.
  std::optional<const RdmCache*> peek() override {
    log += "peek;";
    if (!found_) return std::nullopt;
    return cache_;
  }
  // The pointer is written even when the result is false, so the result alone tells whether the
  // lookup succeeded.
  bool find(const RdmCache*& cache) override {
    log += "find;";
    cache = cache_;
    return found_;
  }
  // No expected log contains this entry, so a call to it fails any case that compares the log.
  std::shared_ptr<const RdmCache> markers() override {
    log += "markers;";
    return nullptr;
  }
  // One string holds which questions were asked, how often and in what order, so a single
  // comparison checks all three.
  std::string log;

 private:
  const RdmCache* cache_;
  bool found_;
};

// How a call ended: its route (and for an array of trees, "resources"), or
// its failure.
std::string outcome(const std::expected<res::TreeCallResult, res::TreeCallFailure>& r) {
  if (!r) {
    switch (r.error().kind) {
      case res::TreeCallFailure::Kind::GraphNotRegistered:
        return "graph not registered: " + r.error().message;
      case res::TreeCallFailure::Kind::CacheNotFound:
        return "cache not found";
      case res::TreeCallFailure::Kind::Value:
        return "error: " + r.error().message;
    }
  }
  std::string route = r->route == res::TreeRoute::Tokens ? "tokens" : "parsed";
  if (std::holds_alternative<res::BusinessDataWrapper>(r->tiles)) {
    const auto& resources = std::get<res::BusinessDataWrapper>(r->tiles).business_data.resources;
    // A wrapper with exactly one resource reads like a single tree's result; the two-tree array
    // gives "parsed, resources".
    if (resources.size() != 1) route += ", resources";
  }
  return route;
}

// The tile data of a one-tree result, as compact JSON texts in tile order.
std::vector<std::string> tile_data(res::TreeCallResult& r) {
  // Either alternative gives up its resource by move, so r must not be read for its tiles
  // afterwards; that is why the parameter is not const. For a wrapper, at(0) throws when there are
  // no resources.
  res::StaticResource resource =
      std::holds_alternative<res::ConvertedResource>(r.tiles)
          ? std::get<res::ConvertedResource>(r.tiles).take_static_resource()
          : std::move(std::get<res::BusinessDataWrapper>(r.tiles).business_data.resources.at(0));
  std::vector<std::string> out;
  // A resource without tiles gives an empty list.
  if (resource.tiles)
    for (const auto& t : *resource.tiles) out.push_back(json::to_string(json::Value(t.data)));
  return out;
}

// expected is compared with the text of outcome, asked with the log of the fake source.
struct RouteCase {
  const char* name;
  std::string tree;
  bool from_camel;
  bool strict;
  bool with_cache;
  const char* expected;
  const char* asked;
};

TEST(TreeToTilesCall, RouteChoice) {
  register_fixture_graph();
  // Left open on purpose: each case that uses it appends a quoted label and the two closing
  // braces.
  const std::string name = R"({"name":{"name_text":{"en":"Ann"},"name_type":)";
  // With from_camel false the log is a single peek, even where the parsed walk takes over from the
  // tokens, so the cache is not asked for twice. The camel-case tree goes straight to find.
  const RouteCase cases[] = {
      {"plain tree", R"({"name":{"name_text":{"en":"Ann"}}})", false, true, false, "tokens", "peek;"},
      {"label the tokens resolve", name + R"("Stone"}})", false, true, true, "tokens", "peek;"},
      {"label not found, lenient", name + R"("Glass"}})", false, false, true, "tokens", "peek;"},
      {"label not found, strict: the parsed walk reports it", name + R"("Glass"}})", false, true, true,
       "error: Failed to resolve labels:\n  Label 'Glass' not found in collection 'coll-types' for field "
       "'name_type'",
       "peek;"},
      {"a \"_value\" member under a resolving node", R"({"name":{"_value":{"name_type":"Stone"}}})", false, false, true,
       "parsed", "peek;"},
      {"camel-case keys", R"({"name":{"nameText":{"en":"Ann"}}})", true, true, true, "parsed", "find;"},
      {"an array of trees",
       R"([{"resourceinstanceid":"a","name":{"name_text":{"en":"Ann"}}},{"resourceinstanceid":"b"}])", false, false,
       false, "parsed, resources", "peek;"},
  };
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a cache the source still counts as found, so peek gives a null pointer and not
    // nullopt.
    FakeCaches caches(c.with_cache ? &types_cache() : nullptr, true);
    res::TreeCall call{c.tree, "res-1", fixture::kGraphId, c.from_camel, c.strict, std::nullopt, std::nullopt};
    EXPECT_EQ(outcome(res::tree_to_tiles_call(call, caches)), c.expected);
    EXPECT_EQ(caches.log, c.asked);
  }
}

// Both routes resolve the label against the cache the source gives.
TEST(TreeToTilesCall, LabelsResolvedOnEitherRoute) {
  register_fixture_graph();
  const std::string ann = R"({"name":{"name_text":{"en":"Ann"},"name_type":"Stone"}})";
  const std::string camel = R"({"name":{"nameText":{"en":"Ann"},"nameType":"Stone"}})";
  // The same tree in two key styles: by the route cases above, the first is read from tokens and
  // the camel-case one is parsed. Strict is on, so a label that did not resolve would end the call
  // with an error.
  for (const auto& [tree, from_camel] : {std::pair{ann, false}, std::pair{camel, true}}) {
    FakeCaches caches(&types_cache(), true);
    res::TreeCall call{tree, "res-1", fixture::kGraphId, from_camel, true, std::nullopt, std::nullopt};
    auto r = res::tree_to_tiles_call(call, caches);
    ASSERT_TRUE(r) << r.error().message;
    // Both fields land in one tile, keyed by node id and not by alias, and the label Stone has
    // become the id it has in the collection.
    EXPECT_EQ(tile_data(*r),
              std::vector<std::string>{R"({"n-name-text":{"en":"Ann"},"n-name-type":")" + kStone + R"("})"});
  }
}

// Without scopes the call gets none at all, which differs from the empty list "[]".
struct OrderCase {
  const char* name;
  std::string tree;
  std::optional<std::string> scopes;
  std::string graph_id;
  bool cache_found;
  const char* expected;
  const char* asked;
};

// The steps' failures in the order they are reported: the tree's text, the
// scopes' text, the graph, the labels' cache, then the conversion.
TEST(TreeToTilesCall, FailureOrder) {
  register_fixture_graph();
  const std::string good = R"({"name":{"name_text":{"en":"Ann"}}})";
  // Valid JSON, so it passes the parsing step and can fail only in the conversion, on a field the
  // graph does not have.
  const std::string unknown = R"({"nope":1})";
  const std::string graph = fixture::kGraphId;
  const OrderCase cases[] = {
      {"every step would fail", "{", "[", "no-graph", false,
       "error: Failed to parse tree: EOF while parsing an object at line 1 column 1", ""},
      {"a bad tree with a wrong cache", "{", std::nullopt, graph, false,
       "error: Failed to parse tree: EOF while parsing an object at line 1 column 1", "peek;"},
      {"the scopes, then", good, "[", "no-graph", false,
       "error: Failed to parse scopes: EOF while parsing a list at line 1 column 1", ""},
      {"the graph, then", good, "[]", "no-graph", false, "graph not registered: no-graph", ""},
      {"the cache, then", unknown, "[]", graph, false, "cache not found", "peek;find;"},
      {"the conversion last", unknown, "[]", graph, true, "error: Unknown field 'nope' not found in graph aliases",
       "peek;"},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCaches caches(&types_cache(), c.cache_found);
    // The view points into the row's own string, which outlives the call; it stays unset when the
    // row gives no scopes.
    std::optional<std::string_view> scopes;
    if (c.scopes) scopes = *c.scopes;
    res::TreeCall call{c.tree, "res-1", c.graph_id, false, true, std::nullopt, scopes};
    EXPECT_EQ(outcome(res::tree_to_tiles_call(call, caches)), c.expected);
    EXPECT_EQ(caches.log, c.asked);
  }
}

}  // namespace
