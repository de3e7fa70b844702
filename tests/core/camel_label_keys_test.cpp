// Label resolution in trees with camel-case keys: the node each member is
// read as, and the labels resolved (or values passed by) under those nodes,
// as under the snake-case keys.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "json/writer.hpp"
#include "label_resolution/label_resolution.hpp"
#include "resource_fixture.hpp"
#include "resources/conversion/label_keys.hpp"

namespace json = brintel::json;
namespace lr = brintel::label_resolution;
using brintel::resources::CamelLabelKeys;
using brintel::resources::PreparedGraph;
using fixture::parse;

namespace {

const std::string K1 = "11111111-1111-1111-1111-111111111111";
const std::string K2 = "22222222-2222-2222-2222-222222222222";

// root
// +- place_geo    geojson-feature-collection
// +- type         concept, collection "C"
// +- name_type    concept-list, "C"
// +- label_kind   concept, "C"; label_kind_ string: both read from "labelKind"
// +- file_list    file-list
//    +- file_kind concept, "C"
brintel::graph::StaticGraph graph() {
  using fixture::edge;
  using fixture::node;
  brintel::graph::StaticGraph g;
  g.graphid = fixture::kGraphId;
  g.root = node("r", "root", "Root", "semantic", std::nullopt);
  g.root.istopnode = true;
  auto in_collection = [](brintel::graph::StaticNode n) {
    n.config.insert_or_assign("rdmCollection", json::Value("C"));
    return n;
  };
  g.nodes = {g.root,
             node("n-geo", "place_geo", "Place Geo", "geojson-feature-collection", "n-geo"),
             in_collection(node("n-type", "type", "Type", "concept", "n-type")),
             in_collection(node("n-name-type", "name_type", "Name Type", "concept-list", "n-name-type")),
             in_collection(node("n-kind", "label_kind", "Label Kind", "concept", "n-kind")),
             node("n-kind-text", "label_kind_", "Label Kind Text", "string", "n-kind-text"),
             node("n-files", "file_list", "Files", "file-list", "n-files"),
             in_collection(node("n-file-kind", "file_kind", "File Kind", "concept", "n-files"))};
  for (const char* id : {"n-geo", "n-type", "n-name-type", "n-kind", "n-kind-text", "n-files"}) {
    g.nodegroups.push_back(fixture::nodegroup(id, "1", std::nullopt));
    g.edges.push_back(edge("r", id));
  }
  g.edges.push_back(edge("n-files", "n-file-kind"));
  g.build_indices();
  return g;
}

struct Resolution {
  const brintel::graph::StaticGraph source = graph();
  const PreparedGraph prepared{source};
  const lr::AliasMap aliases = lr::alias_map_of(prepared.collection_nodes(), [](std::string_view) { return false; });
  const lr::ValueAliases values = lr::value_aliases_of(prepared, aliases, [](std::string_view) { return false; });
  const CamelLabelKeys keys{prepared, aliases, values};
};

const Resolution& resolution() {
  static const Resolution r;
  return r;
}

struct MapLookup {
  std::map<std::string, std::string, std::less<>> ids;
  std::optional<std::string> lookup_by_label(std::string_view collection, std::string_view label) const {
    if (collection != "C") return std::nullopt;
    auto it = ids.find(label);
    if (it == ids.end()) return std::nullopt;
    return it->second;
  }
};

// The GeoJSON type names are labels of the collection, so that a walk
// taking them for labels would rewrite them.
const MapLookup kLookup{{{"Primary", K1}, {"Point", K2}, {"Feature", K2}, {"FeatureCollection", K2}}};

std::string resolved(const std::string& tree, bool strict, const CamelLabelKeys* keys) {
  const Resolution& r = resolution();
  auto out = lr::resolve_labels(parse(tree), r.aliases, kLookup, strict, nullptr, &r.values, keys);
  return out ? json::to_string(*out) : out.error().message;
}

}  // namespace

TEST(CamelLabelKeys, MembersAreNamedByTheNodeTheReaderReadsThemAs) {
  struct Case {
    std::string object;
    std::string key;
    std::string name;
  };
  const std::vector<Case> cases = {
      {R"({"placeGeo":{}})", "placeGeo", "place_geo"},
      {R"({"type":"x"})", "type", "type"},
      {R"({"nameType":[]})", "nameType", "name_type"},
      {R"({"NameType":[]})", "NameType", "name_type"},
      {R"({"fileList":{"fileKind":"x"}})", "fileList", "file_list"},
      {R"({"fileKind":"x"})", "fileKind", "file_kind"},
      {R"({"name_type":"x"})", "name_type", "name_type"},
      // A key read as a concept node and a data node is taken for the data
      // node's; each in its own form names its own.
      {R"({"labelKind":"x"})", "labelKind", "label_kind_"},
      {R"({"label_kind":"x"})", "label_kind", "label_kind"},
      {R"({"labelKind_":"x"})", "labelKind_", "label_kind_"},
      // The reader reads another member for the node: the key names none.
      {R"({"nameType":1,"name_type":2})", "nameType", "nameType"},
      {R"({"NameType":1,"nameType":2})", "NameType", "NameType"},
      {R"({"NameType":1,"Name_type":2})", "Name_type", "Name_type"},
      {R"({"NameType":1,"Name_type":2})", "NameType", "name_type"},
      // Keys that name no node.
      {R"({"en":"x"})", "en", "en"},
      {R"({"Type_":"x"})", "Type_", "Type_"},
      {R"({"":"x"})", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object + " " + c.key);
    const json::Value object = parse(c.object);
    ASSERT_TRUE(object.as_object());
    CamelLabelKeys::PerObject kept;
    EXPECT_EQ(resolution().keys.name(*object.as_object(), c.key, kept), c.name);
    // Asked again with what it kept of the object: the same answer.
    EXPECT_EQ(resolution().keys.name(*object.as_object(), c.key, kept), c.name);
  }
}

TEST(CamelLabelKeys, LabelsResolveAsUnderTheSnakeCaseKeys) {
  const std::string geo =
      R"({"features":[{"geometry":{"coordinates":[1,2],"type":"Point"},"type":"Feature"}],"type":"FeatureCollection"})";
  struct Case {
    std::string camel;
    std::string resolved;  // strict off
    std::string strict;    // the message, when strict fails
    // The keys of the camel tree that the reader reads as a node, each with
    // the node's alias.
    std::vector<std::pair<std::string, std::string>> read_as;
  };
  const std::vector<Case> cases = {
      {R"({"placeGeo":)" + geo + R"(,"type":"Point","nameType":["Primary"]})",
       R"({"nameType":[")" + K1 + R"("],"placeGeo":)" + geo + R"(,"type":")" + K2 + R"("})",
       "",
       {{"placeGeo", "place_geo"}, {"nameType", "name_type"}}},
      // The file list's child is walked under its camel-case key; the list's
      // own values are passed by.
      {R"({"fileList":[{"fileKind":"Primary","x":{"type":"Point"}}]})",
       R"({"fileList":[{"fileKind":")" + K1 + R"(","x":{"type":"Point"}}]})",
       "",
       {{"fileList", "file_list"}, {"fileKind", "file_kind"}}},
      // A value read for a data node too is left as it is.
      {R"({"labelKind":"Point"})", R"({"labelKind":"Point"})", "", {{"labelKind", "label_kind_"}}},
      // A label not found is reported under the alias.
      {R"({"NameType":["Primary","nope"],"type":"Gone"})",
       R"({"NameType":[")" + K1 + R"(","nope"],"type":"Gone"})",
       "Failed to resolve labels:\n  Label 'nope' not found in collection 'C' for field 'name_type'\n"
       "  Label 'Gone' not found in collection 'C' for field 'type'",
       {{"NameType", "name_type"}}},
  };
  auto snake = [](std::string text, const Case& c) {
    for (const auto& [key, alias] : c.read_as)
      for (std::size_t at; (at = text.find('"' + key + "\":")) != std::string::npos;)
        text.replace(at + 1, key.size(), alias);
    return json::to_string(parse(text));
  };
  const CamelLabelKeys& keys = resolution().keys;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.camel);
    EXPECT_EQ(resolved(c.camel, false, &keys), c.resolved);
    EXPECT_EQ(resolved(c.camel, true, &keys), c.strict.empty() ? c.resolved : c.strict);
    // The tree with those keys in their alias form, walked by its keys,
    // gives the same.
    EXPECT_EQ(resolved(snake(c.camel, c), false, nullptr), snake(c.resolved, c));
    EXPECT_EQ(resolved(snake(c.camel, c), true, nullptr), c.strict.empty() ? snake(c.resolved, c) : c.strict);
  }
}

TEST(CamelLabelKeys, AKeyReadAsNodesOfOneKindIsTakenForItsSnakeFormsNode) {
  // "nameType" is the camel form of both concept nodes and the snake form
  // of name_type: read as both, it is taken for name_type, though
  // name__type comes first in byte order.
  using fixture::node;
  brintel::graph::StaticGraph g;
  g.graphid = fixture::kGraphId;
  g.root = node("r", "root", "Root", "semantic", std::nullopt);
  g.root.istopnode = true;
  g.nodes = {g.root};
  for (const char* alias : {"name__type", "name_type"}) {
    g.nodes.push_back(node(alias, alias, alias, "concept", alias));
    g.nodes.back().config.insert_or_assign("rdmCollection", json::Value("C"));
    g.nodegroups.push_back(fixture::nodegroup(alias, "1", std::nullopt));
    g.edges.push_back(fixture::edge("r", alias));
  }
  g.build_indices();
  const PreparedGraph prepared{g};
  const lr::AliasMap aliases = lr::alias_map_of(prepared.collection_nodes(), [](std::string_view) { return false; });
  const lr::ValueAliases values = lr::value_aliases_of(prepared, aliases, [](std::string_view) { return false; });
  const CamelLabelKeys keys{prepared, aliases, values};
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"nameType":"x"})", "name_type"},
      // Read as name__type alone: the alias form is read for name_type.
      {R"({"nameType":"x","name_type":"y"})", "name__type"},
  };
  for (const auto& [text, name] : cases) {
    SCOPED_TRACE(text);
    const json::Value object = parse(text);
    CamelLabelKeys::PerObject kept;
    EXPECT_EQ(keys.name(*object.as_object(), "nameType", kept), name);
  }
}
