// Alias paths through a graph, the single-value test of a node, and
// permission rules with the value found at a path inside a tile.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "json/record.hpp"
#include "resource_fixture.hpp"
#include "resources/instance/instance_wrapper_core.hpp"
#include "resources/instance/path_resolution.hpp"
#include "resources/instance/permissions.hpp"
#include "resources/registry/registry_model_access.hpp"

namespace res = brintel::resources;
using brintel::graph::StaticGraph;
using brintel::graph::StaticNode;
using brintel::graph::StaticTile;

namespace {

// The fixture graph plus a second child of the root aliased "name" (listed
// after the first in the edge index) and an alias-less node under "event".
StaticGraph graph() {
  // "name" in the path test resolves to ng-name and not to n-name-2, so of two siblings with one
  // alias the first in the edge index wins.
  StaticGraph g = fixture::graph();
  g.nodes.push_back(fixture::node("n-name-2", "name", "Name 2", "string", "ng-event"));
  auto bare = fixture::node("n-bare", "", "Bare", "semantic", std::nullopt);
  // The fixture takes the alias as text, so the empty one has to be reset for the node to have no
  // alias at all.
  bare.alias.reset();
  g.nodes.push_back(bare);
  g.nodes.push_back(fixture::node("n-no-group", "loose", "Loose", "string", std::nullopt));
  g.edges.push_back(fixture::edge("r", "n-name-2"));
  g.edges.push_back(fixture::edge("ng-event", "n-bare"));
  g.edges.push_back(fixture::edge("r", "n-no-group"));
  // Has to follow the last push, as indices built earlier would not cover the nodes and edges
  // added here.
  g.build_indices();
  return g;
}

// Flattens the result or the error into one text, so a table row checks target, nodegroup,
// cardinality and the order of the children at once. The root, nodes and edges are dereferenced
// unchecked, so the model must be made from a graph that has a root.
std::string resolve(const res::RegistryModelAccess& m, std::string_view path) {
  auto info = res::resolve_path_segments(path, *m.get_root_node(), *m.get_nodes(), *m.get_edges(), m.get_nodegroups());
  if (!info) return "error: " + info.error().to_string();
  std::string out = info->target_node->nodeid + " in " + info->nodegroup_id + (info->is_single ? " single" : " list");
  for (const std::string& c : info->child_node_ids) out += " " + c;
  return out;
}

// The data is pasted into the record's text and must be a complete JSON value. A text that doesn't
// parse fails the test without stopping it, and an empty tile is returned.
StaticTile tile(const std::string& data) {
  auto t =
      brintel::json::from_text<StaticTile>(R"({"nodegroup_id":"g","resourceinstance_id":"r","data":)" + data + "}");
  EXPECT_TRUE(t) << t.error();
  return t ? *t : StaticTile{};
}

}  // namespace

// Empty segments are skipped, so ".name..name_text." walks two steps while "..." has none and
// counts as empty. The walk starts below the root, which is why the root's own alias is not found,
// and aliases are matched with case.
TEST(PathResolution, WalksChildrenByAlias) {
  const auto model = res::RegistryModelAccess::from_graph(graph());
  struct Case {
    std::string path;
    std::string expected;
  } cases[] = {
      {"name", "ng-name in ng-name single n-name-text n-name-type"},
      {".name..name_text.", "n-name-text in ng-name single"},
      {"event.event_year", "ng-year in ng-year list"},
      {"part", "ng-part in ng-part list n-part-label ng-ref"},
      {"", "error: Path is empty"},
      {"...", "error: Path is empty"},
      {"root", "error: No child with alias 'root' found under 'root'"},
      {"name.nope", "error: No child with alias 'nope' found under 'name'"},
      {"loose", "error: Node 'loose' has no nodegroup_id"},
      {"Name", "error: No child with alias 'Name' found under 'root'"},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve(model, c.path), c.expected) << c.path;

  // A root without alias is named by the root-node wording.
  StaticGraph anonymous = graph();
  anonymous.nodes[0].alias.reset();
  EXPECT_EQ(resolve(res::RegistryModelAccess::from_graph(anonymous), "x"),
            "error: No child with alias 'x' found under root node");
}

// The rows fit one rule: a node whose id is that of its known nodegroup goes by the cardinality,
// where "n" is a list while "1", "" and "N" are single. Any other node is single unless it is a
// collector, so a collector inside a "1" nodegroup is still a list.
TEST(PathResolution, SingleCardinalityOfANode) {
  struct Case {
    std::string nodegroup;                   // of the node; "" for none
    bool own;                                // the node's id is its nodegroup's id
    std::optional<std::string> cardinality;  // of the nodegroup; none: unknown nodegroup
    bool collector;
    bool single;
  } cases[] = {
      {"g", true, "n", false, false},         {"g", true, "1", true, true},           {"g", true, "", true, true},
      {"g", true, "N", false, true},          {"g", false, "n", false, true},         {"g", false, "1", true, false},
      {"g", true, std::nullopt, true, false}, {"", false, std::nullopt, false, true},
  };
  for (const Case& c : cases) {
    StaticNode n = fixture::node(c.own ? "g" : "x", "a", "A", "string",
                                 c.nodegroup.empty() ? std::nullopt : std::optional<std::string>(c.nodegroup));
    n.is_collector = c.collector;
    // Stays empty for a row without cardinality, so the node names a nodegroup that the map
    // doesn't hold.
    res::NodegroupMap groups;
    if (c.cardinality)
      groups.emplace("g", std::make_shared<const brintel::graph::StaticNodegroup>(
                              fixture::nodegroup("g", *c.cardinality, std::nullopt)));
    EXPECT_EQ(res::is_node_single_cardinality(n, &groups), c.single) << c.nodegroup << c.own << c.collector;
  }
  StaticNode own = fixture::node("g", "a", "A", "string", "g");
  own.is_collector = true;
  // No map at all is judged like an unknown nodegroup: the collector flag decides, and the node is
  // not single.
  EXPECT_FALSE(res::is_node_single_cardinality(own, nullptr));
}

// A leading "data" and empty segments are dropped. "[1]" is an index on the array in "A.[1].k" but
// a plain key on the data object. Objects give the first text among their known keys: "L" skips
// the object under "en" and the number under "value" and yields "lab", while "E" with only "fr"
// yields nothing. An index of 2^64, too large for 64 bits, gives no value, and neither does a
// number such as A[2].
TEST(Permissions, ValueAtAPathInATile) {
  const StaticTile t = tile(R"({
    "N":"x",
    "L":{"en":{"v":1},"value":7,"label":"lab","name":"nm"},
    "E":{"fr":"f"},
    "A":[{"k":"a0"},{"k":"a1"},5],
    "O":{"p":{"q.r":"dotted","arr":["z"]}},
    "[1]":"bracket key",
    "num":3})");
  struct Case {
    std::string path;
    std::optional<std::string> value;
  } cases[] = {
      {"N", "x"},
      {".data.N", "x"},
      {"...N", "x"},
      {"data", std::nullopt},
      {"L", "lab"},
      {"E", std::nullopt},
      {"A[1].k", "a1"},
      {"A.[1].k", "a1"},
      {"A[+0].k", "a0"},
      {"A[-1].k", std::nullopt},
      {"A[].k", std::nullopt},
      {"A[x].k", std::nullopt},
      {"A[3].k", std::nullopt},
      {"A[2]", std::nullopt},
      {"A[18446744073709551616]", std::nullopt},
      {"O.p[q.r]", std::nullopt},
      {"O.p.arr[0]", "z"},
      {"O.p.arr[0", std::nullopt},
      {"[1]", "bracket key"},
      {"num", std::nullopt},
      {"missing", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(res::evaluate_tile_path(t, c.path), c.value) << c.path;
}

TEST(Permissions, RulesJudgeTiles) {
  res::ConditionalRule allow_x{".data.N", {}};
  allow_x.allowed.insert_or_assign("x", {});
  // Allowed so that the row with the number 3 proves that numbers are not turned into text: it is
  // refused although "3" is listed.
  allow_x.allowed.insert_or_assign("3", {});
  // A plain true or false decides without looking at the data. A conditional rule needs a text at
  // its path that equals an allowed one exactly, so a missing value or "X" is refused.
  struct Case {
    res::PermissionRule rule;
    std::string data;
    bool permitted;
  } cases[] = {
      {{true}, "{}", true},
      {{false}, R"({"N":"x"})", false},
      {{allow_x}, R"({"N":"x"})", true},
      {{allow_x}, R"({"N":{"en":"x"}})", true},
      {{allow_x}, R"({"N":{"en":1,"value":"x"}})", true},
      {{allow_x}, R"({"N":3})", false},
      {{allow_x}, R"({"N":"X"})", false},
      {{allow_x}, R"({})", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.rule.permits_tile(tile(c.data)), c.permitted) << c.data;
}
