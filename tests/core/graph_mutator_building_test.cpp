// Graphs built from create-requests and from instruction lists.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "graph_mutator/instructions/graph_building.hpp"
#include "graph_mutator/instructions/skeleton.hpp"
#include "graph_mutator_fixture.hpp"
#include "registry/registry.hpp"

namespace gm = brintel::graph_mutator;
namespace graph = brintel::graph;
namespace json = brintel::json;
using namespace brintel::test;

namespace {

// Gives no graph id, author or description, so the outcome can be compared with a bare skeleton.
// Requests that need such members are made with create_with.
constexpr const char* kCreate = R"({"CreateGraph": {"name": "Person", "is_resource": true, "root_alias": "person",
                                                   "root_ontology_class": "E21"}})";

// `extra` is pasted in after a comma, so it must hold at least one complete member for the text to
// be valid JSON.
std::string create_with(std::string_view extra) {
  return R"({"CreateGraph": {"name": "Person", "is_resource": true, "root_alias": "person",
                             "root_ontology_class": "", )" +
         std::string(extra) + "}}";
}

// The node's id is derived from its alias, with the key "node-name". The empty options in here
// belong to the node; those of the whole request are passed to request() separately.
constexpr const char* kAddName = R"({"AddNode": {"alias": "name", "name": "Name", "cardinality": "N",
    "datatype": "string", "ontology_class": "E41", "parent_property": "P1", "options": {}}})";

// An empty `options` leaves the member out, which is not the same as passing "{}": only the latter
// switches on the automatic cards and widget bindings.
std::string build(std::string_view instructions, std::string_view options = {}) {
  std::string r = R"({"instructions": [)" + std::string(instructions) + "]";
  if (!options.empty()) r += R"(, "options": )" + std::string(options);
  return r + "}";
}

}  // namespace

TEST(CreateRequest, OnlyCreateGraph) {
  // The result and the expected graph are stamped by two separate calls and then compared with
  // their publications, so the stamps have to agree. The clock must be in place before the first
  // of them.
  FixedStampClock clock;
  auto g = gm::apply_mutations_create_from_json(request(kCreate), nullptr);
  ASSERT_TRUE(g) << g.error();
  // A lone CreateGraph comes down to the skeleton plus a publication stamp, so the expected graph
  // is built from just these two steps.
  graph::StaticGraph expected = gm::create_skeleton_graph("Person", "person", true, "E21");
  gm::stamp_publication(expected);
  EXPECT_EQ(g->serialize_value(), expected.serialize_value());
  ASSERT_TRUE(g->node_by_alias());
  EXPECT_NE(g->get_node_by_alias("person"), nullptr);
}

TEST(CreateRequest, GraphIdAuthorDescriptionAndMore) {
  const std::string id1 = "11111111-1111-4111-8111-111111111111";
  auto g = gm::apply_mutations_create_from_json(
      request(create_with(R"("graph_id": ")" + id1 + R"(", "author": "Ann", "description": "About")") + "," + kAddName),
      nullptr);
  ASSERT_TRUE(g) << g.error();
  // Made from the same name but without a graph id, this shows which node id the root gets when
  // graph_id plays no part.
  const graph::StaticGraph skeleton = gm::create_skeleton_graph("Person", "person", true, "");
  // The new id has to reach the graph, `root` and the node list alike: `root` is a second record
  // of nodes[0], and the two must agree in graph id and node id.
  EXPECT_EQ(g->graphid, id1);
  EXPECT_EQ(g->root.graph_id, id1);
  EXPECT_EQ(g->nodes[0].graph_id, id1);
  EXPECT_EQ(g->nodes[0].nodeid, skeleton.nodes[0].nodeid);  // derived from the name, not from graph_id
  EXPECT_EQ(g->root.nodeid, skeleton.nodes[0].nodeid);
  EXPECT_EQ(g->author, "Ann");
  // A plain string in the request is filed as a language map under "en".
  EXPECT_EQ(json::to_value(*g->description), *json::parse(R"({"en": "About"})"));
  // The later mutations work in the group of the new id.
  EXPECT_EQ(g->nodes[1].nodeid, brintel::text::generate_uuid_v5("graph", std::string_view(id1), "node-name"));
  EXPECT_EQ(g->nodes[1].graph_id, id1);
  // Options absent: no automatic card.
  EXPECT_TRUE(g->cards->empty());

  // Another graph id with the same name gives the same root node id, so that id alone does not
  // tell two such graphs apart. Nodes added later do differ, as their ids are derived in the group
  // of the graph id.
  auto other = gm::apply_mutations_create_from_json(
      request(create_with(R"("graph_id": "22222222-2222-4222-8222-222222222222")")), nullptr);
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(other->nodes[0].nodeid, g->nodes[0].nodeid);
}

TEST(CreateRequest, WithABaseGraph) {
  FixedStampClock clock;
  const graph::StaticGraph base = read_graph(kModel);
  // With a base graph an empty list of mutations is accepted and yields a stamped copy; without
  // one it is refused, as the next test shows.
  auto same = gm::apply_mutations_create_from_json(request(""), &base);
  ASSERT_TRUE(same) << same.error();
  graph::StaticGraph expected = base.clone();
  gm::stamp_publication(expected);
  EXPECT_EQ(same->serialize_value(), expected.serialize_value());
  // Unlike the call above, this one passes "{}" as options, so the node added to the model's four
  // also brings a card for its nodegroup.
  auto added = gm::apply_mutations_create_from_json(request(kAddName, "{}"), &base);
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(added->nodes.size(), 5u);
  EXPECT_EQ(added->cards->size(), 2u);
}

TEST(CreateRequest, Refusals) {
  const graph::StaticGraph base = read_graph(kModel);
  struct Case {
    const char* name;
    std::string request;
    const graph::StaticGraph* base;
    const char* message;
  };
  // CreateGraph may only come first, and only without a base graph. In first place on a base it
  // has a message of its own; in a later place the message is the same with and without a base.
  const Case cases[] = {
      {"not a request", "[]", nullptr,
       "Failed to parse mutations JSON: invalid length 0, expected struct MutationRequest with 2 elements at line 1 "
       "column 2"},
      {"create on a base", request(kCreate), &base, "CreateGraph cannot be used when a graph already exists"},
      {"nothing at all", request(""), nullptr, "No graph provided and no mutations to apply"},
      {"no create first", request(kAddName), nullptr, "No graph provided and first mutation is not CreateGraph"},
      {"create later", request(std::string(kCreate) + "," + kCreate), nullptr,
       "CreateGraph cannot be used as a regular mutation. Use apply_mutations_create_from_json instead."},
      {"create later on a base", request(std::string(kAddName) + "," + kCreate), &base,
       "CreateGraph cannot be used as a regular mutation. Use apply_mutations_create_from_json instead."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = gm::apply_mutations_create_from_json(c.request, c.base);
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error(), c.message);
  }
}

TEST(BuildFromInstructions, AModelStepByStep) {
  // The third step names its parent by the alias from the second, and the fourth renames the alias
  // from the third, so the result depends on the steps running in order. The member "ignored" is
  // accepted without any effect.
  auto g = gm::build_graph_from_instructions_json(build(R"(
      {"action": "create_model", "subject": "person", "params": {"name": "Person", "ontology_class": "E21"}},
      {"action": "add_node", "subject": "", "object": "names", "params": {"cardinality": "n", "name": "Names"}},
      {"action": "add_node", "subject": "names", "object": "full_name", "params": {"datatype": "string"}},
      {"action": "rename_node", "subject": "full_name", "object": "fullname", "ignored": 1})",
                                                        "{}"));
  ASSERT_TRUE(g) << g.error();
  // No graph id is given, so it is derived from the name "Person". Node ids are in turn derived
  // from the graph id, which lets the test work out every id in advance.
  const std::string graph_id = brintel::text::generate_uuid_v5("skeleton", std::nullopt, "Person");
  auto id = [&](std::string_view key) {
    return brintel::text::generate_uuid_v5("graph", std::string_view(graph_id), key);
  };
  EXPECT_EQ(g->graphid, graph_id);
  EXPECT_EQ(g->slug, "person");
  ASSERT_EQ(g->nodes.size(), 3u);
  EXPECT_EQ(g->nodes[1].nodeid, id("node-names"));
  EXPECT_TRUE(g->nodes[1].is_collector);  // a semantic node of cardinality n collects
  EXPECT_EQ(g->nodes[2].alias, "fullname");
  // full_name asks for no cardinality and joins the nodegroup opened by its parent. That nodegroup
  // has the same id as the node "names".
  EXPECT_EQ(g->nodes[2].nodegroup_id, id("node-names"));
  // "options": {} switches both on: a card for the new nodegroup, a binding
  // for the string node on it.
  ASSERT_EQ(g->cards->size(), 1u);
  ASSERT_EQ(g->cards_x_nodes_x_widgets->size(), 1u);
  // The rename changed the alias only. The id still comes from the old key, "node-full_name", so
  // the binding keeps pointing to the node.
  EXPECT_EQ(g->cards_x_nodes_x_widgets->front().node_id, id("node-full_name"));
  ASSERT_TRUE(g->publication);
  EXPECT_NE(g->get_node_by_alias("fullname"), nullptr);

  auto bare = gm::build_graph_from_instructions_json(build(R"(
      {"action": "create_branch", "subject": "b"},
      {"action": "add_node", "subject": "b", "object": "x", "params": {"datatype": "string"}})"));
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_TRUE(bare->cards->empty());
  EXPECT_TRUE(bare->cards_x_nodes_x_widgets->empty());
  // The branch's top node names its own id as nodegroup, which no record
  // holds; the node below joins it.
  EXPECT_TRUE(bare->nodegroups.empty());
  EXPECT_EQ(bare->nodes[1].nodegroup_id, bare->nodes[0].nodeid);
}

TEST(BuildFromInstructions, LoadGraph) {
  FixedStampClock clock;
  std::string text(kModel);
  // 14 is the length of the replaced text, quotes included. The id differs from the one in the
  // rename test below, so the two registrations do not meet.
  text.replace(text.find(R"("graphid": "G")"), 14, R"("graphid": "build-test-G")");
  ASSERT_TRUE(brintel::registry::register_graph_owned(read_graph(text)));
  const auto registered = brintel::registry::get_graph("build-test-G");
  // A value taken before the builds. Comparing with the shared graph itself would prove nothing,
  // as a change in place would show on both sides.
  const json::Value before = registered->serialize_value();

  auto copy = gm::build_graph_from_instructions_json(build(R"({"action": "load_graph", "subject": "build-test-G"})"));
  ASSERT_TRUE(copy) << copy.error();
  graph::StaticGraph expected = registered->clone();
  gm::stamp_publication(expected);
  EXPECT_EQ(copy->serialize_value(), expected.serialize_value());

  auto changed = gm::build_graph_from_instructions_json(build(R"(
      {"action": "load_graph", "subject": "build-test-G"},
      {"action": "delete_node", "subject": "label"})"));
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ(changed->nodes.size(), 3u);
  // Checks the graph held since registration as well as a fresh lookup: the first would reveal a
  // change in place, the second an entry replaced by the edited copy.
  EXPECT_EQ(registered->serialize_value(), before);
  EXPECT_EQ(brintel::registry::get_graph("build-test-G")->serialize_value(), before);
}

TEST(BuildFromInstructions, RenameGraphLanguageMaps) {
  struct Case {
    const char* name;
    const char* instruction;
    const char* graph_name;
    const char* description;
  };
  // In the first case the entry "de" is dropped because 1 is not a string. A name given as a plain
  // string is no language map, so the object "Obj" is used under "en"; without an object the model
  // keeps its name. An empty description map counts as no description, written here as "null".
  const Case cases[] = {
      {"string entries only", R"({"action": "rename_graph", "subject": "", "params": {"name": {"en": "X", "de": 1}}})",
       R"({"en": "X"})", "null"},
      {"plain string name falls back to the object",
       R"({"action": "rename_graph", "subject": "", "object": "Obj", "params": {"name": "Str"}})", R"({"en": "Obj"})",
       "null"},
      {"no name without an object", R"({"action": "rename_graph", "subject": "", "params": {"name": "Str"}})",
       R"({"en": "Model"})", "null"},
      {"empty description", R"({"action": "rename_graph", "subject": "", "params": {"description": {}}})",
       R"({"en": "Model"})", "null"},
      {"description", R"({"action": "rename_graph", "subject": "", "params": {"description": {"fr": "D"}}})",
       R"({"en": "Model"})", R"({"fr": "D"})"},
  };
  std::string text(kModel);
  text.replace(text.find(R"("graphid": "G")"), 14, R"("graphid": "build-test-R")");
  ASSERT_TRUE(brintel::registry::register_graph_owned(read_graph(text)));
  // Each case loads the registered graph anew, so no rename carries over into the next one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = gm::build_graph_from_instructions_json(
        build(std::string(R"({"action": "load_graph", "subject": "build-test-R"}, )") + c.instruction));
    ASSERT_TRUE(g) << g.error();
    EXPECT_EQ(json::to_value(g->name), *json::parse(c.graph_name));
    EXPECT_EQ(g->description ? json::to_value(*g->description) : json::Value(), *json::parse(c.description));
  }
}

TEST(BuildFromInstructions, Refusals) {
  struct Case {
    const char* name;
    std::string request;
    const char* message;
  };
  // The failing delete appears twice: behind it a bad third step hides its message, and on its own
  // the message comes out. An unknown action after the first place is not rejected as such but
  // taken for an extension mutation, which needs a registry that this call does not have.
  const Case cases[] = {
      {"not a request", "{}", "Failed to parse build request JSON: missing field `instructions` at line 1 column 2"},
      {"no instructions", build(""), "No instructions provided"},
      {"letter case", build(R"({"action": "Create_model", "subject": "x"})"),
       "First instruction must be 'create_model', 'create_branch', or 'load_graph', got 'Create_model'"},
      {"not registered", build(R"({"action": "load_graph", "subject": "nowhere"})"),
       "Graph 'nowhere' not found in registry. Call register_graph() first."},
      // The third cannot be converted: nothing is applied, not even the
      // second, whose failure would read otherwise.
      {"third unconvertible", build(R"({"action": "create_model", "subject": "m"},
           {"action": "delete_node", "subject": "nowhere"},
           {"action": "add_node", "subject": "", "object": "x", "params": {"cardinality": "several"}})"),
       "Invalid subgraph: Invalid cardinality: several"},
      {"a mutation fails", build(R"({"action": "create_model", "subject": "m"},
           {"action": "delete_node", "subject": "nowhere"})"),
       "Node not found: nowhere"},
      {"unknown action without registry", build(R"({"action": "create_model", "subject": "m"},
           {"action": "pkg.thing", "subject": "m"})"),
       "Extension mutation 'pkg.thing' used but no registry provided"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = gm::build_graph_from_instructions_json(c.request);
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error(), c.message);
  }
}
