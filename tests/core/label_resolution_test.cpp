// Label resolution in trees: the alias map, the needed collections, resolving
// with and without strictness, and the whole text-to-text road.
#include "label_resolution/label_resolution.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "rdm/rdm_cache.hpp"

namespace json = brintel::json;
using namespace brintel::label_resolution;

namespace {

const std::string K1 = "11111111-1111-1111-1111-111111111111";
const std::string K2 = "22222222-2222-2222-2222-222222222222";

// Labels by (collection, label); counts the lookups it answers.
struct MapLookup {
  std::map<std::pair<std::string, std::string>, std::string> ids;
  mutable int calls = 0;
  std::optional<std::string> lookup_by_label(std::string_view collection, std::string_view label) const {
    ++calls;
    auto it = ids.find({std::string(collection), std::string(label)});
    if (it == ids.end()) return std::nullopt;
    return it->second;
  }
};
static_assert(ConceptLookup<MapLookup>);

MapLookup lookup() { return MapLookup{{{{"C", "Stone"}, K1}, {{"C", "Wood"}, K2}, {{"D", "Red"}, K2}}}; }

LabelResolutionConfig defaults(bool strict = false) {
  return {{"concept", "concept-list"}, {"rdmCollection", "controlledList"}, strict};
}

json::Value parse(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

const std::string kGraph = R"({"nodes":[
  {"alias":"material","datatype":"concept","config":{"rdmCollection":"C"}},
  {"alias":"colours","datatype":"concept-list","config":{"controlledList":"D","rdmCollection":5}},
  {"alias":"name","datatype":"string","config":{"rdmCollection":"X"}},
  {"alias":"noconfig","datatype":"concept"},
  {"alias":7,"datatype":"concept","config":{"rdmCollection":"Y"}},
  {"alias":"both","datatype":"concept","config":{"rdmCollection":"","controlledList":"Z"}},
  {"alias":"_","datatype":"concept","config":{"rdmCollection":"C"}},
  {"alias":"twice","datatype":"concept","config":{"rdmCollection":"A"}},
  {"alias":"twice","datatype":"concept","config":{"rdmCollection":"B"}}
]})";

std::string map_text(const AliasMap& m) {
  std::map<std::string, std::string> sorted(m.begin(), m.end());
  std::string out;
  for (const auto& [k, v] : sorted) out += k + "=" + v + ";";
  return out;
}

}  // namespace

TEST(LabelResolution, AliasMap) {
  struct Case {
    std::string graph;
    LabelResolutionConfig config;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {kGraph, defaults(), "_=C;both=;colours=D;material=C;twice=B;"},
      {R"({"graph":[)" + kGraph + "]}", defaults(), "_=C;both=;colours=D;material=C;twice=B;"},
      {R"({"graph":[],"nodes":[{"alias":"a","datatype":"concept","config":{"rdmCollection":"C"}}]})", defaults(),
       "a=C;"},
      {R"({"graph":[]})", defaults(), ""},
      {R"({"nodes":{}})", defaults(), ""},
      {kGraph, {{"string"}, {"rdmCollection"}, false}, "name=X;"},
      {kGraph, {{"concept"}, {"controlledList", "rdmCollection"}, false}, "_=C;both=Z;material=C;twice=B;"},
      {kGraph, {{}, {"rdmCollection"}, false}, ""},
      {"5", defaults(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.graph.substr(0, 60));
    EXPECT_EQ(map_text(build_alias_to_collection_map(parse(c.graph), c.config)), c.expected);
  }
}

TEST(LabelResolution, ResolvingAndScanning) {
  const AliasMap aliases = build_alias_to_collection_map(parse(kGraph), defaults());
  struct Case {
    std::string tree;
    std::string resolved;  // lenient
    std::string needed;    // collections, joined by ','
  };
  std::vector<Case> cases = {
      {R"({"material":"Stone"})", R"({"material":")" + K1 + R"("})", "C"},
      {R"({"material":"  stone "})", R"({"material":"  stone "})", "C"},
      {R"({"material":")" + K2 + R"("})", R"({"material":")" + K2 + R"("})", "C"},
      {R"({"material":"22222222222222222222222222222222"})", R"({"material":"22222222222222222222222222222222"})", "C"},
      {R"({"material":["Stone","Wood","Glass"]})", R"({"material":[")" + K1 + R"(",")" + K2 + R"(","Glass"]})", "C"},
      {R"({"material":{"_value":"Wood","colours":"Red","x":1}})",
       R"({"material":{"_value":")" + K2 + R"(","colours":"Red","x":1}})", "C"},
      {R"({"material":{"_":"Wood"}})", R"({"material":{"_":")" + K2 + R"("}})", "C"},
      {R"({"group":{"colours":["Red",5,null,true]},"name":"Stone"})",
       R"({"group":{"colours":[")" + K2 + R"(",5,null,true]},"name":"Stone"})", "D"},
      {R"({"group":[{"material":"Wood"},{"colours":{"_value":["Red"]}}]})",
       R"({"group":[{"material":")" + K2 + R"("},{"colours":{"_value":[")" + K2 + R"("]}}]})", "C,D"},
      {R"({"_value":{"material":"Stone"}})", R"({"_value":{"material":")" + K1 + R"("}})", "C"},
      {R"(["Stone",{"material":"Stone"}])", R"(["Stone",{"material":")" + K1 + R"("}])", "C"},
      {R"("Stone")", R"("Stone")", ""},
      // Arrays within arrays: texts under a mapped alias at any depth, and
      // objects (new keys) inside lists of numbers under an unmapped one.
      {R"({"material":[["Stone",1],[["Wood"]]]})", R"({"material":[[")" + K1 + R"(",1],[[")" + K2 + R"("]]]})", "C"},
      {R"({"geo":[[1,2],[3,{"material":"Wood"}],[[4,"Stone"]]]})",
       R"({"geo":[[1,2],[3,{"material":")" + K2 + R"("}],[[4,"Stone"]]]})", "C"},
      {R"({"geo":{"_value":[[{"colours":"Red"}]]},"material":{"_value":[["Wood"]]}})",
       R"({"geo":{"_value":[[{"colours":")" + K2 + R"("}]]},"material":{"_value":[[")" + K2 + R"("]]}})", "C,D"},
      // Empty containers between texts, and a "_value" deep within.
      {R"({"material":[[],{},["Stone",[]],{"colours":[{},"Red"]}]})",
       R"({"material":[[],{},[")" + K1 + R"(",[]],{"colours":[{},")" + K2 + R"("]}]})", "C,D"},
      {R"({"g":[{"x":1},{"y":{"material":{"_value":"Wood","z":"Stone"}}}]})",
       R"({"g":[{"x":1},{"y":{"material":{"_value":")" + K2 + R"(","z":"Stone"}}}]})", "C"},
  };
  // More texts, and deeper containers, than a walk on a tape holds in place.
  {
    std::string many = R"({"material":[)", resolved = many;
    for (int i = 0; i < 40; ++i) {
      many += std::string(i ? "," : "") + (i % 3 ? R"("Stone")" : R"("Glass")");
      resolved += std::string(i ? "," : "") + (i % 3 ? "\"" + K1 + "\"" : R"("Glass")");
    }
    cases.push_back({many + "]}", resolved + "]}", "C"});
    std::string open, close;
    for (int i = 0; i < 40; ++i) open += i % 2 ? "[" : R"({"colours":)", close = (i % 2 ? "]" : "}") + close;
    cases.push_back({R"({"material":"Wood","g":)" + open + R"("Red")" + close + "}",
                     R"({"g":)" + open + "\"" + K2 + "\"" + close + R"(,"material":")" + K2 + R"("})", "C,D"});
  }
  const AliasFilter filter(aliases);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tree);
    MapLookup l = lookup();
    auto r = resolve_labels(parse(c.tree), aliases, l, false);
    ASSERT_TRUE(r);
    EXPECT_EQ(json::to_string(*r), c.resolved);
    // The same through the map's filter, and the walk called directly.
    MapLookup filtered = lookup();
    auto f = resolve_labels(parse(c.tree), aliases, filtered, false, &filter);
    ASSERT_TRUE(f);
    EXPECT_EQ(json::to_string(*f), c.resolved);
    json::Value unordered = parse(c.tree);
    detail::walk(
        unordered, aliases,
        [&](std::string& text, const std::string& collection, std::string_view) {
          if (detail::is_uuid_text(text)) return;
          if (auto id = l.lookup_by_label(collection, text)) text = *id;
        },
        nullptr, &filter);
    EXPECT_EQ(json::to_string(unordered), c.resolved);
    // On a tape, the texts changed in place; a value with a "_value" member
    // is left to the walk above. Copied elsewhere, it keeps its new texts.
    json::ValueTape tape;
    tape.add_value(parse(c.tree));
    const bool walked = detail::walk_tape(
        tape, tape.start(0), aliases,
        [&](std::size_t at, const std::string& collection) {
          const std::string label(tape.text(tape.entry(at)));
          if (detail::is_uuid_text(label)) return;
          if (auto id = l.lookup_by_label(collection, label)) tape.set_string(at, *id);
        },
        "", filter);
    EXPECT_EQ(walked, c.tree.find("_value") == std::string::npos);
    if (walked) {
      EXPECT_EQ(json::to_string(tape.to_value(0)), c.resolved);
      json::ValueTape copy;
      EXPECT_EQ(json::to_string(copy.to_value(copy.add_copy(tape, tape.start(0)))), c.resolved);
    }
    std::string needed;
    for (const std::string& id : find_needed_collections(parse(c.tree), aliases))
      needed += (needed.empty() ? "" : ",") + id;
    EXPECT_EQ(needed, c.needed);
  }
}

TEST(LabelResolution, StrictReportsEveryMissingLabelInWalkOrder) {
  const AliasMap aliases = build_alias_to_collection_map(parse(kGraph), defaults());
  MapLookup l = lookup();
  auto r = resolve_labels(parse(R"({"z":{"material":"Glass"},"colours":["Red","Blue"],"material":"Stone"})"), aliases,
                          l, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "Failed to resolve labels:\n"
            "  Label 'Blue' not found in collection 'D' for field 'colours'\n"
            "  Label 'Glass' not found in collection 'C' for field 'material'");
  EXPECT_EQ(r.error().errors,
            (std::vector<std::string>{"Label 'Blue' not found in collection 'D' for field 'colours'",
                                      "Label 'Glass' not found in collection 'C' for field 'material'"}));
  // UUIDs are never looked up.
  MapLookup quiet = lookup();
  ASSERT_TRUE(resolve_labels(parse(R"({"material":")" + K1 + R"("})"), aliases, quiet, true));
  EXPECT_EQ(quiet.calls, 0);
}

// The filter passes every alias of its map, whatever its bytes.
TEST(LabelResolution, AliasFilterPassesEveryAlias) {
  AliasMap aliases;
  for (const char* a : {"", "a", "_", "material", "name_type", "colours", "\xff\x01", "x y", "0123456789abcdef"})
    aliases.insert_or_assign(a, "C");
  for (int i = 0; i < 300; ++i) aliases.insert_or_assign("node_" + std::to_string(i * 7919), "C");
  const AliasFilter filter(aliases);
  for (const auto& [alias, collection] : aliases) EXPECT_TRUE(filter.may_hold(alias)) << alias;
  EXPECT_TRUE(AliasFilter().may_hold("anything"));
  EXPECT_FALSE(AliasFilter(AliasMap{}).may_hold("material"));
}

TEST(LabelResolution, DeepTreesNeedNoRecursion) {
  const AliasMap aliases = build_alias_to_collection_map(parse(kGraph), defaults());
  json::Value tree("Stone");
  for (int i = 0; i < 20000; ++i) {
    json::Object o;
    o.insert_or_assign(i == 0 ? "material" : "g", std::move(tree));
    tree = json::Value(std::move(o));
  }
  MapLookup l = lookup();
  auto r = resolve_labels(std::move(tree), aliases, l, true);
  ASSERT_TRUE(r);
  EXPECT_EQ(l.calls, 1);
}

// The one walk reads a json::Value and a value on a tape through two views:
// over the same value both visit the same texts, under the same aliases, in
// document order, whatever the nesting (past the stack's first containers
// too), what is passed by and where the value stands; the tape stops, before
// any call, at a "_value" member it reaches.
TEST(LabelResolution, BothFormsVisitTheSameTextsInOrder) {
  AliasMap aliases;
  for (const char* key : {"type", "a", "_"}) aliases.insert_or_assign(key, std::string("C") + key);
  const AliasFilter filter(aliases);
  // Passed by: the whole value under "b"; under "c", a branch with a child
  // "a", the other members of its objects and the arrays in its array.
  const ValueAliases::Node nodes[] = {{"b", "string", false, false}, {"c", "file-list", true, false, {"a"}}};
  const ValueAliases values(nodes, aliases);
  std::string deep_arrays = R"("Stone")", deep_objects = R"({"a":"x"})";
  for (int i = 0; i < 20; ++i) {
    deep_arrays = "[1," + deep_arrays + "]";
    deep_objects = R"({"g":)" + deep_objects + "}";
  }
  struct Case {
    std::string value;
    const char* alias;  // null: the root
    bool element;
    std::string visited;  // alias:text, in order
    bool on_tape;         // false: the tape walk answers false
  };
  const std::vector<Case> cases = {
      {R"({"type":["Stone",1,{"a":"x"},["Wood"]],"zz":"no"})", nullptr, false, "type:Stone a:x type:Wood", true},
      {R"({"type":"1","a":"2","_":"3","n":null})", nullptr, false, "_:3 a:2 type:1", true},
      {R"("Stone")", "type", false, "type:Stone", true},
      {R"("Stone")", nullptr, false, "", true},
      {R"("Stone")", "zz", false, "", true},
      {"12", "type", false, "", true},
      {R"(["x",{"type":"y"}])", nullptr, false, "type:y", true},
      {R"({"type":[],"a":{},"zz":[[],{}]})", nullptr, false, "", true},
      {R"({"b":{"type":"Point"},"c":[{"a":"in","type":"out"},["own"]],"type":"T"})", nullptr, false, "a:in type:T",
       true},
      {R"({"type":"T"})", "b", false, "", true},
      {R"([{"a":"in","b":"x"},["own"]])", "c", false, "a:in", true},
      {R"([{"a":"in"}])", "c", true, "", true},
      {R"({"a":"in","type":"out"})", "c", true, "a:in", true},
      {deep_arrays, "type", false, "type:Stone", true},
      {deep_objects, nullptr, false, "a:x", true},
      // The "_" member of a mapped alias's object is that node's own value;
      // elsewhere "_" stands under its own name.
      {R"({"type":{"_":["S"],"a":"x"},"zz":{"_":"T"}})", nullptr, false, "type:S a:x _:T", true},
      {R"({"_":"S","b":1})", "type", false, "type:S", true},
      {R"([{"_":{"_":"S"}}])", "type", false, "type:S", true},
      {R"({"c":[{"_":"own","a":"in"}]})", nullptr, false, "_:own a:in", true},
      {R"({"type":{"_value":"Stone","a":"x"}})", nullptr, false, "type:Stone", false},
      {R"({"c":[{"_value":["S",{"a":"x"}],"a":"y"}]})", nullptr, false, "a:x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string_view alias = c.alias ? c.alias : "";
    const std::string_view* at = c.alias ? &alias : nullptr;
    std::string from_value, from_tape;
    auto visit = [&](std::string& out, std::string_view text, const std::string& collection, std::string_view key) {
      EXPECT_EQ(collection, "C" + std::string(key));
      out += (out.empty() ? "" : " ") + std::string(key) + ":" + std::string(text);
    };
    const json::Value value = parse(c.value);
    detail::ValueView<const json::Value> value_view;
    EXPECT_TRUE(detail::walk_view(
        value_view, &value, aliases,
        [&](const json::Value* v, const std::string& collection, std::string_view key) {
          visit(from_value, *v->as_string(), collection, key);
        },
        at, &filter, &values, c.element));
    EXPECT_EQ(from_value, c.visited);
    json::ValueTape tape;
    tape.add_value(value);
    detail::TapeView tape_view(tape);
    const bool walked = detail::walk_view(
        tape_view, tape.start(0), aliases,
        [&](std::size_t entry, const std::string& collection, std::string_view key) {
          visit(from_tape, tape.text(tape.entry(entry)), collection, key);
        },
        at, &filter, &values, c.element);
    EXPECT_EQ(walked, c.on_tape);
    if (walked) {
      EXPECT_EQ(from_tape, c.visited);
    }
  }
}

// Which nodes resolve labels: the concept datatypes always, another datatype
// when the extension check accepts it; a later node of an alias wins.
TEST(LabelResolution, NodesThatResolve) {
  struct Node {
    std::string alias;
    std::string datatype;
    std::string collection_id;
  };
  const std::vector<Node> nodes = {
      {"a", "concept", "C"},   {"b", "concept-list", "D"}, {"c", "string", "E"},  {"d", "ext-markers", "F"},
      {"e", "ext-plain", "G"}, {"a", "concept-list", "H"}, {"f", "Concept", "I"},
  };
  auto markers_only = [](std::string_view datatype) { return datatype == "ext-markers"; };
  auto none = [](std::string_view) { return false; };
  EXPECT_EQ(map_text(alias_map_of(nodes, markers_only)), "a=H;b=D;d=F;");
  EXPECT_EQ(map_text(alias_map_of(nodes, none)), "a=H;b=D;");
  EXPECT_TRUE(resolves_labels("concept", none));
  EXPECT_FALSE(resolves_labels("concept-value", none));
  // A configuration left as made resolves the concept datatypes under the
  // default keys, as the explicit defaults do.
  EXPECT_EQ(map_text(build_alias_to_collection_map(parse(kGraph), LabelResolutionConfig{})),
            map_text(build_alias_to_collection_map(parse(kGraph), defaults())));
  EXPECT_FALSE(LabelResolutionConfig{}.strict);
}

TEST(LabelResolution, FullRoad) {
  struct Case {
    std::string tree;
    std::string graph;
    LabelResolutionConfig config;
    std::string expected;  // text, then " | " and the needed ids; or the error message
  };
  const std::vector<Case> cases = {
      {R"({ "material" : "Stone", "b":1 })", kGraph, defaults(), R"({"b":1,"material":")" + K1 + R"("} | C)"},
      {R"({ "z":1, "a" : "Stone" })", kGraph, {{}, {}, false}, R"({ "z":1, "a" : "Stone" } | )"},
      {R"({"material":"Glass"})", kGraph, defaults(true),
       "Failed to resolve labels:\n  Label 'Glass' not found in collection 'C' for field 'material'"},
      {"{", "{", defaults(), "Failed to parse tree JSON: EOF while parsing an object at line 1 column 1"},
      {"{}", "[", defaults(), "Failed to parse graph JSON: EOF while parsing a list at line 1 column 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tree);
    MapLookup l = lookup();
    auto r = resolve_labels_full(c.tree, c.graph, l, c.config);
    std::string got;
    if (r) {
      got = r->first + " |";
      for (const std::string& id : r->second) got += " " + id;
      if (r->second.empty()) got += " ";
    } else {
      got = r.error().message;
      EXPECT_TRUE(r.error().errors.empty() == !got.starts_with("Failed to resolve"));
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(LabelResolution, ThroughTheReferenceDataCache) {
  brintel::rdm_cache::RdmCache cache;
  ASSERT_TRUE(cache.add_collection_from_json(
      "C", R"([{"id":"k1","prefLabel":{"en":"Stone"}},{"id":"k2","prefLabel":{"en":"Wood"},"altLabels":{"de":["Holz"]}},
              {"id":"k3","prefLabel":{"en":"Timber"},"altLabels":{"en":["wood"]}}])"));
  auto r = resolve_labels_full(R"({"material":[" stone ","HOLZ","Wood","Glass"]})", kGraph,
                               brintel::rdm_cache::concept_lookup(cache), defaults());
  ASSERT_TRUE(r);
  // Trimmed and lower-cased; a label two concepts share resolves to neither.
  EXPECT_EQ(r->first, R"({"material":["k1","k2","Wood","Glass"]})");
}

// Texts under a concept node's alias inside the value of another data node
// (a file's media type, a GeoJSON feature's or geometry's "type") are not
// labels: they are neither resolved nor reported, and their collection is
// not needed. A branch (a data node with children) keeps its children's
// members walked. Both walks, and the graph in either form, agree.
TEST(LabelResolution, ValuesOfOtherNodesAreNotWalked) {
  const std::string graph = R"({"nodes":[
    {"nodeid":"n-type","alias":"type","datatype":"concept","config":{"rdmCollection":"C"}},
    {"nodeid":"n-file","alias":"file","datatype":"file-list","config":{}},
    {"nodeid":"n-geo","alias":"geo","datatype":"geojson-feature-collection","config":{}},
    {"nodeid":"n-files","alias":"files","datatype":"file-list","config":{}},
    {"nodeid":"n-kind","alias":"kind","datatype":"concept","config":{"rdmCollection":"C"}},
    {"nodeid":"n-group","alias":"group","datatype":"semantic","config":{}}],
    "edges":[{"domainnode_id":"n-files","rangenode_id":"n-kind"},{"domainnode_id":"n-group","rangenode_id":"n-file"}]})";
  struct Case {
    std::string tree;
    std::string resolved;  // lenient
    std::string missing;   // strict: the labels reported, else empty
    std::string needed;
  };
  const std::string file = R"({"name":"a.jpg","type":"image/jpeg"})";
  const std::string geo = R"({"features":[{"geometry":{"coordinates":[1,2],"type":"Point"},"type":"Feature"}],)"
                          R"("type":"FeatureCollection"})";
  const std::vector<Case> cases = {
      // A real label under "type" beside a file's and a collection's "type".
      {R"({"file":[)" + file + R"(],"geo":)" + geo + R"(,"type":"Stone"})",
       R"({"file":[)" + file + R"(],"geo":)" + geo + R"(,"type":")" + K1 + R"("})", "", "C"},
      {R"({"type":["Glass","Wood"]})", R"({"type":["Glass",")" + K2 + R"("]})", "Glass", "C"},
      // Only other nodes' values: nothing needed. A label there stays too.
      {R"({"file":[{"type":"Stone"}],"geo":)" + geo + "}", R"({"file":[{"type":"Stone"}],"geo":)" + geo + "}", "", ""},
      // At any depth, under a semantic node or a key the graph lacks.
      {R"({"group":{"file":[)" + file + R"(]},"x":[{"file":)" + file + "}]}",
       R"({"group":{"file":[)" + file + R"(]},"x":[{"file":)" + file + "}]}", "", ""},
      // A branch: its child resolved; its other members, its own value
      // under "_" and the files of its tiles passed by.
      {R"({"files":[{"_":[{"type":"Stone"}],"kind":"Wood","type":"text/plain"},[)" + file + "]]}",
       R"({"files":[{"_":[{"type":"Stone"}],"kind":")" + K2 + R"(","type":"text/plain"},[)" + file + "]]}", "", "C"},
      {R"({"files":{"kind":"Glass","type":"Stone"}})", R"({"files":{"kind":"Glass","type":"Stone"}})", "Glass", "C"},
  };
  const AliasMap aliases = build_alias_to_collection_map(parse(graph), defaults());
  const AliasFilter filter(aliases);
  const ValueAliases values = value_aliases_of(parse(graph), defaults(), aliases);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tree);
    for (const std::string& g : {graph, R"({"graph":[)" + graph + "]}"}) {
      for (const bool strict : {false, true}) {
        MapLookup l = lookup();
        auto r = resolve_labels_full(c.tree, g, l, defaults(strict));
        if (strict && !c.missing.empty()) {
          ASSERT_FALSE(r);
          EXPECT_EQ(r.error().errors, std::vector<std::string>{detail::missing_label_text(
                                          c.missing, "C", c.tree.starts_with(R"({"files")") ? "kind" : "type")});
          continue;
        }
        ASSERT_TRUE(r);
        EXPECT_EQ(r->first, c.resolved);
        std::string needed;
        for (const std::string& id : r->second) needed += id;
        EXPECT_EQ(needed, c.needed);
      }
    }
    // On a tape, and as an element of the array under a branch's alias.
    MapLookup l = lookup();
    json::ValueTape tape;
    tape.add_value(parse(c.tree));
    ASSERT_TRUE(detail::walk_tape(
        tape, tape.start(0), aliases,
        [&](std::size_t at, const std::string& collection) {
          if (auto id = l.lookup_by_label(collection, std::string(tape.text(tape.entry(at))))) tape.set_string(at, *id);
        },
        "", filter, &values));
    EXPECT_EQ(json::to_string(tape.to_value(0)), c.resolved);
  }
  // The same array under a branch's alias: as the whole value, its object is
  // the branch's (its child walked); as an element of the array there, it is
  // the node's own value, passed by.
  for (const bool element : {false, true}) {
    json::ValueTape tape;
    tape.add_value(parse(R"([{"kind":"Stone"}])"));
    int calls = 0;
    EXPECT_TRUE(detail::walk_tape(
        tape, tape.start(0), aliases, [&](std::size_t, const std::string&) { ++calls; }, "files", filter, &values,
        element));
    EXPECT_EQ(calls, element ? 0 : 1);
  }
  // With no graph to tell, the generic walk still looks everywhere.
  MapLookup l = lookup();
  auto r = resolve_labels(parse(R"({"file":[{"type":"Stone"}]})"), aliases, l, false);
  ASSERT_TRUE(r);
  EXPECT_EQ(json::to_string(*r), R"({"file":[{"type":")" + K1 + R"("}]})");
}
