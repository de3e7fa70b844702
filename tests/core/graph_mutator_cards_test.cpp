// AddCard, AddWidgetToCard, DeleteCard, DeleteWidget, DeleteFunction and
// RenameGraph on the small fixture model.
#include <gtest/gtest.h>

#include <string>

#include "graph/cards.hpp"
#include "graph_mutator_fixture.hpp"

namespace graph = brintel::graph;
namespace json = brintel::json;
using namespace brintel::test;

// Both cards are added in one batch: the first gives empty options and so shows the defaults, the
// second sets the optional members and so shows where they end up.
TEST(AddCard, OneCardPerNodegroup) {
  const graph::StaticGraph g = applied(R"(
      {"AddCard": {"nodegroup_id": "ng1", "name": "First", "options": {}}},
      {"AddCard": {"nodegroup_id": "ng2", "name": {"de": "Zweite"}, "component_id": "comp", "config": {"x": 1},
                   "options": {"active": false, "cssclass": "c", "helpenabled": true, "helptext": "h",
                               "helptitle": {"fr": "t"}, "instructions": "i", "is_editable": false,
                               "description": "d", "sortorder": 4, "visible": false}}})");
  // tail skips the one card the model starts with, so the new cards must follow it in the order of
  // the mutations. A plain string becomes an English text, "First" giving {"en": "First"}, while
  // an object keeps its own languages. Help texts that were not given are written as {}, but
  // cssclass, description, config and is_editable are left out of the record.
  EXPECT_EQ(tail(*g.cards, 1), records<graph::StaticCard>(R"([
    {"cardid": "{card-ng-ng1}", "component_id": "f05e4d3a-53c1-11e8-b0ea-784f435179ea", "constraints": [],
     "graph_id": "G", "helptext": {}, "helptitle": {}, "instructions": {}, "name": {"en": "First"},
     "nodegroup_id": "ng1", "sortorder": 0, "active": true, "helpenabled": false, "visible": true},
    {"cardid": "{card-ng-ng2}", "component_id": "comp", "constraints": [], "graph_id": "G",
     "helptext": {"en": "h"}, "helptitle": {"fr": "t"}, "instructions": {"en": "i"}, "name": {"de": "Zweite"},
     "nodegroup_id": "ng2", "cssclass": "c", "description": {"en": "d"}, "sortorder": 4, "config": {"x": 1},
     "active": false, "helpenabled": true, "visible": false, "is_editable": false}])"));
  // The model's own card already covers grp, and a nodegroup takes one card at most.
  EXPECT_EQ(failure(R"({"AddCard": {"nodegroup_id": "grp", "name": "Again", "options": {}}})"),
            "Nodegroup already has a card: grp");
}

// The mutation names no card. The card is found from the node: kind lies in nodegroup grp, whose
// card is card-grp, and the binding gets that card's id.
TEST(AddWidgetToCard, OnTheCardOfTheNodesNodegroup) {
  // The config is stored as given, so an array and an explicit null both come back unchanged.
  // Without sortorder and visible the binding gets 0 and true.
  const graph::StaticGraph g = applied(R"(
      {"AddWidgetToCard": {"node_id": "kind", "widget_id": "W2", "label": "Kind", "config": [1, 2]}},
      {"AddWidgetToCard": {"node_id": "kind", "widget_id": "W2", "label": "Kind", "config": null, "sortorder": 7,
                           "visible": false}})");
  // The same node and widget twice: two bindings with one id.
  EXPECT_EQ(tail(*g.cards_x_nodes_x_widgets, 1), records<graph::StaticCardsXNodesXWidgets>(R"([
    {"card_id": "card-grp", "id": "{cxnxw-kind-W2}", "label": {"en": "Kind"}, "node_id": "kind",
     "widget_id": "W2", "sortorder": 0, "visible": true, "config": [1, 2]},
    {"card_id": "card-grp", "id": "{cxnxw-kind-W2}", "label": {"en": "Kind"}, "node_id": "kind",
     "widget_id": "W2", "sortorder": 7, "visible": false, "config": null}])"));
  // An empty message means that the batch is expected to succeed.
  struct Case {
    const char* name;
    const char* mutation;
    const char* message;
  };
  // The failures follow the lookup from node to nodegroup to card, one step further each time. The
  // root has no nodegroup to name, so its message carries the node id. The last case deletes the
  // card earlier in the same batch, which leaves node and nodegroup in place and makes the card
  // the first thing missing.
  const Case cases[] = {
      {"by id", R"({"AddWidgetToCard": {"node_id": "kind", "widget_id": "W", "label": "", "config": {}}})", ""},
      {"an alias is not an id",
       R"({"AddWidgetToCard": {"node_id": "label", "widget_id": "W", "label": "", "config": {}}})",
       "Node not found: label"},
      {"node without nodegroup",
       R"({"AddWidgetToCard": {"node_id": "root", "widget_id": "W", "label": "", "config": {}}})",
       "Nodegroup not found: root"},
      {"nodegroup without card", R"({"DeleteCard": {"card_id": "card-grp"}},
           {"AddWidgetToCard": {"node_id": "kind", "widget_id": "W", "label": "", "config": {}}})",
       "Card not found for nodegroup: grp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure(c.mutation), c.message);
  }
}

TEST(DeleteCardWidgetFunction, RemoveTheirRecords) {
  // Another card of another nodegroup with its binding, which stays.
  std::string base(kModel);
  // The searched key with its opening bracket is 28 characters long, so the record goes in as the
  // first of the list, and its trailing comma joins it to the one already there.
  base.replace(base.find(R"("cards_x_nodes_x_widgets": [)") + 28, 0,
               R"({"id": "w-other", "card_id": "card-other", "node_id": "kind", "widget_id": "W", "label": {},
                   "config": {}}, )");
  // The extra binding names node kind but another card id. It must survive, because DeleteCard
  // picks bindings by their card and not by node or widget.
  const graph::StaticGraph g = applied(R"({"AddCard": {"nodegroup_id": "other", "name": "O", "options": {}}},
      {"DeleteCard": {"card_id": "card-grp"}})",
                                       {}, base);
  // ASSERT rather than EXPECT, since front() on an empty list is undefined.
  ASSERT_EQ(g.cards->size(), 1u);
  EXPECT_EQ(g.cards->front().nodegroup_id, "other");
  ASSERT_EQ(g.cards_x_nodes_x_widgets->size(), 1u);
  // The fixture's own binding w-lbl sat on card-grp and went with it.
  EXPECT_EQ(g.cards_x_nodes_x_widgets->front().id, "w-other");

  // Both deletions take the id of the mapping record, not that of the widget or function it points
  // to.
  const graph::StaticGraph h = applied(R"({"DeleteWidget": {"widget_mapping_id": "w-lbl"}},
      {"DeleteFunction": {"function_mapping_id": "f1"}})");
  // The last record is gone but the list itself stays, present and empty.
  EXPECT_TRUE(h.cards_x_nodes_x_widgets->empty());
  EXPECT_TRUE(h.functions_x_graphs->empty());

  std::string bare(kModel);  // no binding or function list at all
  // This cuts from the comma before the key to the end of the text, closing brace included, which
  // is why a brace is added again below. The literal spans a line break and must match the layout
  // of kModel exactly; if it were not found, erase would throw.
  bare.erase(bare.find(R"(,
  "cards_x_nodes_x_widgets")"),
             std::string::npos);
  bare += "}";
  struct Case {
    const char* name;
    const char* mutation;
    std::string base;
    const char* message;
  };
  // DeleteCard looks for a card id, so the nodegroup id grp finds nothing. A list that is absent
  // gives the same message as a list without the record.
  const Case cases[] = {
      {"no such card", R"({"DeleteCard": {"card_id": "grp"}})", std::string(kModel),
       "Card not found for nodegroup: grp"},
      {"no such binding", R"({"DeleteWidget": {"widget_mapping_id": "w"}})", std::string(kModel),
       "Widget not found: w"},
      {"no binding list", R"({"DeleteWidget": {"widget_mapping_id": "w-lbl"}})", bare, "Widget not found: w-lbl"},
      {"no such function", R"({"DeleteFunction": {"function_mapping_id": "F"}})", std::string(kModel),
       "Function mapping not found: F"},
      {"no function list", R"({"DeleteFunction": {"function_mapping_id": "f1"}})", bare,
       "Function mapping not found: f1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure(c.mutation, {}, c.base), c.message);
  }
}

TEST(RenameGraph, NamesSlugAndTopNode) {
  struct Case {
    const char* name;
    const char* params;
    const char* graph_name;  // JSON
    const char* text;        // of the root and the top node
    const char* slug;
  };
  // The plain text comes from the English name if there is one, else from the language present.
  // The slug is that text in lower case with underscores for spaces: "Le Lieu" gives "le_lieu". An
  // empty name clears text and slug instead of keeping the old ones.
  const Case cases[] = {
      {"english", R"({"name": {"en": "Heritage Place", "de": "Ort"}})", R"({"de": "Ort", "en": "Heritage Place"})",
       "Heritage Place", "heritage_place"},
      {"another language", R"({"name": {"fr": "Le Lieu"}})", R"({"fr": "Le Lieu"})", "Le Lieu", "le_lieu"},
      {"empty", R"({"name": {}})", "{}", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const graph::StaticGraph g = applied(std::string(R"({"RenameGraph": )") + c.params + "}");
    EXPECT_EQ(json::to_value(g.name), *json::parse(c.graph_name));
    EXPECT_EQ(g.slug, c.slug);
    // The root is held twice, as g.root and as the first entry of nodes, and both copies have to
    // change together.
    EXPECT_EQ(g.root.name, c.text);
    EXPECT_EQ(g.root.alias, c.slug);
    EXPECT_EQ(g.nodes[0].name, c.text);
    EXPECT_EQ(g.nodes[0].alias, c.slug);
    // Other nodes keep their aliases, and the author, not given here, stays as it was.
    EXPECT_EQ(g.nodes[1].alias, "group");
    EXPECT_EQ(g.author, "Ann");
  }
  // Without a name in the mutation, name and slug stay. An empty author clears the field, while
  // description and subtitle keep the languages they are given in.
  const graph::StaticGraph g = applied(R"({"RenameGraph": {"author": "", "description": {"en": "D"},
                                                           "subtitle": {"de": "S"}}})");
  EXPECT_EQ(g.author, std::nullopt);
  EXPECT_EQ(g.description->get("en"), "D");
  EXPECT_EQ(json::to_value(*g.subtitle), *json::parse(R"({"de": "S"})"));
  EXPECT_EQ(g.name.get("en"), "Model");
  EXPECT_EQ(g.slug, "model");
  EXPECT_EQ(applied(R"({"RenameGraph": {"author": "Bo"}})").author, "Bo");
}
