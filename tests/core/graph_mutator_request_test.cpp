// Reading mutation requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph_mutator/mutations/mutation.hpp"
#include "json/record.hpp"

namespace gm = brintel::graph_mutator;

namespace {

// Folds both outcomes into one text, so a table can compare success and every error in the same
// way.
std::string message(std::string_view text) {
  auto r = gm::read_mutation_request(text);
  return r ? "ok" : r.error();
}

// The error text lists the kinds in this order, so adding or moving a kind means changing this
// list too.
const char* const kAllKinds =
    "one of `AddNode`, `AddNodegroup`, `AddEdge`, `AddCard`, `AddWidgetToCard`, `AddSubgraph`, `UpdateSubgraph`, "
    "`ConceptChangeCollection`, `DeleteCard`, `DeleteWidget`, `DeleteFunction`, `DeleteNode`, `DeleteNodegroup`, "
    "`UpdateNode`, `ChangeNodeType`, `ChangeCardinality`, `RenameNode`, `RenameGraph`, `CreateGraph`, `Extension`";

}  // namespace

TEST(MutationRequest, Options) {
  struct Case {
    const char* text;
    bool card, widget;
  };
  // Leaving `options` out and giving it empty are different: without it both flags are false,
  // while an empty object makes both true, and a flag it does not name is true as well. The array
  // form follows field order, mutations then options, and [true, false] sets card then widget. An
  // unknown key such as "extra" is ignored.
  const Case cases[] = {
      {R"({"mutations": []})", false, false},
      {R"({"mutations": [], "options": {}})", true, true},
      {R"({"mutations": [], "options": {"autocreate_card": false}})", false, true},
      {R"({"mutations": [], "extra": [1, 2]})", false, false},
      {R"([[]])", false, false},
      {R"([[], [true, false]])", true, false},
  };
  for (const Case& c : cases) {
    auto r = gm::read_mutation_request(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error();
    EXPECT_TRUE(r->mutations.empty());
    EXPECT_EQ(r->options.autocreate_card, c.card) << c.text;
    EXPECT_EQ(r->options.autocreate_widget, c.widget) << c.text;
  }
}

TEST(MutationRequest, EveryKindReads) {
  // A small branch shared by the two subgraph mutations below, one in object form and one in array
  // form.
  const std::string graph = R"({"graphid": "b", "name": {}, "nodes": [], "root": {"nodeid": "r", "name": "R",
      "datatype": "semantic", "graph_id": "b"}, "publication": {"publicationid": "p"}})";
  // One mutation of each kind, in the order of `kGraphMutationNames`, because the loop below
  // compares positions. Arrays give the fields by position, and some may stop early: `UpdateNode`
  // is read from its first field alone.
  const std::string text = R"({"mutations": [
    {"AddNode": ["p", "a", "A", "n", "string", "E", "P", null, null, {}]},
    {"AddNodegroup": {"nodegroup_id": "g", "cardinality": "1"}},
    {"AddEdge": {"from_node_id": "x", "to_node_id": "y", "ontology_property": "P"}},
    {"AddCard": {"nodegroup_id": "g", "name": "C", "options": {}}},
    {"AddWidgetToCard": {"node_id": "n", "widget_id": "w", "label": "L", "config": {}}},
    {"AddSubgraph": {"subgraph": )" +
                           graph + R"(, "target_node_id": "t", "ontology_property": ""}},
    {"UpdateSubgraph": [)" +
                           graph + R"(, "t", "", null, true]},
    {"ConceptChangeCollection": ["n", "c"]},
    {"DeleteCard": ["c"]},
    {"DeleteWidget": ["w"]},
    {"DeleteFunction": ["f"]},
    {"DeleteNode": ["a"]},
    {"DeleteNodegroup": ["g"]},
    {"UpdateNode": ["a"]},
    {"ChangeNodeType": ["a", "number"]},
    {"ChangeCardinality": ["a", "One"]},
    {"RenameNode": {"node_id": "a", "alias": "b"}},
    {"RenameGraph": {"name": {"en": "x", "en": "y"}}},
    {"CreateGraph": {"name": "G", "is_resource": true, "root_alias": "g", "root_ontology_class": "E", "graph_id": null}},
    {"Extension": {"name": "ext", "params": {"k": 1}}}
  ]})";
  auto r = gm::read_mutation_request(text);
  ASSERT_TRUE(r) << r.error();
  // The loop indexes the name table by the same `i`, so the counts must agree before it starts.
  ASSERT_EQ(r->mutations.size(), gm::kGraphMutationNames.size());
  for (std::size_t i = 0; i < r->mutations.size(); ++i) {
    // Ties the order of the variant's alternatives to the name table: alternative 0 must be
    // AddNode and 19 Extension. A kind added to only one of them, or at different places, would
    // give mutations the wrong name.
    EXPECT_EQ(r->mutations[i].params.index(), i);
    EXPECT_EQ(r->mutations[i].name(), gm::kGraphMutationNames[i]);
  }
  const auto& m = r->mutations;
  // `as_string` gives a pointer, so `[0]` is the whole string it points to, not its first
  // character.
  EXPECT_EQ(std::get<gm::AddSubgraphParams>(m[5].params).subgraph->publication->get("publicationid")->as_string()[0],
            "p");
  // The last element of the five in the array form, `true`, lands here, which shows that the null
  // before it still took up its own position.
  EXPECT_TRUE(std::get<gm::UpdateSubgraphParams>(m[6].params).remove_orphaned);
  // "en" was given twice and the later text wins. Language maps take repeated keys in this way,
  // while a repeated field of a record is an error, as `Refusals` shows for `node_id`.
  EXPECT_EQ(std::get<gm::RenameGraphParams>(m[17].params),
            (gm::RenameGraphParams{gm::LanguageMap{{"en", "y"}}, std::nullopt, std::nullopt, std::nullopt}));
  // A `graph_id` given as null and the two fields left out all read as absent.
  EXPECT_EQ(std::get<gm::CreateGraphParams>(m[18].params),
            (gm::CreateGraphParams{"G", true, "g", "E", std::nullopt, std::nullopt, std::nullopt}));
  // Every field of a rename is optional, so an empty record is accepted and equals the default
  // one.
  EXPECT_EQ(std::get<gm::RenameGraphParams>(
                gm::read_mutation_request(R"({"mutations": [{"RenameGraph": {}}]})")->mutations[0].params),
            gm::RenameGraphParams{});
}

TEST(MutationRequest, MutationsKeepTheirParametersThroughCopiesAndTheirForms) {
  // Each mutation written as text, turned into a Value and read back, and
  // copied (a card's parameters stand apart from the mutation): every form
  // holds the same parameters, and a copy is its own.
  const char* text = R"({"mutations": [
    {"AddCard": {"nodegroup_id": "g", "name": {"en": "N", "de": "M"}, "component_id": "c",
                 "options": {"helptext": {"en": "h"}, "sortorder": 3, "visible": false}, "config": {"k": [1]}}},
    {"AddCard": ["g2", "Second", null, {}, null]},
    {"AddNode": {"alias": "a", "name": "A", "cardinality": "N", "datatype": "string", "ontology_class": "E",
                 "parent_property": "P", "options": {}}},
    {"DeleteNode": {"node_id": "a"}}
  ]})";
  auto r = gm::read_mutation_request(text);
  ASSERT_TRUE(r) << r.error();
  const auto& m = r->mutations;
  ASSERT_EQ(m.size(), 4u);
  // Copied before anything is written or changed, so the last checks compare against untouched
  // originals.
  std::vector<gm::GraphMutation> copies = m;
  for (std::size_t i = 0; i < m.size(); ++i) {
    SCOPED_TRACE(i);
    // The text written first is the yardstick: the copy, the reading from text and the reading
    // from a Value must each write the same text again.
    const std::string written = brintel::json::to_text(m[i]);
    EXPECT_EQ(brintel::json::to_text(copies[i]), written);
    auto from_text = brintel::json::from_text<gm::GraphMutation>(written);
    ASSERT_TRUE(from_text) << from_text.error();
    EXPECT_EQ(brintel::json::to_text(*from_text), written);
    auto from_value = brintel::json::from_value<gm::GraphMutation>(brintel::json::to_value(m[i]));
    ASSERT_TRUE(from_value) << from_value.error();
    EXPECT_EQ(brintel::json::to_text(*from_value), written);
  }
  // Written out, the array form becomes an object with field names, the plain name "Second"
  // becomes a map under "en", and options that were not given appear as null. The text therefore
  // differs from the input, though it reads back to the same parameters.
  EXPECT_EQ(brintel::json::to_text(m[1]),
            R"({"AddCard":{"nodegroup_id":"g2","name":{"en":"Second"},"component_id":null,"options":{"active":null,)"
            R"("cssclass":null,"helpenabled":null,"helptext":null,"helptitle":null,"instructions":null,)"
            R"("is_editable":null,"description":null,"sortorder":null,"visible":null},"config":null}})");
  // A copy changed leaves the original as it was.
  auto& card = *std::get<gm::HeapRecord<gm::AddCardParams>>(copies[0].params);
  card.nodegroup_id = "changed";
  EXPECT_EQ(std::get<gm::HeapRecord<gm::AddCardParams>>(m[0].params)->nodegroup_id, "g");
  EXPECT_NE(brintel::json::to_text(copies[0]), brintel::json::to_text(m[0]));
}

TEST(MutationRequest, Refusals) {
  // Columns count from 1 and mark how far the reader had got. The request with only `options` is
  // 41 characters long, and the absent field is noticed at its closing brace, column 41. An
  // unknown kind is reported at the closing quote of its name: 16 characters come before
  // "addNode", which takes 9 with its quotes, giving 25. A null of the wrong type is reported at
  // its last letter, but a map in place of a list just before its brace, and empty input at column
  // 0.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"mutations": [{"DeleteNode": {"node_id": "a", "node_id": "b"}}]})",
       "duplicate field `node_id` at line 1 column 56"},
      {R"({"options": {"autocreate_widget": false}})", "missing field `mutations` at line 1 column 41"},
      {R"({"mutations": [], "options": null})",
       "invalid type: null, expected struct MutationRequestOptions at line 1 column 33"},
      {R"({"mutations": [], "options": {"autocreate_card": null}})",
       "invalid type: null, expected a boolean at line 1 column 53"},
      {R"({"mutations": {}})", "invalid type: map, expected a sequence at line 1 column 14"},
      {R"({"mutations": [{"addNode": {}}]})",
       std::string("unknown variant `addNode`, expected ") + kAllKinds + " at line 1 column 25"},
      // Names a letter away from a kind's: the same length, one short, one
      // over, and longer than any kind's; the empty name.
      {R"({"mutations": [{"AddNodf": {}}]})",
       std::string("unknown variant `AddNodf`, expected ") + kAllKinds + " at line 1 column 25"},
      {R"({"mutations": [{"RenameNod": {}}]})",
       std::string("unknown variant `RenameNod`, expected ") + kAllKinds + " at line 1 column 27"},
      {R"({"mutations": [{"DeleteNodes": {}}]})",
       std::string("unknown variant `DeleteNodes`, expected ") + kAllKinds + " at line 1 column 29"},
      {R"({"mutations": [{"ConceptChangeCollectionX": {}}]})",
       std::string("unknown variant `ConceptChangeCollectionX`, expected ") + kAllKinds + " at line 1 column 42"},
      {R"({"mutations": [{"": {}}]})",
       std::string("unknown variant ``, expected ") + kAllKinds + " at line 1 column 18"},
      {R"({"mutations": ["DeleteNode"]})", "invalid type: unit variant, expected newtype variant at line 1 column 27"},
      {R"({"mutations": ["Nope"]})",
       std::string("unknown variant `Nope`, expected ") + kAllKinds + " at line 1 column 21"},
      {R"({"mutations": [{"DeleteNode": {"node_id": "a"}, "DeleteCard": {"card_id": "b"}}]})",
       "expected value at line 1 column 46"},
      {R"({"mutations": [{}]})", "expected value at line 1 column 17"},
      {R"({"mutations": [{"DeleteNode": ["a"])", "EOF while parsing an object at line 1 column 35"},
      {R"({"mutations": [5]})", "expected value at line 1 column 16"},
      {R"({"mutations": [null]})", "expected value at line 1 column 16"},
      {R"({"mutations": [[]]})", "expected value at line 1 column 16"},
      {R"({"mutations": [{"CreateGraph": {"name": "G", "is_resource": true, "root_alias": "g"}}]})",
       "missing field `root_ontology_class` at line 1 column 84"},
      {R"({"mutations": [{"CreateGraph": ["G", true, "g"]}]})",
       "invalid length 3, expected struct CreateGraphParams with 7 elements at line 1 column 47"},
      {R"({"mutations": [{"RenameGraph": {"name": {"en": 5}}}]})",
       "invalid type: integer `5`, expected a string at line 1 column 48"},
      {R"({"mutations": [{"AddSubgraph": {"subgraph": {}, "target_node_id": "t", "ontology_property": ""}}]})",
       "missing field `graphid` at line 1 column 46"},
      {R"({"mutations": [{"AddSubgraph": [null, "t", ""]}]})",
       "invalid type: null, expected struct StaticGraph at line 1 column 36"},
      {R"({"mutations": [{"UpdateSubgraph": [{}]}]})", "missing field `graphid` at line 1 column 37"},
      {R"({"mutations": []} {"mutations": []})", "trailing characters at line 1 column 19"},
      {R"({"mutations": [],})", "trailing comma at line 1 column 18"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  // The messages are compared whole, so a change of wording, quoting or position in the reader
  // shows up here.
  for (const auto& [text, want] : cases) EXPECT_EQ(message(text), want) << text;
  // Array forms too short.
  EXPECT_EQ(
      message(
          R"({"mutations": [{"AddSubgraph": [{"graphid": "b", "name": {}, "nodes": [], "root": {"nodeid": "r", "name": "R", "datatype": "semantic", "graph_id": "b"}}, "t"]}]})"),
      "invalid length 2, expected struct AddSubgraphParams with 6 elements at line 1 column 158");
  // The message names the full number of elements, yet not all are required: `[[]]` in `Options`
  // reads with just the first.
  EXPECT_EQ(message(R"([])"), "invalid length 0, expected struct MutationRequest with 2 elements at line 1 column 2");
}

TEST(MutationRequest, NestingIsBounded) {
  // The request, its list, the mutation and its record are four levels; the
  // params value brings the rest.
  auto nested = [](std::size_t levels) {
    // The count must be at least four, because it is unsigned and the subtraction would wrap round
    // to a huge length. For 127 levels it writes 123 opening brackets and as many closing ones.
    return R"({"mutations": [{"Extension": {"name": "x", "params": )" + std::string(levels - 4, '[') +
           std::string(levels - 4, ']') + "}}]}";
  };
  // 127 levels are the most accepted; one more is refused. The column is left out of the
  // comparison for the refusal.
  EXPECT_EQ(message(nested(127)), "ok");
  EXPECT_TRUE(message(nested(128)).starts_with("recursion limit exceeded at line 1 column ")) << message(nested(128));
  // A million brackets that are not closed must give the limit error and not the end-of-input one,
  // so reading has to stop at the limit. Recursing once per bracket could run out of stack first.
  const std::string deep = R"({"mutations": [{"Extension": {"name": "x", "params": )" + std::string(1000000, '[');
  EXPECT_TRUE(message(deep).starts_with("recursion limit exceeded")) << message(deep);
  // Values under unknown keys are skipped without counting.
  const std::string skipped = R"({"mutations": [], "x": )" + std::string(5000, '[') + std::string(5000, ']') + "}";
  EXPECT_EQ(message(skipped), "ok");
}

TEST(MutationRequest, CardinalityTexts) {
  // Reading a cardinality has no error case: "1" and "one" in any mix of ASCII case give One, and
  // everything else gives N, the empty text included. Nothing is trimmed, so "one " and " 1" are
  // N, and a mere prefix or a longer text does not match either.
  const std::pair<std::string_view, gm::Cardinality> cases[] = {
      {"1", gm::Cardinality::One},
      {"one", gm::Cardinality::One},
      {"One", gm::Cardinality::One},
      {"ONE", gm::Cardinality::One},
      {"oNe", gm::Cardinality::One},
      {"n", gm::Cardinality::N},
      {"N", gm::Cardinality::N},
      {"", gm::Cardinality::N},
      {"on", gm::Cardinality::N},
      {"one ", gm::Cardinality::N},
      {" 1", gm::Cardinality::N},
      {"11", gm::Cardinality::N},
      {"onf", gm::Cardinality::N},
      {"Öne", gm::Cardinality::N},
      {"ONE\xc3\xa9", gm::Cardinality::N},
      // A letter outside ASCII whose lower case is ASCII (the Kelvin sign, k)
      // goes through the full mapping.
      {"\xe2\x84\xaa", gm::Cardinality::N},
  };
  // The text is added to the failure message, as several entries differ by one character or a
  // space.
  for (const auto& [text, want] : cases) EXPECT_EQ(gm::cardinality_from(text), want) << text;
}
