// The extension pass over converted tiles, with fake handlers: which values
// reach which handler and in what order, what is written back, and what a
// failure does with and without `strict`.

#include "registry/extension_pass.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "rdm/rdm_cache.hpp"
#include "registry/extension_type_registry.hpp"
#include "resource_fixture.hpp"

namespace ext = brintel::extension_type_registry;
namespace json = brintel::json;
using brintel::graph::StaticGraph;
using brintel::graph::StaticTile;

namespace {

// Every handler call, as "<datatype>:<step>:<value>|<second text>", in order.
struct CallLog {
  std::mutex mutex;
  std::vector<std::string> calls;
  void add(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
};

// The operations the pass never calls: no display text, markers left as they are.
class NoDisplayHandler : public ext::ExtensionTypeHandler {
 public:
  std::expected<std::optional<std::string>, ext::ExtensionError> render_display(const json::Value&,
                                                                                const std::string&) const override {
    return std::nullopt;
  }
  std::expected<json::Value, ext::ExtensionError> resolve_markers(const json::Value& v,
                                                                  const std::string&) const override {
    return v;
  }
  std::string description() const override { return "fake"; }
};

// Coerces a value to the text "<name>(<value>)" and refuses the text "bad".
// With markers, resolves by the coerced text: "fail" gives an error only,
// "both" a resolved value and an error, "unreadable" a resolved value that
// does not read, "same" nothing; anything else is wrapped in "m(...)".
class FakeHandler : public NoDisplayHandler {
 public:
  FakeHandler(std::string name, bool markers, CallLog& log) : name_(std::move(name)), markers_(markers), log_(log) {}

  ext::HandlerCapabilities capabilities() const override { return {true, false, markers_}; }
  std::expected<brintel::type_coercion::CoercionResult, ext::ExtensionError> coerce(
      const json::Value&, const std::optional<json::Value>&) const override {
    return std::unexpected(ext::ExtensionError{"not used"});
  }

  std::expected<json::Value, ext::ExtensionError> coerce_tile_data(const json::Value& value,
                                                                   std::string_view config_json) const override {
    const std::string text = json::to_string(value);
    log_.add(name_ + ":coerce:" + text + "|" + std::string(config_json));
    if (text == "\"bad\"") return std::unexpected(ext::ExtensionError{"refused " + text});
    return json::Value(name_ + "(" + text + ")");
  }
  ext::MarkerResolution resolve_node_markers(const json::Value& tile_data, std::string_view config_json,
                                             const brintel::rdm_cache::RdmCache&) const override {
    const std::string text = json::to_string(tile_data);
    log_.add(name_ + ":markers:" + text + "|" + std::string(config_json));
    ext::MarkerResolution r;
    auto has = [&](const char* word) { return text.find(word) != std::string::npos; };
    if (has("fail") || has("both")) r.error = ext::ExtensionError{"no marker"};
    if (has("both")) r.resolved = json::Value("resolved-both");
    if (has("unreadable")) r.resolved = std::unexpected(ext::ExtensionError{"Failed to parse resolved: x"});
    if (!has("fail") && !has("both") && !has("unreadable") && !has("same")) r.resolved = json::Value("m(" + text + ")");
    return r;
  }

 private:
  std::string name_;
  bool markers_;
  CallLog& log_;
};

// Nodes "n-up" (alias "up", datatype "ext-up", configured), "n-mark" (alias
// "mark", "ext-mark", resolves markers), "n-plain" ("string", no handler) and
// "n-noalias" ("ext-up", no alias).
StaticGraph graph() {
  StaticGraph g;
  g.nodes.push_back(fixture::node("n-up", "up", "Up", "ext-up", "ng"));
  g.nodes.back().config = json::CompactValue(*json::parse(R"({"k":1})"));
  g.nodes.push_back(fixture::node("n-mark", "mark", "Mark", "ext-mark", "ng"));
  g.nodes.push_back(fixture::node("n-plain", "plain", "Plain", "string", "ng"));
  g.nodes.push_back(fixture::node("n-noalias", "", "No alias", "ext-up", "ng"));
  g.nodes.back().alias.reset();
  return g;
}

ext::ExtensionTypes table(CallLog& log) {
  auto t = std::make_shared<ext::ExtensionTypeRegistry>();
  t->register_("ext-up", std::make_shared<FakeHandler>("up", false, log));
  t->register_("ext-mark", std::make_shared<FakeHandler>("mark", true, log));
  return t;
}

std::optional<std::vector<StaticTile>> tiles(std::initializer_list<const char*> data) {
  std::vector<StaticTile> out;
  for (const char* text : data) {
    StaticTile t = StaticTile::new_empty("ng");
    t.data = std::move(*json::parse(text)->as_object());
    out.push_back(std::move(t));
  }
  return out;
}

std::vector<std::string> data_of(const std::optional<std::vector<StaticTile>>& tiles) {
  std::vector<std::string> out;
  for (const StaticTile& t : *tiles) out.push_back(json::to_string(json::Value(t.data)));
  return out;
}

TEST(ExtensionPass, HandsHandledValuesToTheirHandlersInKeyOrder) {
  CallLog log;
  const ext::ExtensionPass pass(table(log), graph());
  auto t = tiles({R"({"n-up":"a","n-plain":"p","n-other":1,"n-noalias":[2]})", R"({"n-plain":"only"})"});
  EXPECT_EQ(pass.apply(t, nullptr, true, 0), std::nullopt);
  EXPECT_EQ(data_of(t),
            (std::vector<std::string>{R"j({"n-noalias":"up([2])","n-other":1,"n-plain":"p","n-up":"up(\"a\")"})j",
                                      R"({"n-plain":"only"})"}));
  // Without a cache no marker resolver is called.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"up:coerce:[2]|null", R"(up:coerce:"a"|{"k":1})"}));

  std::optional<std::vector<StaticTile>> none;
  EXPECT_EQ(pass.apply(none, nullptr, true, 0), std::nullopt);
  EXPECT_FALSE(none);
}

TEST(ExtensionPass, MarkerResolution) {
  struct Case {
    const char* value;
    const char* lenient;                // the tile's data after a pass that is not strict
    std::optional<std::string> strict;  // the strict pass's message
  };
  const Case cases[] = {
      {R"("x")", R"j({"n-mark":"m(\"mark(\\\"x\\\")\")"})j", std::nullopt},
      {R"("same")", R"j({"n-mark":"mark(\"same\")"})j", std::nullopt},
      // A resolved value counts before an error text.
      {R"("both")", R"({"n-mark":"resolved-both"})", std::nullopt},
      {R"("fail")", "{}", "Tree 4, Node n-mark: Marker resolution failed for 'mark' (ext-mark): no marker"},
      {R"("unreadable")", "{}",
       "Tree 4, Node n-mark: Marker resolution failed for 'mark' (ext-mark): Failed to parse resolved: x"},
      // A refused coercion never reaches the resolver.
      {R"("bad")", "{}", "Tree 4, Node n-mark: Extension coercion failed for 'mark' (ext-mark): refused \"bad\""},
  };
  const brintel::rdm_cache::RdmCache cache;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    CallLog log;
    const ext::ExtensionPass pass(table(log), graph());
    const std::string data = std::string(R"({"n-mark":)") + c.value + "}";
    auto lenient = tiles({data.c_str()});
    EXPECT_EQ(pass.apply(lenient, &cache, false, 4), std::nullopt);
    EXPECT_EQ(data_of(lenient)[0], c.lenient);
    auto strict = tiles({data.c_str()});
    EXPECT_EQ(pass.apply(strict, &cache, true, 4), c.strict);
    const std::size_t calls = std::string(c.value) == R"("bad")" ? 1 : 2;
    EXPECT_EQ(log.calls.size(), 2 * calls);
  }
}

TEST(ExtensionPass, FailuresDropTheValueOrEndAStrictPass) {
  CallLog log;
  const ext::ExtensionPass pass(table(log), graph());
  auto lenient = tiles({R"({"n-noalias":"bad","n-up":"ok"})", R"({"n-up":"bad","n-plain":"p"})"});
  EXPECT_EQ(pass.apply(lenient, nullptr, false, 0), std::nullopt);
  EXPECT_EQ(data_of(lenient), (std::vector<std::string>{R"j({"n-up":"up(\"ok\")"})j", R"({"n-plain":"p"})"}));

  log.calls.clear();
  auto strict = tiles({R"({"n-up":"ok"})", R"({"n-noalias":"bad","n-up":"later"})", R"({"n-up":"never"})"});
  // A node without an alias is named by its id; the first failure ends the pass.
  EXPECT_EQ(pass.apply(strict, nullptr, true, 7),
            "Tree 7, Node n-noalias: Extension coercion failed for 'n-noalias' (ext-up): refused \"bad\"");
  EXPECT_EQ(log.calls, (std::vector<std::string>{R"(up:coerce:"ok"|{"k":1})", R"(up:coerce:"bad"|null)"}));
}

TEST(ExtensionPass, KeepsTheTableItWasMadeWith) {
  CallLog log;
  auto types = std::make_shared<ext::ExtensionTypeRegistry>(*table(log));
  const ext::ExtensionPass pass(types, graph());
  // A table made later (as a registration publishes one) changes nothing for it.
  types = std::make_shared<ext::ExtensionTypeRegistry>();
  auto t = tiles({R"({"n-up":"a"})"});
  EXPECT_EQ(pass.apply(t, nullptr, true, 0), std::nullopt);
  EXPECT_EQ(data_of(t)[0], R"j({"n-up":"up(\"a\")"})j");

  // With no handler for any of the graph's datatypes, nothing is called.
  const ext::ExtensionPass idle(std::make_shared<ext::ExtensionTypeRegistry>(), graph());
  auto same = tiles({R"({"n-up":"bad"})"});
  EXPECT_EQ(idle.apply(same, nullptr, true, 0), std::nullopt);
  EXPECT_EQ(data_of(same)[0], R"({"n-up":"bad"})");
}

TEST(ExtensionPass, LaterNodeOfAnIdReplacesAnEarlierOne) {
  CallLog log;
  StaticGraph g = graph();
  g.nodes.push_back(fixture::node("n-up", "again", "Again", "string", "ng"));
  g.nodes.push_back(fixture::node("n-plain", "now", "Now", "ext-up", "ng"));
  const ext::ExtensionPass pass(table(log), g);
  auto t = tiles({R"({"n-up":"bad","n-plain":"bad"})"});
  EXPECT_EQ(pass.apply(t, nullptr, true, 1),
            "Tree 1, Node n-plain: Extension coercion failed for 'now' (ext-up): refused \"bad\"");
}

// A handler that implements only the interface's first operations: the pass
// takes the tile data of its coerce(), with the configuration read back.
class CoerceOnly : public NoDisplayHandler {
 public:
  ext::HandlerCapabilities capabilities() const override { return {true, false, true}; }
  std::expected<brintel::type_coercion::CoercionResult, ext::ExtensionError> coerce(
      const json::Value& value, const std::optional<json::Value>& config) const override {
    if (value.is_null()) return std::unexpected(ext::ExtensionError{"empty"});
    if (value == json::Value("refuse")) return brintel::type_coercion::CoercionResult::error_("refused");
    return brintel::type_coercion::CoercionResult::success(
        json::Value(json::to_string(value) + "+" + (config ? json::to_string(*config) : "none")), json::Value());
  }
};

TEST(ExtensionPass, HandlerWithTheFirstOperationsOnly) {
  auto types = std::make_shared<ext::ExtensionTypeRegistry>();
  types->register_("ext-up", std::make_shared<CoerceOnly>());
  const ext::ExtensionPass pass(types, graph());
  const brintel::rdm_cache::RdmCache cache;
  auto t = tiles({R"({"n-up":1,"n-noalias":2})"});
  EXPECT_EQ(pass.apply(t, &cache, true, 0), std::nullopt);
  EXPECT_EQ(data_of(t)[0], R"({"n-noalias":"2+none","n-up":"1+{\"k\":1}"})");
  for (const char* bad : {R"({"n-up":null})", R"({"n-up":"refuse"})"}) {
    auto failing = tiles({bad});
    EXPECT_NE(pass.apply(failing, &cache, true, 0), std::nullopt) << bad;
  }
}

}  // namespace
