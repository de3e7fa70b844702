// Descriptor computation: configuration problems, placeholder values from
// tiles and from the related-resource cache, and the warnings.
#include "resources/descriptors/descriptor_computation.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph/indexed_graph.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

namespace json = brintel::json;
using namespace brintel::resources;
using brintel::graph::StaticFunctionsXGraphs;
using brintel::graph::StaticGraph;
using brintel::graph::StaticNode;

namespace {

// A failed parse is recorded by EXPECT_TRUE without stopping the test, and the caller goes on with
// a default Value, so one bad text shows up beside the other results.
json::Value parse(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// Every node lands in nodegroup "ng", the default nodegroup of type(), so a template can name each
// of these nodes unless a case passes another nodegroup.
StaticNode node(std::string id, std::string name, std::string datatype) {
  StaticNode n;
  n.nodeid = std::move(id);
  n.name = std::move(name);
  n.datatype = std::move(datatype);
  n.nodegroup_id = "ng";
  return n;
}

// Name, Date, Ref and Count in nodegroup "ng"; the config given as JSON text
// (empty: no function bindings at all).
StaticGraph graph(const std::string& config, const std::string& function_id = "60000000-0000-0000-0000-000000000001") {
  // With an empty config the bindings stay unset, which leads to the "no functions_x_graphs array"
  // warning. The default function id is the one quoted in the "No descriptor function found"
  // warning, so a binding made with it is recognised, while "x-function" is passed over and listed
  // as available.
  StaticGraph g;
  g.graphid = "g";
  g.nodes = {node("n-name", "Name", "string"), node("n-date", "Date", "date"),
             node("n-ref", "Ref", "resource-instance"), node("n-count", "Count", "number"),
             node("n-flag", "Flag", "boolean")};
  if (!config.empty()) {
    StaticFunctionsXGraphs b;
    b.config = parse(config);
    b.function_id = function_id;
    g.functions_x_graphs = std::vector<StaticFunctionsXGraphs>{b};
  }
  return g;
}

// Several entries must be joined with commas by the caller. For example, types(type("name",
// "<Name>")) gives {"descriptor_types":{"name":{"nodegroup_id":"ng","string_template":"<Name>"}}}.
std::string types(const std::string& entries) { return R"({"descriptor_types":{)" + entries + "}}"; }
// The arguments are pasted in unescaped, so a name, template or nodegroup holding a quote or
// backslash would break the JSON.
std::string type(const std::string& name, const std::string& tpl, const std::string& ng = "ng") {
  return "\"" + name + R"(":{"nodegroup_id":")" + ng + R"(","string_template":")" + tpl + "\"}";
}

std::vector<StaticTile> tiles(const std::string& text) {
  // Reading the error in the message is fine for a good result, because gtest evaluates the
  // streamed part only when the check fails. After a failure the empty list is returned and the
  // case runs on.
  auto t = json::from_text<std::vector<StaticTile>>(text);
  EXPECT_TRUE(t) << t.error();
  return t ? *t : std::vector<StaticTile>{};
}

}  // namespace

TEST(DescriptorComputation, Cases) {
  const std::string name_tile =
      R"([{"tileid":"t1","nodegroup_id":"ng","resourceinstance_id":"r","data":{"n-name":"Ann"}}])";
  struct Case {
    const char* what;
    StaticGraph graph;
    std::string tiles;
    std::string descriptors;
    // Compared whole and in order, so a reworded, additional or missing warning fails the case.
    std::vector<std::string> warnings;
  };
  // Placeholders are replaced one after another over the whole text built so far. In the last case
  // "<Name>-<Count>" first becomes "<Count>-<Count>", because the name's value is itself
  // "<Count>", and then both are replaced, giving "1-1". A null value does not end the search,
  // which moves on to the next tile. The nodegroups in the "No tiles match" warning are listed
  // once per tile, hence "a" twice. A type such as "title" has no field in the result, so it
  // leaves neither text nor warning.
  const std::vector<Case> cases = {
      {"no function bindings", graph(""), name_tile, "{}", {"Graph has no functions_x_graphs array"}},
      {"no descriptor binding",
       graph("{}", "x-function"),
       name_tile,
       "{}",
       {"No descriptor function found in functions_x_graphs (looking for function_id "
        "60000000-0000-0000-0000-000000000001). Available function_ids: [\"x-function\"]"}},
      {"config without descriptor types",
       graph(R"({"a":[1]})"),
       name_tile,
       "{}",
       {"Failed to parse descriptor config: missing field `descriptor_types`. Raw config: {\"a\":[1]}"}},
      {"a type without template",
       graph(R"({"descriptor_types":{"name":{"nodegroup_id":"ng"}}})"),
       name_tile,
       "{}",
       {"Failed to parse descriptor config: missing field `string_template`. Raw config: "
        "{\"descriptor_types\":{\"name\":{\"nodegroup_id\":\"ng\"}}}"}},
      {"a plain string", graph(types(type("name", "<Name>"))), name_tile, R"({"name":"Ann"})", {}},
      {"a localized object",
       graph(types(type("name", "<Name>"))),
       R"([{"nodegroup_id":"ng","resourceinstance_id":"r","data":{"n-name":{"en":{"value":"Ann","direction":"ltr"}}}}])",
       R"({"name":"Ann"})",
       {}},
      {"a missing value keeps its placeholder",
       graph(types(type("name", "<Name> (<Date>)"))),
       name_tile,
       R"x({"name":"Ann (<Date>)"})x",
       {"Descriptor 'name': No value found for node 'Date' (nodeid 'n-date') in tiles. Available data keys: "
        "[\"n-name\"]"}},
      {"an unknown node keeps its placeholder",
       graph(types(type("name", "<Name>/<Nope>"))),
       name_tile,
       R"({"name":"Ann/<Nope>"})",
       {"Descriptor 'name': Node 'Nope' not found in nodegroup 'ng'. Available nodes: [\"Name\", \"Date\", \"Ref\", "
        "\"Count\", \"Flag\"]"}},
      {"slug",
       graph(types(type("slug", "<Name>"))),
       R"([{"nodegroup_id":"ng","resourceinstance_id":"r","data":{"n-name":"My House_One"}}])",
       R"({"slug":"my-house-one"})",
       {}},
      {"no tile of the nodegroup",
       graph(types(type("description", "<Name>", "other"))),
       R"([{"nodegroup_id":"a","resourceinstance_id":"r"},{"nodegroup_id":"a","resourceinstance_id":"r"}])",
       "{}",
       {"Descriptor 'description': No tiles match nodegroup_id 'other'. Available tile nodegroups: [\"a\", \"a\"]"}},
      {"no placeholder",
       graph(types(type("map_popup", "plain"))),
       name_tile,
       "{}",
       {"Descriptor 'map_popup': No placeholders found in template 'plain'"}},
      {"another type is computed and dropped",
       graph(types(type("title", "<Name>") + "," + type("name", "<Name>!"))),
       name_tile,
       R"({"name":"Ann!"})",
       {}},
      {"null in the first tile, a text in the second",
       graph(types(type("name", "<Name>"))),
       R"([{"nodegroup_id":"ng","resourceinstance_id":"r","data":{"n-name":null}},)"
       R"({"nodegroup_id":"ng","resourceinstance_id":"r","data":{"n-name":"Bo"}}])",
       R"({"name":"Bo"})",
       {}},
      {"numbers and booleans",
       graph(types(type("name", "<Count> <Flag>"))),
       R"([{"nodegroup_id":"ng","resourceinstance_id":"r","data":{"n-count":2.5,"n-flag":true}}])",
       R"({"name":"2.5 true"})",
       {}},
      {"a value holding a later placeholder is replaced in turn",
       graph(types(type("name", "<Name>-<Count>"))),
       R"([{"nodegroup_id":"ng","resourceinstance_id":"r","data":{"n-name":"<Count>","n-count":1}}])",
       R"({"name":"1-1"})",
       {}},
  };
  for (const Case& c : cases) {
    // A fresh list for each case, so that warnings of one case cannot be counted in the next.
    std::vector<std::string> warnings;
    // The null last argument means that no related-resource cache is consulted, so values come
    // from the tiles alone.
    StaticResourceDescriptors d =
        build_descriptors_with_diagnostics(DescriptorModel::of(c.graph), tiles(c.tiles), warnings, nullptr);
    // Types that were not computed are left out of the JSON, so "{}" stands for no descriptor at
    // all.
    EXPECT_EQ(json::to_string(json::to_value(d)), c.descriptors) << c.what;
    EXPECT_EQ(warnings, c.warnings) << c.what;
    // The indexed-graph form gives the same descriptors.
    EXPECT_EQ(build_descriptors(brintel::graph::IndexedGraph::new_(c.graph), tiles(c.tiles)), d) << c.what;
  }
}

TEST(DescriptorComputation, RelatedResourceCache) {
  const StaticGraph g = graph(types(type("name", "<Ref>")));
  // The first tile has no value for "n-ref" and no cache entry, so the lookup has to go past it to
  // "t1". That tile holds both, which lets the cases tell a cached title from the tile's own "x".
  const std::vector<StaticTile> t =
      tiles(R"([{"tileid":"t0","nodegroup_id":"ng","resourceinstance_id":"r","data":{}},)"
            R"({"tileid":"t1","nodegroup_id":"ng","resourceinstance_id":"r","data":{"n-ref":[{"resourceId":"x"}]}}])");
  // The cache is keyed by tile id, then by node id, and both must match the tiles above for an
  // entry to be found. The result of reading the entry is dereferenced unchecked, so each text in
  // the table has to be a readable cache entry.
  auto cache_of = [](const std::string& entry) {
    RelatedCache cache;
    cache["t1"].emplace("n-ref", *cache_entry_from_value(parse(entry)));
    return cache;
  };
  struct Case {
    const char* what;
    std::string entry;
    std::string descriptors;
    std::size_t warnings;
  };
  // List titles are joined with ", " and an entry without one is skipped, so "A", none and "B"
  // give "A, B". In the last case the cache entry takes precedence even though it has no title:
  // the placeholder stays, with one warning, instead of falling back to "x" from the tile.
  const std::vector<Case> cases = {
      {"a single entry's title", R"({"datatype":"d","id":"x","type":"T","graphId":"g","title":"Home"})",
       R"({"name":"Home"})", 0},
      {"a list's titles",
       R"({"datatype":"d","_":[)"
       R"({"datatype":"d","id":"1","type":"T","graphId":"g","title":"A"},)"
       R"({"datatype":"d","id":"2","type":"T","graphId":"g"},)"
       R"({"datatype":"d","id":"3","type":"T","graphId":"g","title":"B"}]})",
       R"({"name":"A, B"})", 0},
      {"an entry without title: no value, tiles not consulted", R"({"datatype":"d","id":"x","type":"T","graphId":"g"})",
       R"({"name":"<Ref>"})", 1},
  };
  for (const Case& c : cases) {
    const RelatedCache cache = cache_of(c.entry);
    std::vector<std::string> warnings;
    StaticResourceDescriptors d = build_descriptors_with_diagnostics(DescriptorModel::of(g), t, warnings, &cache);
    EXPECT_EQ(json::to_string(json::to_value(d)), c.descriptors) << c.what;
    EXPECT_EQ(warnings.size(), c.warnings) << c.what;
  }
  // Without a cache the reference's tile value is rendered.
  std::vector<std::string> warnings;
  // Same graph and tiles as above, but with a null cache: the text is now the resourceId "x",
  // which confirms that the untitled entry was what kept the placeholder.
  EXPECT_EQ(
      json::to_string(json::to_value(build_descriptors_with_diagnostics(DescriptorModel::of(g), t, warnings, nullptr))),
      R"({"name":"x"})");
}
