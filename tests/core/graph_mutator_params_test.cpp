// Reading the mutation parameter records and the cardinality and error texts.
#include <gtest/gtest.h>

#include <string>

#include "graph_mutator/errors.hpp"
#include "graph_mutator/mutations/mutation.hpp"
#include "json/record.hpp"

namespace gm = brintel::graph_mutator;
namespace json = brintel::json;
using gm::Cardinality;
using gm::MutationError;

namespace {

// The reader's message for a text, or "ok".
template <class T>
std::string message(std::string_view text) {
  // The error is read only when the result holds no value. "ok" stands in for success so that a
  // table of messages can also list a text that must be accepted, as the sort order limit does.
  auto r = json::from_text<T>(text);
  return r ? "ok" : r.error();
}

// Reads a record that is expected to be valid. On failure the test is marked failed and a default
// record is returned, so later checks still run without touching a missing value. T therefore has
// to be default constructible.
template <class T>
T read_ok(std::string_view text) {
  auto r = json::from_text<T>(text);
  EXPECT_TRUE(r) << text << ": " << r.error();
  return r ? *r : T{};
}

// A named type, so that the calls below can pass plain braced pairs of a JSON text and the message
// it must give.
struct MessageCase {
  const char* text;
  const char* expected;
};

// T appears in no parameter, so it cannot be deduced and each call has to name the record type.
// Failures are not fatal, and the JSON text is printed to tell the cases apart.
template <class T>
void expect_messages(std::initializer_list<MessageCase> cases) {
  for (const auto& c : cases) EXPECT_EQ(message<T>(c.text), c.expected) << c.text;
}

// A record that names node `id` and leaves everything else unset.
template <class T>
T naming(std::string id) {
  // Works for a record type that has a node_id. Setting the field by name keeps the expectation
  // independent of field order, and comparing with the result proves that a reader touched nothing
  // but the id.
  T t;
  t.node_id = std::move(id);
  return t;
}

// The datatype is a second required field of this record, so naming() alone does not describe a
// readable one.
gm::ChangeNodeTypeParams changing_type(std::string id, std::string datatype) {
  auto p = naming<gm::ChangeNodeTypeParams>(std::move(id));
  p.datatype = std::move(datatype);
  return p;
}

}  // namespace

// The rule has no failure: text that does not mean one means N.
TEST(Cardinality, TextRule) {
  // Only "1" and "one" in any letter case give One. Nothing is trimmed, so " 1" and "1 " give N,
  // and so do "2" and the empty text. Callers that need to refuse a misspelled cardinality have to
  // check it before using this function.
  const std::pair<const char*, Cardinality> cases[] = {
      {"1", Cardinality::One}, {"one", Cardinality::One}, {"ONE", Cardinality::One}, {"oNe", Cardinality::One},
      {"n", Cardinality::N},   {"N", Cardinality::N},     {"many", Cardinality::N},  {"2", Cardinality::N},
      {" 1", Cardinality::N},  {" one", Cardinality::N},  {"", Cardinality::N},      {"1 ", Cardinality::N},
  };
  // The quotes around the text make leading and trailing spaces visible in a failure message.
  for (const auto& [text, want] : cases) EXPECT_EQ(gm::cardinality_from(text), want) << '"' << text << '"';
  // The short forms read back to the same values by the rule above: "1" gives One and "n" gives N.
  EXPECT_EQ(gm::cardinality_as_str(Cardinality::One), "1");
  EXPECT_EQ(gm::cardinality_as_str(Cardinality::N), "n");
}

// These texts are compared exactly, and other tests build on them: the conversion of instructions
// expects the "Invalid subgraph: " prefix in front of its own reasons.
TEST(MutationError, DisplayTexts) {
  // The argument order matters where several strings are passed: invalid_datatype takes the node,
  // the expected and then the found type. card_not_found and card_already_exists name a nodegroup,
  // not a card. The found publication id is optional and prints as Some("...") with inner quotes
  // escaped, or as None, while the expected id is printed bare. other() adds no prefix.
  const std::pair<MutationError, const char*> cases[] = {
      {MutationError::parent_not_found("p"), "Parent node not found: p"},
      {MutationError::node_not_found("n"), "Node not found: n"},
      {MutationError::nodegroup_not_found("g"), "Nodegroup not found: g"},
      {MutationError::card_not_found("g"), "Card not found for nodegroup: g"},
      {MutationError::card_already_exists("g"), "Nodegroup already has a card: g"},
      {MutationError::no_widget_for_datatype("d"), "No default widget for datatype: d"},
      {MutationError::widget_not_found("w"), "Widget not found: w"},
      {MutationError::json_error("bad"), "JSON error: bad"},
      {MutationError::alias_clash("a"), "Alias already exists in target graph: a"},
      {MutationError::branch_has_no_root(), "Branch has no root node"},
      {MutationError::invalid_subgraph("m"), "Invalid subgraph: m"},
      {MutationError::inconsistent_branch_publication("n1", "p1", "p\"2"),
       "Inconsistent branch publication ID at node n1: expected p1, found Some(\"p\\\"2\")"},
      {MutationError::inconsistent_branch_publication("n1", "p1", std::nullopt),
       "Inconsistent branch publication ID at node n1: expected p1, found None"},
      {MutationError::no_branch_nodes_found("t"), "No branch nodes found at target: t"},
      {MutationError::invalid_datatype("n", "concept", "string"),
       "Invalid datatype for node n: expected concept, found string"},
      {MutationError::function_not_found("f"), "Function mapping not found: f"},
      {MutationError::cannot_delete_root_node("r"), "Cannot delete root node: r"},
      {MutationError::node_has_dependent_widgets("n"), "Node has dependent widgets, cannot change type: n"},
      {MutationError::alias_already_exists("a"), "Alias already exists: a"},
      {MutationError::invalid_config("a", "not an object"), "Invalid config for node 'a': not an object"},
      {MutationError::extension_not_found("x"), "Extension mutation not found: x"},
      {MutationError::no_extension_registry("x"), "Extension mutation 'x' used but no registry provided"},
      {MutationError::other("exactly this"), "exactly this"},
  };
  for (const auto& [e, text] : cases) EXPECT_EQ(e.to_string(), text);
}

// Flags left out of the record are true. A build request with no options object at all gets false
// for both instead, so the two defaults must not be merged.
TEST(MutationParams, RequestOptions) {
  using O = gm::MutationRequestOptions;
  auto o = read_ok<O>(R"({})");
  EXPECT_TRUE(o.autocreate_card && o.autocreate_widget);
  o = read_ok<O>(R"({"autocreate_card": false})");
  EXPECT_FALSE(o.autocreate_card);
  EXPECT_TRUE(o.autocreate_widget);
  // The array form may stop early, even at zero elements, because both fields have defaults.
  o = read_ok<O>(R"([])");
  EXPECT_TRUE(o.autocreate_card && o.autocreate_widget);
  // Elements fill the fields in declared order, so a single one sets autocreate_card and leaves
  // the other at its default.
  o = read_ok<O>(R"([false])");
  EXPECT_TRUE(!o.autocreate_card && o.autocreate_widget);
  // A missing flag is fine, but an explicit null is not, neither for a flag nor for the whole
  // record. An element too many is reported at its first character: in [true, true, true] the
  // third value begins at column 14.
  expect_messages<O>({
      {R"({"autocreate_card": null})", "invalid type: null, expected a boolean at line 1 column 24"},
      {R"(null)", "invalid type: null, expected struct MutationRequestOptions at line 1 column 4"},
      {R"([true, true, true])", "trailing characters at line 1 column 14"},
  });
  // The two flags are given different values, so a conversion that swapped them or dropped one
  // would be noticed.
  EXPECT_EQ(gm::MutatorOptions::from(O{false, true}), (gm::MutatorOptions{false, true}));
}

// Covers the record with the most required fields. The optional ones are parent_alias, description
// and config; options must be present, even if it is an empty object.
TEST(MutationParams, AddNode) {
  auto p = read_ok<gm::AddNodeParams>(
      R"({"alias": "a", "name": "A", "cardinality": "n", "datatype": "string", "ontology_class": "E41",
          "parent_property": "P1", "options": {}})");
  // The braces list the fields in declared order, which is also the order of the array form below.
  // Moving a field in the struct would change both.
  EXPECT_EQ(p, (gm::AddNodeParams{
                   std::nullopt, "a", "A", Cardinality::N, "string", "E41", "P1", std::nullopt, std::nullopt, {}}));
  // Cardinality is read by the lenient text rule, so even the empty string is accepted as N. An
  // add_node instruction is stricter and refuses "MANY".
  const std::pair<const char*, Cardinality> cards[] = {{"One", Cardinality::One}, {"1", Cardinality::One},
                                                       {"n", Cardinality::N},     {"N", Cardinality::N},
                                                       {"many", Cardinality::N},  {"", Cardinality::N}};
  for (const auto& [text, want] : cards) {
    // In array form this record needs all ten elements, so the unset description and config are
    // written as null to hold their places.
    std::string doc = std::string(R"(["p", "a", "A", ")") + text + R"(", "semantic", "E", "P", null, null, {}])";
    EXPECT_EQ(read_ok<gm::AddNodeParams>(doc).cardinality, want) << text;
  }
  // For an optional field, null means the same as leaving it out. The unknown key "comment" is
  // skipped together with its nested value, and -2147483648 is the lowest sort order that fits.
  p = read_ok<gm::AddNodeParams>(
      R"({"parent_alias": null, "alias": "a", "name": "A", "cardinality": "1", "datatype": "string",
          "ontology_class": "", "parent_property": "", "description": "d", "config": null,
          "options": {"exportable": true, "fieldname": null, "sortorder": -2147483648, "istopnode": false},
          "comment": [1, {"x": 2}]})");
  EXPECT_FALSE(p.parent_alias);
  EXPECT_FALSE(p.config);
  EXPECT_EQ(p.description, "d");
  // Positional again: exportable is first, istopnode seventh and sortorder eighth, with the five
  // between the first two left unset.
  EXPECT_EQ(p.options, (gm::NodeOptions{true, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                        false, INT32_MIN}));
  // Options may be an array inside an object. The fourth of its eight elements is is_collector and
  // the last is sortorder.
  p = read_ok<gm::AddNodeParams>(
      R"({"alias": "a", "name": "A", "cardinality": "1", "datatype": "s", "ontology_class": "",
          "parent_property": "", "config": {"k": [1]}, "options": [null, null, null, true, null, null, null, 7]})");
  EXPECT_EQ(json::to_text(*p.config), R"({"k":[1]})");
  EXPECT_EQ(p.options.is_collector, true);
  EXPECT_EQ(p.options.sortorder, 7);

  // The reader stops at the first problem. A repeated key is reported at the end of its second
  // appearance, column 22, before its value is read. Missing fields are noticed only at the
  // closing brace, and the first required one in declared order is named: {"name": "A"} lacks
  // several, but alias is reported. An eleventh array element counts as trailing characters, not
  // as a wrong length.
  expect_messages<gm::AddNodeParams>({
      {R"({"alias": "a", "name": "A", "cardinality": "n", "datatype": "string", "ontology_class": "E41", "parent_property": "P1"})",
       "missing field `options` at line 1 column 119"},
      {R"({"alias": "a", "alias": "b"})", "duplicate field `alias` at line 1 column 22"},
      {R"({"name": "A"})", "missing field `alias` at line 1 column 13"},
      {R"({"alias": "a", "name": "A", "cardinality": 1})",
       "invalid type: integer `1`, expected a string at line 1 column 44"},
      {R"({"alias": "a", "name": null})", "invalid type: null, expected a string at line 1 column 27"},
      {R"(["p", "a"])", "invalid length 2, expected struct AddNodeParams with 10 elements at line 1 column 10"},
      {R"(["p", "a", "A", "1", "s", "o", "pp", null, null, {}, 1])", "trailing characters at line 1 column 54"},
      {R"("AddNode")", "invalid type: string \"AddNode\", expected struct AddNodeParams at line 1 column 9"},
      {R"(5)", "invalid type: integer `5`, expected struct AddNodeParams at line 1 column 1"},
  });
  // Sort orders are checked against the 32-bit range: 2147483647 is accepted and 2147483648
  // refused. Instruction params wrap such numbers instead, so the two ways in differ. 1.0 is
  // refused although it is whole, and nothing is converted from text. All fields are optional in
  // an object, yet the array form needs all eight, so [] fails where {} works.
  expect_messages<gm::NodeOptions>({
      {R"({"sortorder": 2147483648})", "invalid value: integer `2147483648`, expected i32 at line 1 column 24"},
      {R"({"sortorder": -2147483649})", "invalid value: integer `-2147483649`, expected i32 at line 1 column 25"},
      {R"({"sortorder": 1.0})", "invalid type: floating point `1.0`, expected i32 at line 1 column 17"},
      {R"({"sortorder": "1"})", "invalid type: string \"1\", expected i32 at line 1 column 17"},
      {R"({"sortorder": 2147483647})", "ok"},
      {R"({"exportable": "true"})", "invalid type: string \"true\", expected a boolean at line 1 column 21"},
      {R"([])", "invalid length 0, expected struct NodeOptions with 8 elements at line 1 column 2"},
      {R"(null)", "invalid type: null, expected struct NodeOptions at line 1 column 4"},
  });
}

// Two small records that show how optional fields behave in the two forms: an object may leave
// them out, an array may not.
TEST(MutationParams, NodegroupAndEdge) {
  // The missing parent alias stays unset, which is how a nodegroup without a parent is written.
  EXPECT_EQ(read_ok<gm::AddNodegroupParams>(R"({"nodegroup_id": "g", "cardinality": "ONE"})"),
            (gm::AddNodegroupParams{std::nullopt, "g", Cardinality::One}));
  EXPECT_EQ(read_ok<gm::AddEdgeParams>(R"(["x", "y", "P1", null, null])"),
            (gm::AddEdgeParams{"x", "y", "P1", std::nullopt, std::nullopt}));
  // An empty ontology property is a valid value. What the record does not allow is leaving the key
  // out, as the first message below shows.
  EXPECT_EQ(
      read_ok<gm::AddEdgeParams>(R"({"from_node_id": "x", "to_node_id": "y", "ontology_property": "", "name": "n"})"),
      (gm::AddEdgeParams{"x", "y", "", "n", std::nullopt}));
  // Three elements cover all required fields of an edge, but the array is still refused because
  // name and description need their places.
  expect_messages<gm::AddEdgeParams>({
      {R"({"from_node_id": "x", "to_node_id": "y"})", "missing field `ontology_property` at line 1 column 40"},
      {R"(["x", "y", "P1"])", "invalid length 3, expected struct AddEdgeParams with 5 elements at line 1 column 16"},
  });
  // The optional parent_alias comes first in the array, so null has to fill its place, and the
  // cardinality is the third element that is missing here.
  expect_messages<gm::AddNodegroupParams>({
      {R"({"nodegroup_id": "g"})", "missing field `cardinality` at line 1 column 21"},
      {R"([null, "g"])", "invalid length 2, expected struct AddNodegroupParams with 3 elements at line 1 column 11"},
  });
}

// Unlike the records for adding, most of these accept an array that ends once the required fields
// are given. Whether a short array is allowed is thus a property of each record and cannot be
// assumed from its optional fields.
TEST(MutationParams, NodeEdits) {
  EXPECT_EQ(read_ok<gm::UpdateNodeParams>(R"({"node_id": "a"})"), naming<gm::UpdateNodeParams>("a"));
  // Keys that UpdateNodeOptions does not have are skipped.
  EXPECT_EQ(read_ok<gm::UpdateNodeParams>(R"({"node_id": "a", "options": {"istopnode": true}})"),
            naming<gm::UpdateNodeParams>("a"));
  EXPECT_EQ(read_ok<gm::UpdateNodeParams>(R"(["a"])"), naming<gm::UpdateNodeParams>("a"));
  // The config may be any JSON value, here a bare number. The options array stops after two of
  // five, and the empty fieldname is kept as a set value, so it can be told apart from a field
  // that was not mentioned.
  auto u = read_ok<gm::UpdateNodeParams>(R"({"node_id": "a", "config": 3, "options": [false, ""]})");
  EXPECT_EQ(json::to_text(*u.config), "3");
  EXPECT_EQ(u.options, (gm::UpdateNodeOptions{false, "", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(read_ok<gm::RenameNodeParams>(R"(["a"])"), naming<gm::RenameNodeParams>("a"));
  // Two elements are enough here because datatype, the second field, is the last required one.
  EXPECT_EQ(read_ok<gm::ChangeNodeTypeParams>(R"(["a", "number"])"), changing_type("a", "number"));
  EXPECT_EQ(read_ok<gm::ChangeCardinalityParams>(R"(["a", "n"])"), (gm::ChangeCardinalityParams{"a", Cardinality::N}));
  // The extra nodegroup_id is skipped. A text written for another kind of delete is thus accepted
  // as long as it also has a node_id.
  EXPECT_EQ(read_ok<gm::DeleteNodeParams>(R"({"node_id": "a", "nodegroup_id": "b"})").node_id, "a");
  EXPECT_EQ(read_ok<gm::DeleteNodeParams>(R"(["a"])").node_id, "a");
  // Keys in an object may come in any order: collection_id is given first here, but the values
  // still reach the right fields.
  EXPECT_EQ(read_ok<gm::ConceptChangeCollectionParams>(R"({"collection_id": "c", "node_id": "n"})"),
            (gm::ConceptChangeCollectionParams{"n", "c"}));

  // Options may be left out but not set to null, since the field is a record with defaults and not
  // an optional one. The length message names all seven elements, although one would have been
  // enough.
  expect_messages<gm::UpdateNodeParams>({
      {R"({"node_id": "a", "options": null})",
       "invalid type: null, expected struct UpdateNodeOptions at line 1 column 32"},
      {R"({"node_id": "a", "name": 1})", "invalid type: integer `1`, expected a string at line 1 column 26"},
      {R"([])", "invalid length 0, expected struct UpdateNodeParams with 7 elements at line 1 column 2"},
  });
  // The array [“a”] fails for this record where it works for a rename, because the datatype is
  // still missing.
  expect_messages<gm::ChangeNodeTypeParams>({
      {R"({"node_id": "a"})", "missing field `datatype` at line 1 column 16"},
      {R"(["a"])", "invalid length 1, expected struct ChangeNodeTypeParams with 8 elements at line 1 column 5"},
  });
  // The text "1" means One, but the number 1 is refused; the type is checked before the text rule
  // is applied.
  expect_messages<gm::ChangeCardinalityParams>({
      {R"({"node_id": "a", "cardinality": 1})", "invalid type: integer `1`, expected a string at line 1 column 33"},
  });
  // The unknown node_id is skipped first, so the complaint is about the missing nodegroup_id. The
  // length message uses the singular "element" for a record with one field.
  expect_messages<gm::DeleteNodegroupParams>({
      {R"({"node_id": "a"})", "missing field `nodegroup_id` at line 1 column 16"},
      {R"([])", "invalid length 0, expected struct DeleteNodegroupParams with 1 element at line 1 column 2"},
      {R"(["a", "b"])", "trailing characters at line 1 column 7"},
  });
  // The second node_id is refused at its key, column 26, so neither value silently wins.
  expect_messages<gm::DeleteNodeParams>({
      {R"({"node_id": "a", "node_id": "b"})", "duplicate field `node_id` at line 1 column 26"},
  });
}

// The texts shown to users on cards are translatable maps, while a widget's label is plain text.
// The checks below depend on that difference.
TEST(MutationParams, CardsWidgetsFunctions) {
  auto c = read_ok<gm::AddCardParams>(R"({"nodegroup_id": "g", "name": {"en": "N", "de": "M"}, "options": {}})");
  // std::map sorts its keys, so the order of the languages in the JSON text does not matter to the
  // comparison.
  EXPECT_EQ(c.name.translations, (std::map<std::string, std::string>{{"de", "M"}, {"en", "N"}}));
  EXPECT_EQ(c.options, gm::CardOptions{});
  EXPECT_FALSE(c.config);
  EXPECT_FALSE(c.component_id);
  // A name given as null is the empty English text; as a plain string, English.
  c = read_ok<gm::AddCardParams>(R"({"nodegroup_id": "g", "name": null, "options": {}, "config": null})");
  EXPECT_EQ(c.name.translations, (std::map<std::string, std::string>{{"en", ""}}));
  EXPECT_FALSE(c.config);
  // The full array form: nodegroup, name, component, options, config. A plain string is taken as
  // the English name.
  c = read_ok<gm::AddCardParams>(
      R"(["g", "Card", "cmp", {"helptext": {"fr": "aide"}, "sortorder": 3, "description": null}, {"a": 1}])");
  EXPECT_EQ(c.name.translations, (std::map<std::string, std::string>{{"en", "Card"}}));
  EXPECT_EQ(c.component_id, "cmp");
  // A map is kept as given; no English entry is added to one that has only French.
  EXPECT_EQ(c.options.helptext->translations, (std::map<std::string, std::string>{{"fr", "aide"}}));
  EXPECT_EQ(c.options.sortorder, 3);
  // A null description is unset, whereas a null name becomes an empty English text: the first
  // field is optional and the second is required.
  EXPECT_FALSE(c.options.description);
  EXPECT_EQ(json::to_text(*c.config), R"({"a":1})");

  // The config of a widget is required, but null is a valid value for it and is kept as a JSON
  // null. For a card the same null leaves the config unset.
  auto w = read_ok<gm::AddWidgetParams>(
      R"({"node_id": "n", "widget_id": "w", "label": "L", "config": null, "comment": "x"})");
  EXPECT_TRUE(w.config.is_null());
  EXPECT_FALSE(w.sortorder);
  EXPECT_EQ(read_ok<gm::DeleteCardParams>(R"(["c1"])").card_id, "c1");
  EXPECT_EQ(read_ok<gm::DeleteWidgetParams>(R"({"widget_mapping_id": "m"})").widget_mapping_id, "m");
  EXPECT_EQ(read_ok<gm::DeleteFunctionParams>(R"({"function_mapping_id": "f"})").function_mapping_id, "f");

  // The name must be present even though it may be null. The array needs all five elements, so one
  // that stops before the optional config is refused.
  expect_messages<gm::AddCardParams>({
      {R"({"nodegroup_id": "g", "name": "N"})", "missing field `options` at line 1 column 34"},
      {R"({"nodegroup_id": "g", "options": {}})", "missing field `name` at line 1 column 36"},
      {R"(["g", "N", null, {}])",
       "invalid length 4, expected struct AddCardParams with 5 elements at line 1 column 20"},
  });
  // As with the node options, each field may be missing from an object, but an array must list all
  // ten.
  expect_messages<gm::CardOptions>({
      {R"({"active": 1})", "invalid type: integer `1`, expected a boolean at line 1 column 12"},
      {R"([null])", "invalid length 1, expected struct CardOptions with 10 elements at line 1 column 6"},
  });
  // The label takes no translations, so a map is refused there. A repeated widget_id is an error
  // even with a different value, rather than a later one replacing an earlier one.
  expect_messages<gm::AddWidgetParams>({
      {R"({"node_id": "n", "widget_id": "w", "label": "L"})", "missing field `config` at line 1 column 48"},
      {R"({"node_id": "n", "widget_id": "w", "widget_id": "v"})", "duplicate field `widget_id` at line 1 column 46"},
      {R"({"node_id": "n", "widget_id": "w", "label": {"en": "L"}, "config": {}})",
       "invalid type: map, expected a string at line 1 column 44"},
  });
  // Records with a single required field cannot be read from an empty array; the next two calls
  // check the same for widgets and functions.
  expect_messages<gm::DeleteCardParams>({
      {R"([])", "invalid length 0, expected struct DeleteCardParams with 1 element at line 1 column 2"},
  });
  expect_messages<gm::DeleteWidgetParams>({
      {R"([])", "invalid length 0, expected struct DeleteWidgetParams with 1 element at line 1 column 2"},
  });
  expect_messages<gm::DeleteFunctionParams>({
      {R"([])", "invalid length 0, expected struct DeleteFunctionParams with 1 element at line 1 column 2"},
  });
}

// The params of an extension are free-form JSON, while the conformance must be one of four fixed
// names.
TEST(MutationParams, Extension) {
  using gm::MutationConformance;
  // Null params are accepted and stored as a JSON null, but the key itself is required. A missing
  // conformance means AlwaysConformant.
  auto e = read_ok<gm::ExtensionMutationParams>(R"({"name": "x", "params": null})");
  EXPECT_EQ(e, (gm::ExtensionMutationParams{"x", json::Value(), MutationConformance::AlwaysConformant}));
  // Conformance is the last field and has a default, so two elements make a complete array.
  EXPECT_EQ(read_ok<gm::ExtensionMutationParams>(R"(["x", {"a": 1}])").conformance,
            MutationConformance::AlwaysConformant);
  // The texts are raw JSON and therefore carry their own quotes. A level may also be written as an
  // object with the name as its key and null as its value, as in the last entry.
  const std::pair<const char*, MutationConformance> levels[] = {
      {R"("AlwaysConformant")", MutationConformance::AlwaysConformant},
      {R"("BranchConformant")", MutationConformance::BranchConformant},
      {R"("ModelConformant")", MutationConformance::ModelConformant},
      {R"("NonConformant")", MutationConformance::NonConformant},
      {R"({"BranchConformant": null})", MutationConformance::BranchConformant},
  };
  for (const auto& [level, want] : levels) {
    std::string doc = std::string(R"({"name": "x", "params": 1, "conformance": )") + level + "}";
    EXPECT_EQ(read_ok<gm::ExtensionMutationParams>(doc).conformance, want) << level;
  }
  // Names are matched with letter case. Leaving conformance out is allowed, but null is not, nor
  // is a number; both are reported at the first character of the value, column 43. The empty
  // object is reported at column 44, where a name was expected, and in the object form a value
  // other than null is refused.
  expect_messages<gm::ExtensionMutationParams>({
      {R"({"name": "x", "params": 1, "conformance": "branchConformant"})",
       "unknown variant `branchConformant`, expected one of `AlwaysConformant`, `BranchConformant`, "
       "`ModelConformant`, `NonConformant` at line 1 column 60"},
      {R"({"name": "x", "params": 1, "conformance": null})", "expected value at line 1 column 43"},
      {R"({"name": "x", "params": 1, "conformance": 3})", "expected value at line 1 column 43"},
      {R"({"name": "x", "params": 1, "conformance": {}})", "expected value at line 1 column 44"},
      {R"({"name": "x", "params": 1, "conformance": {"NonConformant": 1}})",
       "invalid type: integer `1`, expected unit at line 1 column 61"},
      {R"({"name": "x"})", "missing field `params` at line 1 column 13"},
      {R"(["x"])", "invalid length 1, expected struct ExtensionMutationParams with 3 elements at line 1 column 5"},
  });
}
