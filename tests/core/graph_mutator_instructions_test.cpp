// Graph-building instructions to mutations and new graphs, and the skeleton.
#include <gtest/gtest.h>

#include <string>

#include "graph_mutator/instructions/instructions.hpp"
#include "graph_mutator/instructions/skeleton.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "registry/registry.hpp"
#include "text/identifiers.hpp"

namespace gm = brintel::graph_mutator;
namespace json = brintel::json;
using gm::GraphInstruction;

namespace {

// Builds an instruction with its params read from JSON text, by default an empty object. Text that
// does not parse, or parses to something other than an object, fails the test without stopping it,
// so the function still has to return something.
GraphInstruction instr(std::string action, std::string subject, std::string object, std::string_view params = "{}") {
  // The result is tested before it is dereferenced, here and again in the return below, because
  // EXPECT_TRUE lets execution go on after a failed parse; in that case the params end up empty.
  auto p = json::parse(params);
  EXPECT_TRUE(p && p->is_object()) << params;
  return GraphInstruction{std::move(action), std::move(subject), std::move(object),
                          p && p->is_object() ? *p->as_object() : json::Object()};
}

// The mutation as JSON text, or "error: <display text>".
std::string converted(const GraphInstruction& in) {
  // Success and failure are folded into one string, so a single table can hold both kinds of
  // expectation and a mismatch prints the whole mutation or the whole error.
  auto m = in.to_mutation();
  return m ? json::to_text(*m) : "error: " + m.error().to_string();
}

// The eight option keys of an added node, all unset and in alphabetical order. The braces are left
// out, so a case must write the opening of "options" before it and close the object after it.
constexpr const char* kNoNodeOptions =
    R"("exportable":null,"fieldname":null,"hascustomalias":null,"is_collector":null,"isrequired":null,)"
    R"("issearchable":null,"istopnode":null,"sortorder":null)";
// The five option keys an update knows, all unset. Unlike the constant above, this one brings its
// own braces, so a case closes only the mutation after it.
constexpr const char* kNoUpdateOptions =
    R"({"exportable":null,"fieldname":null,"isrequired":null,"issearchable":null,"sortorder":null})";

}  // namespace

// An instruction may be an array with its fields in order or an object with named keys, and one
// list may mix both. The first here stops after two elements, so object and params take their
// empty defaults; the second carries an unknown key "x", which is skipped.
TEST(GraphInstruction, Reading) {
  auto r = gm::read_build_request(R"({"instructions": [["create_model", "Person"],
      {"action": "add_node", "subject": "", "object": "name", "params": {"datatype": "string"}, "x": 1}]})");
  ASSERT_TRUE(r) << r.error();
  // With no "options" key at all, both flags are false. This differs from an options object that
  // leaves a flag out, which is checked further down.
  EXPECT_FALSE(r->options.autocreate_card);
  EXPECT_FALSE(r->options.autocreate_widget);
  ASSERT_EQ(r->instructions.size(), 2u);
  EXPECT_EQ(r->instructions[0].object, "");
  EXPECT_TRUE(r->instructions[0].params.empty());
  EXPECT_EQ(r->instructions[1].get_str("datatype"), "string");
  // Once an options object is present, a flag it does not name is true: only autocreate_widget is
  // given here, so autocreate_card comes out true. Treating a missing object like an empty one
  // would change what existing requests do.
  r = gm::read_build_request(R"({"instructions": [], "options": {"autocreate_widget": false}})");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->options.autocreate_card);
  EXPECT_FALSE(r->options.autocreate_widget);

  // Both the wording and the position are part of what is checked. For a short array or a missing
  // field the column is that of the closing bracket or brace: the inner array of the first text
  // ends at column 30. For the wrong type it is the last character of the value, so null ends at
  // column 64. Leaving params out is allowed, but giving it as null is not.
  const std::pair<const char*, const char*> refusals[] = {
      {R"({"instructions": [["add_node"]]})",
       "invalid length 1, expected struct GraphInstruction with 4 elements at line 1 column 30"},
      {R"({"instructions": [{"action": "a", "subject": "s", "params": null}]})",
       "invalid type: null, expected a map at line 1 column 64"},
      {R"({"instructions": [{"action": "a"}]})", "missing field `subject` at line 1 column 33"},
      {R"({"options": {}})", "missing field `instructions` at line 1 column 15"},
      {R"([])", "invalid length 0, expected struct BuildRequest with 2 elements at line 1 column 2"},
  };
  for (const auto& [text, want] : refusals) {
    // The fatal check stops the test at the first text that is wrongly accepted, since the next
    // line reads an error that exists only after a failure.
    auto bad = gm::read_build_request(text);
    ASSERT_FALSE(bad) << text;
    EXPECT_EQ(bad.error(), want);
  }
}

// The lookups do not report a wrong type; they answer as if the key were absent. A number under
// "n" therefore gives no text, and get_str_or returns its fallback for it.
TEST(GraphInstruction, Lookups) {
  GraphInstruction in = instr("x", "", "", R"({"s": "t", "n": 1, "m": {"en": "a", "de": 5}, "e": {"de": 5}})");
  EXPECT_EQ(in.get_str("s"), "t");
  EXPECT_EQ(in.get_str("n"), std::nullopt);
  EXPECT_EQ(in.get_str("absent"), std::nullopt);
  EXPECT_EQ(in.get_str_or("n", "d"), "d");
  // Entries that are not text are dropped one by one: {"en": "a", "de": 5} keeps only "en".
  EXPECT_EQ(in.get_translatable_map("m"), (gm::LanguageMap{{"en", "a"}}));
  // When dropping leaves nothing, the answer is no map at all rather than an empty one, so a
  // caller can tell that there is nothing usable.
  EXPECT_EQ(in.get_translatable_map("e"), std::nullopt);
  // Plain text is not taken as an English translation here, which is why a rename_graph name given
  // as a string has no effect in the conversion cases below.
  EXPECT_EQ(in.get_translatable_map("s"), std::nullopt);
  // The match is exact, including letter case. load_graph counts as a create action here, yet
  // to_mutation turns it into an extension and to_skeleton_graph refuses it, so this answer alone
  // does not say which conversion will succeed.
  const std::pair<const char*, bool> create[] = {{"create_model", true},
                                                 {"create_branch", true},
                                                 {"load_graph", true},
                                                 {"Create_model", false},
                                                 {"add_node", false}};
  for (const auto& [action, want] : create) EXPECT_EQ(instr(action, "", "").is_create_action(), want) << action;
}

// Each case compares the complete JSON text, so key order, nulls and defaults are all fixed by it.
// A new field in a mutation record, or a changed field order, shows up here as a mismatch in every
// case of that kind.
TEST(GraphInstruction, ToMutation) {
  // The wanted text is either the JSON of the mutation or the "error: " form that converted()
  // returns.
  struct Case {
    GraphInstruction in;
    std::string want;
  };
  // The start shared by the add_node cases with an empty subject and no name param: the empty
  // subject becomes a null parent alias, and the object "T" serves as both alias and name. It ends
  // after a comma, so the text added to it must begin with the cardinality key.
  const std::string any_node = std::string(R"({"AddNode":{"parent_alias":null,"alias":"T","name":"T",)");
  // Defaults and strictness differ by action. Without a cardinality, add_node takes One but
  // add_nodegroup takes N; "MANY" is an error for add_node, while add_nodegroup and
  // change_cardinality give N. A semantic node with cardinality many becomes a collector unless
  // is_collector is given; a string node does not. Sortorder wraps to 32 bits: 4294967297 is 2^32
  // + 1 and gives 1. A param wins over the object, as with datatype "date" over "number". Unknown
  // actions become extensions, whose params gain a non-empty subject or object unless that key is
  // already there.
  Case cases[] = {
      {instr("add_node", "", "T"),
       any_node + R"("cardinality":"One","datatype":"semantic","ontology_class":"","parent_property":"",)" +
           R"("description":null,"config":null,"options":{)" + kNoNodeOptions + "}}}"},
      {instr("add_node", "p", "T",
             R"({"cardinality": "many", "name": "N", "description": "d", "config": null, "sortorder": 4294967297,
                 "exportable": "true", "isrequired": true, "ontology_class": "E", "parent_property": "P"})"),
       R"({"AddNode":{"parent_alias":"p","alias":"T","name":"N","cardinality":"N","datatype":"semantic",)"
       R"("ontology_class":"E","parent_property":"P","description":"d","config":null,"options":{"exportable":null,)"
       R"("fieldname":null,"hascustomalias":null,"is_collector":true,"isrequired":true,"issearchable":null,)"
       R"("istopnode":null,"sortorder":1}}})"},
      {instr("add_node", "", "T", R"({"cardinality": "n", "datatype": "string"})"),
       any_node + R"("cardinality":"N","datatype":"string","ontology_class":"","parent_property":"",)" +
           R"("description":null,"config":null,"options":{)" + kNoNodeOptions + "}}}"},
      {instr("add_node", "", "T", R"({"cardinality": "N", "is_collector": false, "config": {"a": 1}})"),
       any_node + R"("cardinality":"N","datatype":"semantic","ontology_class":"","parent_property":"",)" +
           R"("description":null,"config":{"a":1},"options":{"exportable":null,"fieldname":null,)" +
           R"("hascustomalias":null,"is_collector":false,"isrequired":null,"issearchable":null,"istopnode":null,)" +
           R"("sortorder":null}}})"},
      // A cardinality that is no text falls back to the default.
      {instr("add_node", "", "T", R"({"cardinality": 1, "sortorder": -1})"),
       any_node + R"("cardinality":"One","datatype":"semantic","ontology_class":"","parent_property":"",)" +
           R"("description":null,"config":null,"options":{"exportable":null,"fieldname":null,"hascustomalias":null,)" +
           R"("is_collector":null,"isrequired":null,"issearchable":null,"istopnode":null,"sortorder":-1}}})"},
      {instr("add_node", "", "T", R"({"cardinality": "MANY"})"), "error: Invalid subgraph: Invalid cardinality: MANY"},
      {instr("add_nodegroup", "P", ""),
       R"({"AddNodegroup":{"parent_alias":"P","nodegroup_id":"ng-P","cardinality":"N"}})"},
      {instr("add_nodegroup", "", "", R"({"cardinality": "One", "nodegroup_id": "g"})"),
       R"({"AddNodegroup":{"parent_alias":null,"nodegroup_id":"g","cardinality":"One"}})"},
      {instr("add_nodegroup", "", "", R"({"cardinality": "MANY"})"),
       R"({"AddNodegroup":{"parent_alias":null,"nodegroup_id":"ng-","cardinality":"N"}})"},
      {instr("add_nodegroup", "", "", R"({"cardinality": 1})"),
       R"({"AddNodegroup":{"parent_alias":null,"nodegroup_id":"ng-","cardinality":"N"}})"},
      {instr("add_edge", "a", "b", R"({"name": "n"})"),
       R"({"AddEdge":{"from_node_id":"a","to_node_id":"b","ontology_property":"","name":"n","description":null}})"},
      {instr("add_card", "g", ""),
       R"({"AddCard":{"nodegroup_id":"g","name":{"en":"Card"},"component_id":null,"options":{"active":null,)"
       R"("cssclass":null,"helpenabled":null,"helptext":null,"helptitle":null,"instructions":null,)"
       R"("is_editable":null,"description":null,"sortorder":null,"visible":null},"config":null}})"},
      {instr("add_card", "g", "My card", R"({"description": "d", "component_id": "c"})"),
       R"({"AddCard":{"nodegroup_id":"g","name":{"en":"My card"},"component_id":"c","options":{"active":null,)"
       R"("cssclass":null,"helpenabled":null,"helptext":null,"helptitle":null,"instructions":null,)"
       R"("is_editable":null,"description":{"en":"d"},"sortorder":null,"visible":null},"config":null}})"},
      {instr("add_widget", "n", ""),
       R"({"AddWidgetToCard":{"node_id":"n","widget_id":"10000000-0000-0000-0000-000000000001","label":"",)"
       R"("config":{},"sortorder":null,"visible":null}})"},
      {instr("add_widget", "n", "", R"({"visible": true, "sortorder": 2, "config": [1], "label": "L"})"),
       R"({"AddWidgetToCard":{"node_id":"n","widget_id":"10000000-0000-0000-0000-000000000001","label":"L",)"
       R"("config":[1],"sortorder":2,"visible":true}})"},
      {instr("concept_change_collection", "n", "c"),
       R"({"ConceptChangeCollection":{"node_id":"n","collection_id":"c"}})"},
      {instr("delete_card", "c", ""), R"({"DeleteCard":{"card_id":"c"}})"},
      {instr("delete_widget", "w", ""), R"({"DeleteWidget":{"widget_mapping_id":"w"}})"},
      {instr("delete_function", "f", ""), R"({"DeleteFunction":{"function_mapping_id":"f"}})"},
      {instr("delete_node", "n", ""), R"({"DeleteNode":{"node_id":"n"}})"},
      {instr("delete_nodegroup", "g", ""), R"({"DeleteNodegroup":{"nodegroup_id":"g"}})"},
      {instr("update_node", "n", "", R"({"name": "N", "fieldname": "", "issearchable": false, "config": 3})"),
       R"({"UpdateNode":{"node_id":"n","name":"N","ontology_class":null,"parent_property":null,"description":null,)"
       R"("config":3,"options":{"exportable":null,"fieldname":"","isrequired":null,"issearchable":false,)"
       R"("sortorder":null}}})"},
      {instr("change_node_type", "n", "number"),
       std::string(R"({"ChangeNodeType":{"node_id":"n","datatype":"number","name":null,"ontology_class":null,)") +
           R"("parent_property":null,"description":null,"config":null,"options":)" + kNoUpdateOptions + "}}"},
      {instr("change_node_type", "n", "number", R"({"datatype": "date"})"),
       std::string(R"({"ChangeNodeType":{"node_id":"n","datatype":"date","name":null,"ontology_class":null,)") +
           R"("parent_property":null,"description":null,"config":null,"options":)" + kNoUpdateOptions + "}}"},
      {instr("change_node_type", "n", ""),
       "error: Invalid subgraph: change_node_type requires 'datatype' param or object"},
      {instr("change_cardinality", "n", "MANY"), R"({"ChangeCardinality":{"node_id":"n","cardinality":"N"}})"},
      {instr("change_cardinality", "n", "x", R"({"cardinality": "ONE"})"),
       R"({"ChangeCardinality":{"node_id":"n","cardinality":"One"}})"},
      {instr("change_cardinality", "n", "", R"({"cardinality": 1})"),
       "error: Invalid subgraph: change_cardinality requires 'cardinality' param or object (1 or n)"},
      {instr("change_cardinality", "n", "Lots"),
       "error: Invalid subgraph: Invalid cardinality 'Lots', expected '1', 'one', 'n', or 'many'"},
      {instr("rename_node", "n", "b"), R"({"RenameNode":{"node_id":"n","alias":"b","name":null,"description":null}})"},
      {instr("rename_node", "n", "", R"({"name": "N"})"),
       R"({"RenameNode":{"node_id":"n","alias":null,"name":"N","description":null}})"},
      {instr("rename_graph", "", "", R"({"name": "plain", "author": "me"})"),
       R"({"RenameGraph":{"name":null,"description":null,"subtitle":null,"author":"me"}})"},
      {instr("rename_graph", "", "New", R"({"name": "plain", "author": 5})"),
       R"({"RenameGraph":{"name":{"en":"New"},"description":null,"subtitle":null,"author":null}})"},
      {instr("rename_graph", "", "New", R"({"name": {"en": "E", "fr": 5}, "subtitle": {"de": "U"}})"),
       R"({"RenameGraph":{"name":{"en":"E"},"description":null,"subtitle":{"de":"U"},"author":null}})"},
      {instr("create_model", "P", ""),
       "error: Invalid subgraph: 'create_model' creates a new graph, use build_graph_from_instructions() instead"},
      {instr("create_branch", "P", ""),
       "error: Invalid subgraph: 'create_branch' creates a new graph, use build_graph_from_instructions() instead"},
      {instr("my_ext", "S", "", R"({"subject": "T", "x": 1})"),
       R"({"Extension":{"name":"my_ext","params":{"subject":"T","x":1},"conformance":"AlwaysConformant"}})"},
      {instr("load_graph", "", "O"),
       R"({"Extension":{"name":"load_graph","params":{"object":"O"},"conformance":"AlwaysConformant"}})"},
      {instr("", "", ""), R"({"Extension":{"name":"","params":{},"conformance":"AlwaysConformant"}})"},
  };
  // The check is not fatal, so one run reports every case that differs. Action and params are
  // printed because many cases share an action.
  for (const Case& c : cases) EXPECT_EQ(converted(c.in), c.want) << c.in.action << " " << json::to_text(c.in.params);
}

// The graph to attach comes either from the "subgraph" param or from the registry, looked up with
// the object as graph id. Both actions share this choice, and even their error text names the two
// together.
TEST(GraphInstruction, SubgraphActions) {
  // A graph with an id of its own, different from the registered one, so that the id in the result
  // tells which source was used.
  const std::string branch = R"({"graphid": "B1", "name": {}, "nodes": [],
      "root": {"nodeid": "r", "name": "R", "datatype": "semantic", "graph_id": "B1"}})";
  // The registered graph has no nodes or root. That is enough, because the conversion only has to
  // find it by id and hand it on.
  auto reg = std::make_shared<brintel::graph::StaticGraph>();
  reg->graphid = "registered-branch-h16";
  // register_graph is given no registry object, so the entry goes to one this test does not own.
  // The distinctive id keeps it from being mixed up with other graphs, and the fatal check stops
  // the test if the registration is refused, since later steps need the entry.
  ASSERT_TRUE(brintel::registry::register_graph(reg->graphid, reg));

  // Both sources are given at once to show which has priority.
  auto from_params =
      instr("add_subgraph", "t", "registered-branch-h16", R"({"subgraph": )" + branch + "}").to_mutation();
  ASSERT_TRUE(from_params);
  // std::get throws if the mutation holds another kind of params, so this line also checks that
  // add_subgraph produced the right alternative.
  const auto& p = std::get<gm::AddSubgraphParams>(from_params->params);
  EXPECT_EQ(p.subgraph->graphid, "B1");  // the parameter wins over the object
  EXPECT_EQ(p.target_node_id, "t");
  // A missing ontology property becomes an empty string, not an unset value.
  EXPECT_EQ(p.ontology_property, "");

  // No "subgraph" param this time, so the object is looked up. The flag remove_orphaned is given
  // as the text "true" on purpose: only a JSON boolean counts, and the text leaves it false.
  auto from_registry =
      instr("update_subgraph", "t", "registered-branch-h16",
            R"({"remove_orphaned": "true", "ontology_property": "P", "alias_prefix": "a", "name_prefix": "n",
                "alias_suffix": "s"})")
          .to_mutation();
  ASSERT_TRUE(from_registry);
  const auto& u = std::get<gm::UpdateSubgraphParams>(from_registry->params);
  // Pointers are compared, not contents: a deep copy with equal fields would fail here.
  EXPECT_EQ(u.subgraph.get(), reg.get());  // shared, never changed
  EXPECT_FALSE(u.remove_orphaned);
  EXPECT_EQ(u.ontology_property, "P");
  EXPECT_EQ(u.alias_prefix, "a");
  EXPECT_EQ(u.name_prefix, "n");
  EXPECT_EQ(u.alias_suffix, "s");
  // The same flag as a real boolean does take effect, which shows that the false above came from
  // the type and not from the key being ignored.
  auto flagged = instr("update_subgraph", "t", "registered-branch-h16", R"({"remove_orphaned": true})").to_mutation();
  EXPECT_TRUE(std::get<gm::UpdateSubgraphParams>(flagged->params).remove_orphaned);

  // In order: no source at all, an id that is not registered, a param of the wrong type, and a
  // param that lacks a required field. The reader's messages carry no line and column here, unlike
  // those for a request text, since the params were already parsed into values.
  const std::pair<GraphInstruction, std::string> errors[] = {
      {instr("add_subgraph", "t", ""),
       "error: Invalid subgraph: add_subgraph/update_subgraph requires either 'subgraph' param or a branch graph ID as "
       "object"},
      {instr("update_subgraph", "t", "no-such-graph"),
       "error: Invalid subgraph: Branch 'no-such-graph' not found in graph registry"},
      {instr("add_subgraph", "t", "", R"({"subgraph": 5})"),
       "error: Invalid subgraph: Failed to parse subgraph: invalid type: integer `5`, expected struct StaticGraph"},
      {instr("add_subgraph", "t", "", R"({"subgraph": {"graphid": "x"}})"),
       "error: Invalid subgraph: Failed to parse subgraph: missing field `name`"},
  };
  for (const auto& [in, want] : errors) EXPECT_EQ(converted(in), want);
}

// The ids are name-based (UUID version 5), so the same input gives the same ids on each run, and
// the test can compute them for itself.
TEST(Skeleton, DeterministicIds) {
  // Only the name goes into the graph id; the alias and the resource flag play no part. Two
  // skeletons with the same name therefore share a graph id.
  const std::string gid = brintel::text::generate_uuid_v5("skeleton", std::nullopt, "Person");
  // The graph id is an input to the root's id, together with "root-" and the alias, so the root's
  // id changes when either the name or the alias does.
  const std::string root = brintel::text::generate_uuid_v5("graph", std::string_view(gid), "root-person");
  auto g = gm::create_skeleton_graph("Person", "person", true, std::nullopt);
  EXPECT_EQ(g.graphid, gid);
  ASSERT_EQ(g.nodes.size(), 1u);
  // The whole node is compared as text, which fixes every default of a resource root: no
  // nodegroup, not a collector, top node, sort order 0.
  EXPECT_EQ(json::to_text(g.nodes[0]),
            R"({"nodeid":")" + root +
                R"(","name":"Person","alias":"person","datatype":"semantic","nodegroup_id":null,)" + R"("graph_id":")" +
                gid + R"(","is_collector":false,"isrequired":false,"exportable":true,"sortorder":0,)" +
                R"("config":{},"parentproperty":null,"ontologyclass":null,"description":null,"fieldname":null,)" +
                R"("hascustomalias":false,"issearchable":true,"istopnode":true,"sourcebranchpublication_id":null})");
  // The root is stored twice, as its own field and as the first node. Code that edits one must
  // edit the other too, or this equality breaks.
  EXPECT_EQ(g.root, g.nodes[0]);
  EXPECT_EQ(g.name.translations, (std::map<std::string, std::string>{{"en", "Person"}}));
  EXPECT_EQ(g.isresource, true);
  EXPECT_EQ(g.is_editable, true);
  EXPECT_EQ(g.template_id, "50000000-0000-0000-0000-000000000001");
  EXPECT_EQ(g.version, "1");
  EXPECT_EQ(json::to_string(g.config), "{}");
  EXPECT_TRUE(g.nodegroups.empty() && g.edges.empty());
  // These lists are present though nothing is in them, unlike the fields on the next line, which
  // are unset. The difference shows when the graph is written as JSON or tested for presence.
  EXPECT_TRUE(g.cards && g.cards->empty() && g.cards_x_nodes_x_widgets && g.functions_x_graphs);
  EXPECT_FALSE(g.publication || g.slug || g.author || g.description || g.subtitle || g.color);
  // The alias lookup must work on the graph as returned, with no further step by the caller.
  ASSERT_NE(g.find_node_by_alias("person"), nullptr);

  // Another alias under the same name: the graph id stays and the root's id moves.
  auto other_alias = gm::create_skeleton_graph("Person", "p2", true, std::nullopt);
  EXPECT_EQ(other_alias.graphid, gid);
  EXPECT_NE(other_alias.nodes[0].nodeid, root);
  // With the resource flag false, the root becomes a collector and its own nodegroup, so
  // nodegroup_id equals its node id. The empty ontology class is kept as an empty string, whereas
  // the absent one above was written as null.
  auto branch = gm::create_skeleton_graph("Person", "person", false, "");
  EXPECT_EQ(branch.nodes[0].nodegroup_id, root);
  EXPECT_TRUE(branch.nodes[0].is_collector);
  EXPECT_EQ(branch.nodes[0].ontologyclass, "");
  EXPECT_EQ(branch.isresource, false);
}

// The subject gives the name and the root's alias, and a non-empty object replaces the computed
// graph id.
TEST(GraphInstruction, ToSkeletonGraph) {
  auto g = instr("create_model", "Person", "11111111-2222-4333-8444-555555555555").to_skeleton_graph();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->graphid, "11111111-2222-4333-8444-555555555555");
  // Replacing the graph id must reach the graph, the root copy and the node list alike; a node
  // left with the computed id would point to a graph that does not exist.
  EXPECT_EQ(g->root.graph_id, g->graphid);
  EXPECT_EQ(g->nodes[0].graph_id, g->graphid);
  // The root's own id stays as the skeleton made it.
  EXPECT_EQ(g->nodes[0].nodeid, gm::create_skeleton_graph("Person", "Person", true, std::nullopt).nodes[0].nodeid);
  // With no slug param, one is derived in lower case: "Person" gives "person". A slug that is
  // given is kept as written, as "S" below shows.
  EXPECT_EQ(g->slug, "person");
  EXPECT_EQ(g->isresource, true);
  EXPECT_EQ(g->name.translations.at("en"), "Person");
  ASSERT_NE(g->find_node_by_alias("Person"), nullptr);
  // The lookup has to lead to the node with the replaced graph id, not to one remembered from
  // before the change.
  EXPECT_EQ(g->find_node_by_alias("Person")->graph_id, g->graphid);

  // A name param takes the subject's place in the graph id, which is computed here because the
  // object is empty. The root's alias still comes from the subject, "Ab".
  auto b =
      instr("create_branch", "Ab", "", R"({"name": "Named", "slug": "S", "ontology_class": "E1"})").to_skeleton_graph();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->isresource, false);
  EXPECT_EQ(b->graphid, brintel::text::generate_uuid_v5("skeleton", std::nullopt, "Named"));
  EXPECT_EQ(b->slug, "S");
  EXPECT_EQ(b->nodes[0].ontologyclass, "E1");
  EXPECT_EQ(b->nodes[0].alias, "Ab");

  // load_graph is refused here even though is_create_action accepts it, so both actions get the
  // same message, with the action's name filled in.
  for (const char* action : {"load_graph", "add_node"}) {
    auto bad = instr(action, "x", "").to_skeleton_graph();
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().to_string(),
              std::string("Invalid subgraph: '") + action + "' is not a create action, use to_mutation() instead");
  }
}
