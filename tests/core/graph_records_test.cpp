// Field-table behaviour and compact output of the graph records.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "graph/cards.hpp"
#include "graph/nodes.hpp"
#include "graph/tile.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

namespace json = brintel::json;
using namespace brintel::graph;

namespace {

using ReadFn = std::string (*)(std::string_view);

// "ok" on success, else the reader's message.
template <class T>
std::string read_text(std::string_view text) {
  auto r = json::from_text<T>(text);
  return r ? std::string("ok") : r.error();
}

// Goes through a parsed json::Value instead of straight from text. Besides losing line and column,
// this route no longer sees repeated keys, since json::parse has settled them before the record is
// read: a node with nodeid given twice is "ok" here and "duplicate field" through read_text.
template <class T>
std::string read_value(std::string_view text) {
  auto v = json::parse(text);
  // Keeps a malformed literal from passing as a record error. No expected text in the table starts
  // with "bad fixture: ", so such a row fails and prints what the parser said.
  if (!v) return "bad fixture: " + v.error();
  auto r = json::from_value<T>(*v);
  return r ? std::string("ok") : r.error();
}

// Reads and writes back compactly.
template <class T>
std::string round(std::string_view text) {
  auto r = json::from_text<T>(text);
  // A failed read also comes back as text. The goldens are JSON objects and start with a brace, so
  // a string starting with "error: " can't match one, and the failed comparison prints the
  // reader's message.
  return r ? json::to_text(*r) : "error: " + r.error();
}

// One row of the error table. The function pointer fixes both the record type and the route, for
// example read_value<StaticCard>, so rows for the different records can share one loop.
struct Case {
  const char* what;
  ReadFn read;
  // Borrowed, not owned. Rows made at run time pass c_str() of strings declared ahead of the
  // table, and those must live until the loop has run. The step from const char* to string_view
  // stops at the first NUL, so an input can't hold one.
  const char* input;
  const char* expected;
};

// The four members a node can't do without, left open so that a test can append more members and
// the closing brace. It is 59 characters long, which makes column 60 the place of whatever is
// appended; the expected columns of the node rows depend on that, so changing this text moves
// them.
constexpr const char* kNode4 = R"({"nodeid":"n","name":"N","datatype":"string","graph_id":"g")";

}  // namespace

// Absent required keys are reported one at a time, in table order and at the closing brace: a node
// with nodeid and name complains about datatype and says nothing of graph_id. A wrong type is
// reported as soon as it is met, so {"nodeid":1} gives the type error although three more keys are
// missing.
TEST(GraphRecords, ReadErrorsAndAcceptance) {
  // A std::string, because two character pointers can't be joined with + to build the variants
  // below.
  const std::string node4 = kNode4;
  // The eleven members these card rows start from, again without the closing brace. The order and
  // the empty values matter, because two of the strings below cut pieces out of it by character
  // offset.
  const std::string card11 =
      R"({"active":false,"cardid":"","component_id":"","graph_id":"","helpenabled":false,"helptext":{},)"
      R"("helptitle":{},"instructions":{},"name":{},"nodegroup_id":"","visible":false)";
  // The array form fills members by position, so optional ones need a null to hold their place.
  // These are 17 of the 18 positions; the last may be left off. Dropping the final true as well
  // leaves position 16 without its required value, hence "invalid length 16".
  const std::string card17 = R"([true,"c","k",null,[],null,null,"g",false,{},{},{},null,{},"ng",null,true])";
  // One element more than the 21 a node has. The text reader stops where it expected the closing
  // bracket, at column 107, the first letter of the 22nd element. The value reader knows the
  // element count and reports length 22 instead.
  const std::string node22 =
      R"(["n","N",null,"s",null,"g",false,false,false,null,{},null,null,null,null,false,false,false,null,null,null,null])";
  // The column for a wrong container is the one just before its opening bracket: the colon stands
  // at 69 and the bracket at 70, and 69 is reported. For scalars it is the last character of the
  // value, as with the null ending at 77 in the next string.
  const std::string n1 = node4 + R"(,"config":[]})";
  // Leaving isrequired out gives false, but an explicit null is refused. Being optional as a key
  // doesn't make a member nullable.
  const std::string n2 = node4 + R"(,"isrequired":null})";
  // One above the largest i32. The goldens hold the other side of both limits: 2147483647 on a
  // card and -2147483648 on a binding are read and written back unchanged.
  const std::string n3 = node4 + R"(,"sortorder":2147483648})";
  // A float is refused for its type even when it has no fraction; 2.0 isn't turned into 2.
  const std::string n4 = node4 + R"(,"sortorder":2.0})";
  // The duplicate is noticed at the end of the second key, before its value is read: 59
  // characters, a comma and the eight of "nodeid" with its quotes make column 68.
  const std::string n5 = node4 + R"(,"nodeid":"m"})";
  const std::string n6 = node4 + R"(,"sortorder":-2147483649})";
  const std::string c1 = card11 + R"(,"constraints":null})";
  const std::string c2 = card11 + R"(,"sortorder":1.5})";
  const std::string c3 = card11 + "}";
  // Sixteen is the length of the last member with the comma in front of it: one for the comma,
  // nine for the quoted key, one for the colon and five for false.
  const std::string c4 = card11.substr(0, card11.size() - 16) + "}";      // without "visible"
  // Offsets 28 to 45 hold the component_id member and the comma after it, so joining the text
  // before 28 to the text from 46 leaves a well-formed object. A change to anything earlier in
  // card11 shifts both numbers.
  const std::string c5 = card11.substr(0, 28) + card11.substr(46) + "}";  // without "component_id"
  const std::string c6 = card11 + R"(,"constraints":[1]})";
  // Repeated keys are an error among a record's own members, but config is a free-form map, so a
  // repeat inside it is accepted even by the text reader.
  const std::string n7 = node4 + R"(,"config":{"a":1,"a":2}})";
  // Unlike isrequired, config does take null. The goldens show that it then becomes an empty map
  // and is written as {}.
  const std::string n8 = node4 + R"(,"config":null})";
  // In the array rows the reported length is the position of the first element that can't be left
  // out, not the number given. A node array of two gives 3: alias at position 2 may be absent,
  // datatype at 3 may not. A member that is optional as a key can still be needed in an array:
  // card11 has nothing for position 5, yet a card array of four fails with 5. A binding's visible,
  // at position 6, behaves the same way.
  const Case cases[] = {
      // nodes
      {"empty node", read_text<StaticNode>, "{}", "missing field `nodeid` at line 1 column 2"},
      {"node lacks datatype and graph_id", read_text<StaticNode>, R"({"nodeid":"n","name":"N"})",
       "missing field `datatype` at line 1 column 25"},
      {"node lacks graph_id", read_text<StaticNode>, R"({"nodeid":"n","name":"N","datatype":"s"})",
       "missing field `graph_id` at line 1 column 40"},
      {"missing key after a type error", read_text<StaticNode>, R"({"nodeid":1})",
       "invalid type: integer `1`, expected a string at line 1 column 11"},
      {"node config array", read_text<StaticNode>, n1.c_str(),
       "invalid type: sequence, expected a map at line 1 column 69"},
      {"node isrequired null", read_text<StaticNode>, n2.c_str(),
       "invalid type: null, expected a boolean at line 1 column 77"},
      {"node sortorder too large", read_text<StaticNode>, n3.c_str(),
       "invalid value: integer `2147483648`, expected i32 at line 1 column 82"},
      {"node sortorder too small", read_text<StaticNode>, n6.c_str(),
       "invalid value: integer `-2147483649`, expected i32 at line 1 column 83"},
      {"node sortorder float", read_text<StaticNode>, n4.c_str(),
       "invalid type: floating point `2.0`, expected i32 at line 1 column 75"},
      {"node nodeid twice", read_text<StaticNode>, n5.c_str(), "duplicate field `nodeid` at line 1 column 68"},
      {"node repeated config key", read_text<StaticNode>, n7.c_str(), "ok"},
      {"node as string", read_text<StaticNode>, R"("x")",
       R"(invalid type: string "x", expected struct StaticNode at line 1 column 3)"},
      {"node array 0", read_text<StaticNode>, "[]",
       "invalid length 0, expected struct StaticNode with 21 elements at line 1 column 2"},
      {"node array 2", read_text<StaticNode>, R"(["a","b"])",
       "invalid length 3, expected struct StaticNode with 21 elements at line 1 column 9"},
      {"node array 5", read_text<StaticNode>, R"(["a","b",null,"d",null])",
       "invalid length 5, expected struct StaticNode with 21 elements at line 1 column 23"},
      {"node array 6", read_text<StaticNode>, R"(["a","b",null,"d",null,"g"])", "ok"},
      {"node array 22 text", read_text<StaticNode>, node22.c_str(), "trailing characters at line 1 column 107"},
      {"node array 22 value", read_value<StaticNode>, node22.c_str(),
       "invalid length 22, expected fewer elements in array"},
      {"node nodeid twice value", read_value<StaticNode>, n5.c_str(), "ok"},
      {"node config null value", read_value<StaticNode>, n8.c_str(), "ok"},
      // edges
      {"empty edge", read_text<StaticEdge>, "{}", "missing field `domainnode_id` at line 1 column 2"},
      {"edge array 1", read_text<StaticEdge>, R"(["a"])",
       "invalid length 1, expected struct StaticEdge with 8 elements at line 1 column 5"},
      {"edge array 0", read_value<StaticEdge>, "[]", "invalid length 0, expected struct StaticEdge with 8 elements"},
      {"edge edgeid null", read_text<StaticEdge>, R"({"domainnode_id":"a","rangenode_id":"b","edgeid":null})",
       "invalid type: null, expected a string at line 1 column 53"},
      // nodegroups
      {"empty nodegroup", read_text<StaticNodegroup>, "{}", "missing field `nodegroupid` at line 1 column 2"},
      {"nodegroup array 0", read_text<StaticNodegroup>, "[]",
       "invalid length 0, expected struct StaticNodegroup with 5 elements at line 1 column 2"},
      {"nodegroup cardinality number", read_value<StaticNodegroup>, R"({"nodegroupid":"a","cardinality":1})",
       "invalid type: integer `1`, expected a string"},
      // cards
      {"empty card", read_text<StaticCard>, "{}", "missing field `active` at line 1 column 2"},
      {"card lacks cardid and name", read_value<StaticCard>, R"({"active":true})", "missing field `cardid`"},
      {"card lacks only visible", read_value<StaticCard>, c4.c_str(), "missing field `visible`"},
      {"card without component_id", read_value<StaticCard>, c5.c_str(), "ok"},
      {"card constraints null", read_value<StaticCard>, c1.c_str(), "invalid type: null, expected a sequence"},
      {"card sortorder float", read_value<StaticCard>, c2.c_str(), "invalid type: floating point `1.5`, expected i32"},
      {"card minimal", read_text<StaticCard>, c3.c_str(), "ok"},
      {"card constraint not a record", read_value<StaticCard>, c6.c_str(),
       "invalid type: integer `1`, expected struct StaticConstraint"},
      {"card array 17", read_text<StaticCard>, card17.c_str(), "ok"},
      {"card array 16", read_value<StaticCard>,
       R"([true,"c","k",null,[],null,null,"g",false,{},{},{},null,{},"ng",null])",
       "invalid length 16, expected struct StaticCard with 18 elements"},
      {"card array 15", read_value<StaticCard>, R"([true,"c","k",null,[],null,null,"g",false,{},{},{},null,{},"ng"])",
       "invalid length 16, expected struct StaticCard with 18 elements"},
      {"card array 12", read_value<StaticCard>, R"([true,"c","k",null,[],null,null,"g",false,{},{},{}])",
       "invalid length 13, expected struct StaticCard with 18 elements"},
      {"card array 4", read_value<StaticCard>, R"([true,"c","k",null])",
       "invalid length 5, expected struct StaticCard with 18 elements"},
      {"card array, component_id still has its place", read_value<StaticCard>, R"([true,"c"])",
       "invalid length 2, expected struct StaticCard with 18 elements"},
      {"card as number", read_value<StaticCard>, "3", "invalid type: integer `3`, expected struct StaticCard"},
      // card-node-widget bindings
      {"empty binding", read_text<StaticCardsXNodesXWidgets>, "{}", "missing field `card_id` at line 1 column 2"},
      {"binding without visible", read_value<StaticCardsXNodesXWidgets>,
       R"({"card_id":"c","id":"i","label":{},"node_id":"n","widget_id":"w"})", "ok"},
      {"binding lacks widget_id", read_value<StaticCardsXNodesXWidgets>,
       R"({"card_id":"c","id":"i","label":{},"node_id":"n","visible":true})", "missing field `widget_id`"},
      {"binding array 1", read_value<StaticCardsXNodesXWidgets>, R"(["c"])",
       "invalid length 2, expected struct StaticCardsXNodesXWidgets with 9 elements"},
      {"binding array 5", read_value<StaticCardsXNodesXWidgets>, R"(["c",null,"i",{},"n"])",
       "invalid length 6, expected struct StaticCardsXNodesXWidgets with 9 elements"},
      {"binding array 7", read_value<StaticCardsXNodesXWidgets>, R"(["c",null,"i",{},"n",null,null])",
       "invalid length 7, expected struct StaticCardsXNodesXWidgets with 9 elements"},
      {"binding array 8", read_value<StaticCardsXNodesXWidgets>, R"(["c",null,"i",{},"n",null,true,"w"])", "ok"},
      // constraints
      {"constraint lacks card_id and nodes", read_value<StaticConstraint>,
       R"({"constraintid":"x","uniquetoallinstances":true})", "missing field `card_id`"},
      {"constraint nodes null", read_value<StaticConstraint>,
       R"({"card_id":"c","constraintid":"x","nodes":null,"uniquetoallinstances":true})",
       "invalid type: null, expected a sequence"},
      {"constraint array 3", read_value<StaticConstraint>, R"(["c","x",[]])",
       "invalid length 3, expected struct StaticConstraint with 4 elements"},
      {"constraint array 4", read_value<StaticConstraint>, R"(["c","x",["n"],true])", "ok"},
      // function bindings
      {"function binding empty", read_value<StaticFunctionsXGraphs>, "{}", "missing field `function_id`"},
      {"function binding array 0", read_value<StaticFunctionsXGraphs>, "[]",
       "invalid length 1, expected struct StaticFunctionsXGraphs with 4 elements"},
      {"function binding array 3", read_value<StaticFunctionsXGraphs>, R"([null,"f","g"])",
       "invalid length 3, expected struct StaticFunctionsXGraphs with 4 elements"},
      {"function binding config twice", read_text<StaticFunctionsXGraphs>, R"({"config":null,"config":1})",
       "duplicate field `config` at line 1 column 23"},
      {"function binding as string", read_value<StaticFunctionsXGraphs>, R"("f")",
       R"(invalid type: string "f", expected struct StaticFunctionsXGraphs)"},
      // tiles
      {"empty tile", read_text<StaticTile>, "{}", "missing field `nodegroup_id` at line 1 column 2"},
      {"tile lacks resourceinstance_id", read_value<StaticTile>, R"({"nodegroup_id":"a"})",
       "missing field `resourceinstance_id`"},
      {"tile data null", read_value<StaticTile>, R"({"data":null,"nodegroup_id":"a","resourceinstance_id":""})",
       "invalid type: null, expected a map"},
      {"tile sortorder large", read_value<StaticTile>,
       R"({"nodegroup_id":"a","resourceinstance_id":"","sortorder":2147483648})",
       "invalid value: integer `2147483648`, expected i32"},
      {"tile array 0", read_text<StaticTile>, "[]",
       "invalid length 1, expected struct StaticTile with 7 elements at line 1 column 2"},
      {"tile array 3", read_value<StaticTile>, R"([{},"a","r"])",
       "invalid length 3, expected struct StaticTile with 7 elements"},
      {"tile array 7", read_value<StaticTile>, R"([{},"a","r",null,null,null,null])", "ok"},
      {"tile as bool", read_value<StaticTile>, "true", "invalid type: boolean `true`, expected struct StaticTile"},
  };
  // EXPECT rather than ASSERT, so one wrong row doesn't hide the rows after it; the label tells
  // which row failed.
  for (const Case& c : cases) EXPECT_EQ(c.read(c.input), c.expected) << c.what;
}

// Compares whole texts, so member order, the choice between null and omission, and escaping are
// all pinned. Members come out in a fixed table order however the input ordered them, and unknown
// keys such as "extra" are dropped.
TEST(GraphRecords, CompactGolden) {
  struct Golden {
    const char* what;
    std::string (*rt)(std::string_view);
    // Owned strings here, unlike the error table, because some inputs are joined from kNode4
    // inside the initializer and would otherwise point into temporaries.
    std::string input;
    std::string expected;
  };
  const Golden goldens[] = {
      {"node with four keys", round<StaticNode>, kNode4 + std::string("}"),
       R"({"nodeid":"n","name":"N","alias":null,"datatype":"string","nodegroup_id":null,"graph_id":"g",)"
       R"("is_collector":false,"isrequired":false,"exportable":false,"sortorder":null,"config":{},"parentproperty":null,)"
       R"("ontologyclass":null,"description":null,"fieldname":null,"hascustomalias":false,"issearchable":false,)"
       R"("istopnode":false,"sourcebranchpublication_id":null})"},
      {"node, full", round<StaticNode>,
       R"({"is_immutable":false,"source_identifier_id":"s","config":{"b":[1,{"y":2,"x":"\u0001é"}],"a":null},)"
       R"("description":"d","sortorder":-1,"extra":[1],"alias":"al","nodegroup_id":"ng","nodeid":"n","name":"N",)"
       R"("datatype":"string","graph_id":"g","istopnode":true})",
       R"({"nodeid":"n","name":"N","alias":"al","datatype":"string","nodegroup_id":"ng","graph_id":"g",)"
       R"("is_collector":false,"isrequired":false,"exportable":false,"sortorder":-1,)"
       R"("config":{"a":null,"b":[1,{"x":"\u0001é","y":2}]},"parentproperty":null,)"
       R"("ontologyclass":null,"description":{"en":"d"},"fieldname":null,"hascustomalias":false,"issearchable":false,)"
       R"("istopnode":true,"sourcebranchpublication_id":null,"source_identifier_id":"s","is_immutable":false})"},
      {"node config null and description null", round<StaticNode>,
       kNode4 + std::string(R"(,"config":null,"description":null,"is_immutable":null})"),
       R"({"nodeid":"n","name":"N","alias":null,"datatype":"string","nodegroup_id":null,"graph_id":"g",)"
       R"("is_collector":false,"isrequired":false,"exportable":false,"sortorder":null,"config":{},"parentproperty":null,)"
       R"("ontologyclass":null,"description":null,"fieldname":null,"hascustomalias":false,"issearchable":false,)"
       R"("istopnode":false,"sourcebranchpublication_id":null})"},
      {"node texts with escapes beside plain ones", round<StaticNode>,
       R"({"nodeid":"n","name":"N","datatype":"string","graph_id":"g\"q\/\u00e9\n","alias":"a\\b",)"
       R"("nodegroup_id":"ng\u0001","description":{"en":"x\ty","fr":"plain"}})",
       R"({"nodeid":"n","name":"N","alias":"a\\b","datatype":"string","nodegroup_id":"ng\u0001","graph_id":"g\"q/é\n",)"
       R"("is_collector":false,"isrequired":false,"exportable":false,"sortorder":null,"config":{},"parentproperty":null,)"
       R"("ontologyclass":null,"description":{"en":"x\ty","fr":"plain"},"fieldname":null,"hascustomalias":false,)"
       R"("issearchable":false,"istopnode":false,"sourcebranchpublication_id":null})"},
      {"edge with an escaped id", round<StaticEdge>,
       R"({"rangenode_id":"b\u0022","domainnode_id":"a","name":"\u00e9"})",
       R"({"domainnode_id":"a","rangenode_id":"b\"","edgeid":"","graph_id":"","name":"é","ontologyproperty":null,"description":null})"},
      {"edge", round<StaticEdge>, R"({"rangenode_id":"b","domainnode_id":"a"})",
       R"({"domainnode_id":"a","rangenode_id":"b","edgeid":"","graph_id":"","name":null,"ontologyproperty":null,"description":null})"},
      {"nodegroup array", round<StaticNodegroup>, R"(["x"])",
       R"({"nodegroupid":"x","cardinality":null,"parentnodegroup_id":null,"legacygroupid":null})"},
      {"card, eleven keys", round<StaticCard>,
       R"({"active":false,"cardid":"","component_id":"","graph_id":"","helpenabled":false,"helptext":{},)"
       R"("helptitle":{},"instructions":{},"name":{},"nodegroup_id":"","visible":false,"config":null,"cssclass":null})",
       R"({"active":false,"cardid":"","component_id":"","constraints":[],"description":null,"graph_id":"",)"
       R"("helpenabled":false,"helptext":{},"helptitle":{},"instructions":{},"is_editable":null,"name":{},)"
       R"("nodegroup_id":"","sortorder":null,"visible":false})"},
      {"card without component_id, with config", round<StaticCard>,
       R"({"active":true,"cardid":"c","component_id":null,"config":{},"graph_id":"g","helpenabled":true,"helptext":null,)"
       R"("helptitle":"t","instructions":{"de":"i"},"name":{"en":"n"},"nodegroup_id":"ng","visible":true,)"
       R"("sortorder":2147483647,"source_identifier_id":"s","constraints":[["c","x",["n"],true]]})",
       R"({"active":true,"cardid":"c","config":{},"constraints":[{"card_id":"c","constraintid":"x","nodes":["n"],)"
       R"("uniquetoallinstances":true}],"description":null,"graph_id":"g","helpenabled":true,"helptext":{"en":""},)"
       R"("helptitle":{"en":"t"},"instructions":{"de":"i"},"is_editable":null,"name":{"en":"n"},"nodegroup_id":"ng",)"
       R"("sortorder":2147483647,"visible":true,"source_identifier_id":"s"})"},
      {"binding without config and visible", round<StaticCardsXNodesXWidgets>,
       R"({"card_id":"c","id":"i","label":"l","node_id":"n","widget_id":"w","sortorder":-2147483648})",
       R"({"card_id":"c","config":null,"id":"i","label":{"en":"l"},"node_id":"n","sortorder":-2147483648,"widget_id":"w"})"},
      {"binding with visible", round<StaticCardsXNodesXWidgets>,
       R"({"card_id":"c","config":{"a":1},"id":"i","label":{},"node_id":"n","visible":false,"widget_id":"w","source_identifier_id":"s"})",
       R"({"card_id":"c","config":{"a":1},"id":"i","label":{},"node_id":"n","sortorder":null,"visible":false,"widget_id":"w","source_identifier_id":"s"})"},
      {"constraint with no nodes", round<StaticConstraint>,
       R"({"card_id":"c","constraintid":"x","nodes":[],"uniquetoallinstances":false})",
       R"({"card_id":"c","constraintid":"x","nodes":[],"uniquetoallinstances":false})"},
      {"function binding without config", round<StaticFunctionsXGraphs>,
       R"({"id":"i","graph_id":"g","function_id":"f","other":1})",
       R"({"config":null,"function_id":"f","graph_id":"g","id":"i"})"},
      {"tile, minimal", round<StaticTile>,
       R"({"nodegroup_id":"a","resourceinstance_id":"","tileid":null,"sortorder":null,"extra":1})",
       R"({"data":{},"nodegroup_id":"a","resourceinstance_id":""})"},
      {"tile, full", round<StaticTile>,
       R"({"sortorder":0,"provisionaledits":[],"parenttile_id":"p","tileid":"t","resourceinstance_id":"r","nodegroup_id":"a","data":{"z":1,"b":{"en":"x"}}})",
       R"({"data":{"b":{"en":"x"},"z":1},"nodegroup_id":"a","resourceinstance_id":"r","tileid":"t","parenttile_id":"p","provisionaledits":[],"sortorder":0})"},
  };
  for (const Golden& g : goldens) EXPECT_EQ(g.rt(g.input), g.expected) << g.what;
}

// The value route sorts a record's members by key, where the compact writer keeps table order:
// source_identifier_id stands before visible here and after it in the compact card. What gets left
// out must be the same on both routes.
TEST(GraphRecords, ValueWriterSortsKeysAndKeepsOmissions) {
  // component_id and config are absent, to show that the value omits them instead of holding
  // nulls, and the name lists en before de, to show that nested keys are sorted too.
  auto card = json::from_text<StaticCard>(
      R"({"active":true,"cardid":"c","graph_id":"g","helpenabled":true,"helptext":{},"helptitle":{},)"
      R"("instructions":{},"name":{"en":"n","de":"m"},"nodegroup_id":"ng","visible":true,"source_identifier_id":"s"})");
  // Stops the test here, since the next step dereferences the card.
  ASSERT_TRUE(card) << card.error();
  EXPECT_EQ(json::to_string(json::to_value(*card)),
            R"({"active":true,"cardid":"c","constraints":[],"description":null,"graph_id":"g","helpenabled":true,)"
            R"("helptext":{},"helptitle":{},"instructions":{},"is_editable":null,"name":{"de":"m","en":"n"},)"
            R"("nodegroup_id":"ng","sortorder":null,"source_identifier_id":"s","visible":true})");
  auto node = StaticNode::deserialize(kNode4 + std::string("}"));
  ASSERT_TRUE(node);
  // Nineteen of the node's 21 members; the two left out are the ones the compact text omits as
  // well. The order is by character code, which puts is_collector ahead of isrequired because an
  // underscore sorts before a lower-case letter.
  EXPECT_EQ(
      json::to_string(node->serialize_value()),
      R"({"alias":null,"config":{},"datatype":"string","description":null,"exportable":false,"fieldname":null,)"
      R"("graph_id":"g","hascustomalias":false,"is_collector":false,"isrequired":false,"issearchable":false,)"
      R"("istopnode":false,"name":"N","nodegroup_id":null,"nodeid":"n","ontologyclass":null,"parentproperty":null,)"
      R"("sortorder":null,"sourcebranchpublication_id":null})");
  // The node ends at column 60. The space at 61 is skipped, and the x at 62 is the first character
  // that can't follow a finished document.
  EXPECT_EQ(StaticNode::deserialize(kNode4 + std::string("} x")).error(), "trailing characters at line 1 column 62");
}

// A node counts as root when its nodegroup_id is missing or empty. The istopnode flag plays no
// part: with a nodegroup set, the node isn't a root even though the flag is true.
TEST(GraphRecords, IsRootAndCopies) {
  StaticNode n;
  EXPECT_TRUE(n.is_root());
  n.nodegroup_id = "";
  EXPECT_TRUE(n.is_root());
  n.nodegroup_id = "x";
  n.istopnode = true;
  EXPECT_FALSE(n.is_root());

  // Inserted as b then a, so the text compared further down also shows that the map keeps its keys
  // sorted.
  n.config.insert_or_assign("b", json::Value(1));
  n.config.insert_or_assign("a", json::Value(2));
  n.description = StaticTranslatableString::from_string("d");
  // Taken after config and description are filled, because those are the members where a shallow
  // copy would let a later change show through in the source.
  StaticNode copy = n.clone();
  EXPECT_EQ(json::to_text(copy), json::to_text(n));
  // Replaces a value under an existing key instead of adding one, so sharing between the two maps
  // would show up as a 3 in the source.
  copy.config.insert_or_assign("a", json::Value(3));
  copy.description = StaticTranslatableString::from_string("changed");
  // Both original values are still there after the copy was changed, and the description below
  // still reads "d".
  EXPECT_EQ(n.config.text(), R"({"a":2,"b":1})");
  EXPECT_EQ(n.description->value().get("en"), "d");

  StaticCard card;
  // Aggregate order is card_id, constraintid, nodes, uniquetoallinstances, the same order the
  // array form of a constraint uses.
  card.constraints.push_back(StaticConstraint{"c", "x", {"n"}, true});
  StaticCard card_copy = card;
  // Changes a vector two levels down, inside a constraint inside the card, to check that the copy
  // reaches that deep.
  card_copy.constraints[0].nodes.push_back("m");
  card_copy.name = StaticTranslatableString::from_string("x");
  EXPECT_EQ(card.constraints[0].nodes.size(), 1u);
  // A card made by default has a name with no translations at all, not an empty English one.
  EXPECT_TRUE(card.name.value().translations.empty());

  StaticTile t = StaticTile::new_empty("ng");
  // The empty resourceinstance_id is still written, since it is a required member, while the unset
  // optional ones are left out.
  EXPECT_EQ(json::to_text(t), R"({"data":{},"nodegroup_id":"ng","resourceinstance_id":""})");
  StaticTile t2 = t;
  // The data map must be independent as well: adding a key to the copy leaves the first tile's map
  // empty.
  t2.data.insert_or_assign("k", json::Value("v"));
  EXPECT_TRUE(t.data.empty());
}
