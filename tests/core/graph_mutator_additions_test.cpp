// AddNode, AddNodegroup and AddEdge on the small fixture model, with the
// records they make written out by hand.
#include <gtest/gtest.h>

#include <string>

#include "graph/cards.hpp"
#include "graph/nodes.hpp"
#include "graph_mutator_fixture.hpp"

namespace graph = brintel::graph;
using namespace brintel::test;

namespace {

constexpr const char* kBoth = R"({"autocreate_card": true, "autocreate_widget": true})";

}  // namespace

// Follows one mutation through all the records it makes: nodegroup, node, edge, card and widget
// binding. The number given to tail() is how many records the fixture already holds, so what is
// compared is just the added ones.
TEST(AddNode, UnderTheRootWithCardAndWidget) {
  const graph::StaticGraph g = applied(R"({"AddNode": {"alias": "title", "name": "Title", "cardinality": "One",
      "datatype": "string", "ontology_class": "E41", "parent_property": "P1", "description": "About",
      "config": {"k": [1]}, "options": {"sortorder": 3, "fieldname": "t", "isrequired": true}}})",
                                       kBoth);
  // Ids are derived, not random, which lets the test work them out beforehand. They build on each
  // other: the node's comes from its alias, the card's from the nodegroup's id (here equal to the
  // node's), and the binding's from the node and widget ids.
  const std::string node = gid("node-title");
  const std::string card = gid("card-ng-" + node);
  const std::string widget = "10000000-0000-0000-0000-000000000001";
  // Under a root without nodegroup even a node of cardinality One has its own.
  EXPECT_EQ(tail(g.nodegroups, 1), records<graph::StaticNodegroup>(R"([
    {"nodegroupid": "{node-title}", "cardinality": "1", "parentnodegroup_id": null}])"));
  // The plain description "About" is stored under a language, as {"en": "About"}, while the name
  // stays a plain string. The values given in "options" land on the node's own fields.
  EXPECT_EQ(tail(g.nodes, 4), records<graph::StaticNode>(R"([
    {"nodeid": "{node-title}", "name": "Title", "alias": "title", "datatype": "string",
     "nodegroup_id": "{node-title}", "graph_id": "G", "is_collector": false, "isrequired": true,
     "exportable": false, "sortorder": 3, "config": {"k": [1]}, "parentproperty": "P1", "ontologyclass": "E41",
     "description": {"en": "About"}, "fieldname": "t", "hascustomalias": false, "issearchable": true,
     "istopnode": false}])"));
  // Without a parent_alias the new node hangs from the root. The parent_property is written twice,
  // here on the edge and as parentproperty on the node.
  EXPECT_EQ(tail(g.edges, 3), records<graph::StaticEdge>(R"([
    {"edgeid": "{edge-root-)" + node + R"(}", "domainnode_id": "root", "rangenode_id": "{node-title}",
     "graph_id": "G", "ontologyproperty": "P1"}])"));
  // The card takes its name from the node, stored under a language, but not its sort order: that
  // is 0 here although the options ask for 3.
  EXPECT_EQ(tail(*g.cards, 1), records<graph::StaticCard>(R"([
    {"cardid": "{card-ng-)" + node + R"(}", "component_id": "f05e4d3a-53c1-11e8-b0ea-784f435179ea",
     "constraints": [], "graph_id": "G", "helptext": {}, "helptitle": {}, "instructions": {},
     "name": {"en": "Title"}, "nodegroup_id": "{node-title}", "sortorder": 0, "active": true,
     "helpenabled": false, "visible": true, "is_editable": true}])"));
  // The binding does take the sort order 3. The node's name appears in two forms, under a language
  // in the record's label and as plain text in the widget's configuration.
  EXPECT_EQ(tail(*g.cards_x_nodes_x_widgets, 1), records<graph::StaticCardsXNodesXWidgets>(R"([
    {"card_id": ")" + card + R"(", "id": "{cxnxw-)" + node + "-" + widget + R"(}", "label": {"en": "Title"},
     "node_id": "{node-title}", "widget_id": ")" + widget + R"(", "sortorder": 3, "visible": true,
     "config": {"label": "Title", "maxLength": null, "placeholder": "Enter text", "width": "100%"}}])"));
}

TEST(AddNode, JoiningOrOpeningANodegroup) {
  struct Case {
    const char* name;
    // Spliced into the middle of a JSON object, so it must have no comma at either end.
    const char* params;  // besides alias, name and the texts
    const char* options;
    // Totals for the whole graph, not what was added. The fixture starts with one of each, so 1,
    // 1, 2 means that just a binding was added.
    std::size_t nodegroups, cards, bindings;
    std::string nodegroup;  // of the new node
  };
  const std::string own = gid("node-x");
  // The cases also pin down the defaults. An options object that names only autocreate_card still
  // gets a widget binding, so a key left out counts as true; with no options given at all, neither
  // card nor binding is made.
  const Case cases[] = {
      // One under a node with a nodegroup: joins it, no card; the binding
      // goes on the group's card.
      {"joins", R"("parent_alias": "group", "cardinality": "One", "datatype": "number")", kBoth, 1, 1, 2, "grp"},
      {"joins without a card", R"("parent_alias": "group", "cardinality": "one", "datatype": "number")",
       R"({"autocreate_card": false})", 1, 1, 2, "grp"},
      // N always opens a nodegroup whose id is the node's.
      {"N opens", R"("parent_alias": "group", "cardinality": "N", "datatype": "number")", kBoth, 2, 2, 2, own},
      {"semantic gets no binding", R"("parent_alias": "group", "cardinality": "N", "datatype": "semantic")", kBoth, 2,
       2, 1, own},
      {"no options: no card, no binding", R"("cardinality": "N", "datatype": "number")", "", 2, 1, 1, own},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts again from the fixture; on a shared graph the second one would fail because
    // the alias "x" is in use.
    const graph::StaticGraph g = applied(std::string(R"({"AddNode": {"alias": "x", "name": "X", )") + c.params +
                                             R"(, "ontology_class": "E", "parent_property": "P", "options": {}}})",
                                         c.options);
    EXPECT_EQ(g.nodegroups.size(), c.nodegroups);
    EXPECT_EQ(g.cards->size(), c.cards);
    EXPECT_EQ(g.cards_x_nodes_x_widgets->size(), c.bindings);
    EXPECT_EQ(g.nodes.back().nodegroup_id, c.nodegroup);
  }
  const graph::StaticGraph g = applied(R"({"AddNode": {"alias": "x", "name": "X", "parent_alias": "group",
      "cardinality": "N", "datatype": "number", "ontology_class": "E", "parent_property": "P", "options": {}}})");
  // The new nodegroup is linked to the nodegroup of the parent node, found through the alias
  // "group".
  EXPECT_EQ(g.nodegroups.back().parentnodegroup_id, "grp");
  // Cardinality is stored in its own spelling: "N" becomes "n" and "One" becomes "1".
  EXPECT_EQ(g.nodegroups.back().cardinality, "n");
  // A binding for the new node would be on the card of its new nodegroup, so finding the fixture's
  // card last shows that none was added.
  EXPECT_EQ(g.cards_x_nodes_x_widgets->back().card_id, "card-grp");
}

TEST(AddNode, Failures) {
  struct Case {
    const char* name;
    std::string mutation;
    const char* options;
    std::string message;
  };
  // The fields go last, right after a comma, so they must not be empty; the two closing braces end
  // the AddNode object and the mutation around it.
  auto add = [](std::string fields) {
    return R"({"AddNode": {"name": "X", "ontology_class": "E", "parent_property": "P", "options": {}, )" + fields +
           "}}";
  };
  // Two cases depend on what other tests accept. A datatype without a default widget is an error
  // for "annotation", while "semantic" is passed over. Turning the card off fails here because
  // cardinality N opens a nodegroup that has no card to hold the binding; a node joining "group"
  // succeeds with the same options, as that nodegroup already has its card.
  const Case cases[] = {
      {"alias in use", add(R"("alias": "label", "cardinality": "N", "datatype": "string")"), "",
       "Alias already exists: label"},
      {"no parent", add(R"("alias": "x", "parent_alias": "nope", "cardinality": "N", "datatype": "string")"), "",
       "Parent node not found: nope"},
      {"parent by id is not found",
       add(R"("alias": "x", "parent_alias": "grp", "cardinality": "N", "datatype": "string")"), "",
       "Parent node not found: grp"},
      {"config not an object", add(R"("alias": "x", "cardinality": "N", "datatype": "string", "config": [1])"), "",
       "Invalid config for node 'x': invalid type: sequence, expected a map"},
      {"no widget", add(R"("alias": "x", "cardinality": "N", "datatype": "annotation")"), kBoth,
       "No default widget for datatype: annotation"},
      {"widget without card", add(R"("alias": "x", "cardinality": "N", "datatype": "string")"),
       R"({"autocreate_card": false})", "Card not found for nodegroup: " + gid("node-x")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole message is compared, including the derived nodegroup id in the last case, so a
    // change of wording fails here too.
    EXPECT_EQ(failure(c.mutation, c.options), c.message);
  }
  // A null configuration is no configuration.
  EXPECT_TRUE(applied(add(R"("alias": "x", "cardinality": "N", "datatype": "string", "config": null)"))
                  .nodes.back()
                  .config.is_empty_object());
}

TEST(AddNodegroup, WithItsCard) {
  // The empty options object matters: it leaves autocreate_card at its default, which is on, and
  // so each nodegroup gets a card.
  const graph::StaticGraph g = applied(R"({"AddNodegroup": {"nodegroup_id": "ng", "cardinality": "One"}},
      {"AddNodegroup": {"nodegroup_id": "ng", "cardinality": "N", "parent_alias": "label"}})",
                                       "{}");
  // The parent is given by a node's alias, but what is stored is that node's nodegroup: "label"
  // gives "grp".
  EXPECT_EQ(tail(g.nodegroups, 1), records<graph::StaticNodegroup>(R"([
    {"nodegroupid": "ng", "cardinality": "1"},
    {"nodegroupid": "ng", "cardinality": "n", "parentnodegroup_id": "grp"}])"));
  // Neither the repeated id nor the second card is refused.
  const std::string card = R"x({"cardid": "{card-ng-ng}", "component_id": "f05e4d3a-53c1-11e8-b0ea-784f435179ea",
     "graph_id": "G", "helptext": {}, "helptitle": {}, "instructions": {}, "name": {"en": "(unnamed)"},
     "nodegroup_id": "ng", "sortorder": 0, "active": true, "visible": true, "is_editable": true, "constraints": [],
     "helpenabled": false})x";
  // Both cards are equal in every field. The card id depends on the nodegroup id alone, "card-ng-"
  // followed by "ng", and nothing on a card reflects the cardinality or the parent. With no node
  // to take a name from, the name is "(unnamed)".
  EXPECT_EQ(tail(*g.cards, 1), records<graph::StaticCard>("[" + card + "," + card + "]"));
  EXPECT_EQ(failure(R"({"AddNodegroup": {"nodegroup_id": "ng", "cardinality": "N", "parent_alias": "nope"}})"),
            "Parent node not found: nope");
}

// Unlike a parent_alias, the two ends are not looked up by alias: "a" and "b" go into the record
// as they were written.
TEST(AddEdge, TakesTheIdsAsGiven) {
  const graph::StaticGraph g = applied(R"(
      {"AddEdge": {"from_node_id": "a", "to_node_id": "b", "ontology_property": "P", "name": "n"}},
      {"AddEdge": {"from_node_id": "a", "to_node_id": "b", "ontology_property": "Q", "description": "d"}})");
  // The edge id is made from the two ends without the property, so edges with P and Q between the
  // same nodes share one id and both are kept. Name and description stay plain text here, whereas
  // AddNode puts its description under a language.
  EXPECT_EQ(tail(g.edges, 3), records<graph::StaticEdge>(R"([
    {"edgeid": "{edge-a-b}", "domainnode_id": "a", "rangenode_id": "b", "graph_id": "G", "ontologyproperty": "P",
     "name": "n"},
    {"edgeid": "{edge-a-b}", "domainnode_id": "a", "rangenode_id": "b", "graph_id": "G", "ontologyproperty": "Q",
     "description": "d"}])"));
}
