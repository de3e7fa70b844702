// Node configuration: the domain option's JSON form, the label fallbacks, and
// the manager built from a small graph.
#include "node_config/node_config.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/reader.hpp"
#include "json/writer.hpp"

namespace json = brintel::json;
using namespace brintel::node_config;

namespace {

// Checks how node configuration is read from JSON text, which label or option a lookup settles on,
// and how a manager collects configurations from a graph. Most tests walk a table of rows, each
// pairing an input with an expected text or error, and trace the input so that a failure names its
// row. The reading tests work on one option or one config object, while the manager tests pass
// whole graph documents, assembled by the string helpers, through `from_graph_json`. Records are
// compared as text, so defaults and key order are checked along with the values.
json::Object object(const char* text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v && v->is_object()) << text;
  // Bad text has already failed the test at the expectation above; returning an empty object lets
  // the caller carry on without dereferencing a missing value.
  return v && v->is_object() ? *v->as_object() : json::Object();
}

// `config` is pasted in as raw JSON, so it must be a complete value such as `{}` or `null`.
// Nothing is escaped, so the id and datatype must not contain quotes or backslashes. The id
// doubles as the name.
std::string node(const char* id, const char* datatype, const char* config) {
  return std::string(R"({"nodeid":")") + id + R"(","name":")" + id + R"(","datatype":")" + datatype +
         R"(","graph_id":"g","config":)" + config + "}";
}

// The root is a semantic node written outside the `nodes` list, so it adds an id that the manager
// might see but that has no configuration of its own.
std::string graph(const std::vector<std::string>& nodes) {
  std::string out = R"({"graphid":"g","name":"G","root":)" + node("root", "semantic", "{}") + R"(,"nodes":[)";
  for (std::size_t i = 0; i < nodes.size(); ++i) out += (i ? "," : "") + nodes[i];
  return out + "]}";
}

TEST(StaticDomainValue, JsonForm) {
  struct Row {
    const char* input;
    const char* written;  // null: reading fails with `error`
    const char* error;
  };
  // Error columns count from 1 and show where reading gave up. The missing `id` is reported at
  // column 18, the closing brace, because only the end of the object proves it absent; the
  // duplicate is reported at column 16, the end of the second key, before its value. In the array
  // form the positions are id, selected, text, and a fourth element is refused.
  const Row rows[] = {
      {R"({"id": "a", "selected": true, "text": {"en": "A", "de": "Ä"}})",
       R"({"id":"a","selected":true,"text":{"de":"Ä","en":"A"}})", nullptr},
      {R"({"id": "a"})", R"({"id":"a","selected":false,"text":{}})", nullptr},
      // Older configurations write the text as a plain string.
      {R"({"id": "a", "text": "Plain"})", R"({"id":"a","selected":false,"text":{"en":"Plain"}})", nullptr},
      {R"(["a"])", R"({"id":"a","selected":false,"text":{}})", nullptr},
      {R"(["a", true, "T"])", R"({"id":"a","selected":true,"text":{"en":"T"}})", nullptr},
      {R"({"selected": true})", nullptr, "missing field `id` at line 1 column 18"},
      {R"({"id": "a", "text": {"en": 1}})", nullptr,
       "invalid type: integer `1`, expected a string at line 1 column 28"},
      {R"({"id": "a", "text": null})", nullptr, "invalid type: null, expected a map at line 1 column 24"},
      {R"({"id": "a", "id": "b"})", nullptr, "duplicate field `id` at line 1 column 16"},
      {R"(["a", false, {}, 1])", nullptr, "trailing characters at line 1 column 18"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.input);
    auto option = json::from_text<StaticDomainValue>(r.input);
    if (r.written) {
      // An ASSERT returns from the test, so a row failing here also skips the rows after it; it
      // must come before the dereference below.
      ASSERT_TRUE(option) << option.error();
      EXPECT_EQ(json::to_text(*option), r.written);
    } else {
      ASSERT_FALSE(option);
      EXPECT_EQ(option.error(), r.error);
    }
  }
}

TEST(NodeConfigLabels, Fallbacks) {
  const StaticDomainValue both{"o", false, {{"en", "Red"}, {"de", "Rot"}}};
  // Has neither the language asked for nor English, which forces the last fallback: the first
  // entry, `fr`.
  const StaticDomainValue french{"o", false, {{"fr", "Rouge"}, {"it", "Rosso"}}};
  const StaticDomainValue empty{"o", false, {}};
  EXPECT_EQ(both.lang("de"), "Rot");
  EXPECT_EQ(both.lang("es"), "Red");
  EXPECT_EQ(both.display(), "Red");
  EXPECT_EQ(french.lang("es"), "Rouge");
  EXPECT_EQ(french.display(), "Rouge");
  // With no labels at all, `lang` reports nothing while `display` still gives an empty string.
  EXPECT_EQ(empty.lang("en"), std::nullopt);
  EXPECT_EQ(empty.display(), "");

  const NodeConfigBoolean b = NodeConfigBoolean::new_({{"en", "Yes"}, {"fr", "Oui"}}, {{"fr", "Non"}});
  EXPECT_TRUE(b.i18n_properties.empty());
  EXPECT_EQ(b.get_label(true, "fr"), "Oui");
  EXPECT_EQ(b.get_label(true, "de"), "Yes");
  // The false labels hold only `fr`, so asking for `de` finds no English either and ends at "Non".
  EXPECT_EQ(b.get_label(false, "de"), "Non");
  EXPECT_EQ(NodeConfigBoolean::new_({}, {}).get_label(true, "en"), std::nullopt);

  // A controlled list wins over an RDM collection, and two empty strings count as no collection.
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ((NodeConfigReference{"", "", false}.get_collection_id()), std::nullopt);
  EXPECT_EQ((NodeConfigReference{"", "rdm", false}.get_collection_id()), "rdm");
  EXPECT_EQ((NodeConfigReference{"list", "rdm", true}.get_collection_id()), "list");
}

TEST(NodeConfigDomain, Options) {
  // Two options are selected and `b` appears twice with different flags, so the checks below can
  // tell that the first match wins both by selection and by id.
  const NodeConfigDomain d =
      NodeConfigDomain::new_({{"a", false, {}}, {"b", true, {}}, {"c", true, {}}, {"b", false, {}}});
  EXPECT_TRUE(d.i18n_config.empty());
  ASSERT_NE(d.get_selected(), nullptr);
  EXPECT_EQ(d.get_selected()->id, "b");
  EXPECT_TRUE(d.value_from_id("b")->selected);
  EXPECT_EQ(d.value_from_id("B"), nullptr);
  EXPECT_EQ(d.get_option_ids(), (std::vector<std::string>{"a", "b", "c", "b"}));
  EXPECT_EQ(NodeConfigDomain::new_({}).get_selected(), nullptr);
}

TEST(ReadNodeConfig, ShapesOfEachKind) {
  struct Row {
    const char* datatype;
    const char* config;
    const char* expected;  // the record in a short notation; null: no configuration
  };
  // Prints only the fields of the kind the record holds; `get_if` gives null for the other kinds.
  // A multi-value reference with list `l1` and collection `c1` becomes `reference l1|c1|multi`.
  auto show = [](const NodeConfig& c) {
    std::string out(c.type_name());
    auto labels = [](const LabelMap& m) {
      std::string s = "{";
      for (const auto& [k, v] : m) s += k + "=" + v + ";";
      return s + "}";
    };
    if (auto* b = c.get_if<NodeConfigBoolean>()) {
      out += " " + labels(b->true_label) + " " + labels(b->false_label) + " [";
      for (const auto& p : b->i18n_properties) out += p + ";";
      out += "]";
    } else if (auto* k = c.get_if<NodeConfigConcept>()) {
      out += " " + k->rdm_collection;
    } else if (auto* r = c.get_if<NodeConfigReference>()) {
      out += " " + r->controlled_list + "|" + r->rdm_collection + "|" + (r->multi_value ? "multi" : "single");
    } else if (auto* d = c.get_if<NodeConfigDomain>()) {
      out += " [";
      for (const auto& o : d->options) out += json::to_text(o) + ";";
      out += "] {";
      for (const auto& [k, v] : d->i18n_config) out += k + "=" + v + ";";
      out += "}";
    }
    return out;
  };
  // Values of the wrong type leave their field empty or false instead of failing the read. A
  // single bad entry empties its whole map or list: `{"en": "Yes", "de": null}` yields no labels,
  // not just `en`. Datatype names are case-sensitive, and the list variants share the record kind
  // of their single forms.
  const Row rows[] = {
      {"boolean", R"({"trueLabel": {"en": "Yes"}, "falseLabel": {"en": "No"}, "i18n_properties": ["trueLabel"]})",
       "boolean {en=Yes;} {en=No;} [trueLabel;]"},
      {"boolean", R"({"trueLabel": "Yes", "falseLabel": "No"})", "boolean {en=Yes;} {en=No;} []"},
      {"boolean", R"({"trueLabel": {"en": "Yes", "de": null}, "falseLabel": null, "i18n_properties": ["a", 1]})",
       "boolean {} {} []"},
      {"boolean", R"({"trueLabel": ["Yes"], "falseLabel": 0, "i18n_properties": "trueLabel"})", "boolean {} {} []"},
      {"boolean", "{}", "boolean {} {} []"},
      {"concept", R"({"rdmCollection": "c1"})", "concept c1"},
      {"concept-list", R"({"rdmCollection": null})", "concept "},
      {"concept", "{}", "concept "},
      {"reference", R"({"controlledList": "l1", "rdmCollection": "c1", "multiValue": true})", "reference l1|c1|multi"},
      {"reference", R"({"controlledList": 5, "multiValue": "yes"})", "reference ||single"},
      {"domain-value", R"({"options": [{"id": "a", "text": {"en": "A"}}, {"id": "b", "selected": true, "text": "B"}],
                          "i18n_config": {"fn": "DomainDataType"}})",
       R"(domain-value [{"id":"a","selected":false,"text":{"en":"A"}};{"id":"b","selected":true,"text":{"en":"B"}};] {fn=DomainDataType;})"},
      {"domain-value-list", R"({"options": [["a"]]})", R"(domain-value [{"id":"a","selected":false,"text":{}};] {})"},
      // One option that does not read empties the whole list.
      {"domain-value", R"({"options": [{"id": "a"}, {"text": "no id"}], "i18n_config": {"fn": 1}})",
       "domain-value [] {}"},
      {"domain-value", R"({"options": {"id": "a"}})", "domain-value [] {}"},
      {"string", R"({"trueLabel": "Yes"})", nullptr},
      {"Boolean", "{}", nullptr},
      {"semantic", "{}", nullptr},
  };
  for (const Row& r : rows) {
    // The datatype is part of the trace because several rows share the config `{}`.
    SCOPED_TRACE(std::string(r.datatype) + " " + r.config);
    auto config = read_node_config(r.datatype, object(r.config));
    if (!r.expected) {
      EXPECT_FALSE(config.has_value());
      // No record exists for these rows, so the dereference below must be skipped.
      continue;
    }
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(show(*config), r.expected);
  }
}

TEST(NodeConfigManager, FromGraph) {
  NodeConfigManager m;
  EXPECT_EQ(m.len(), 0u);
  EXPECT_FALSE(m.has_config("n-bool"));
  const std::string first = graph({
      node("n-bool", "boolean", R"({"trueLabel": {"en": "Yes"}, "falseLabel": {"en": "No"}})"),
      node("n-concepts", "concept-list", R"({"rdmCollection": "c1"})"),
      node("n-domain", "domain-value-list", R"({"options": [{"id": "o1", "text": "One"}]})"),
      node("n-ref", "reference", "null"),
      node("n-text", "string", "{}"),
  });
  ASSERT_TRUE(m.from_graph_json(first));
  // Five listed nodes plus the root give four configurations: the string node and the semantic
  // root have none, while `n-ref` counts although its config is `null`.
  EXPECT_EQ(m.len(), 4u);
  EXPECT_EQ(m.get_config_type("n-bool"), "boolean");
  EXPECT_EQ(m.get_config_type("n-concepts"), "concept");
  EXPECT_EQ(m.get_config_type("n-domain"), "domain-value");
  EXPECT_EQ(m.get_config_type("n-ref"), "reference");
  EXPECT_EQ(m.get_config_type("n-text"), std::nullopt);
  EXPECT_FALSE(m.has_config("n-text"));
  EXPECT_FALSE(m.has_config("root"));
  // A typed getter gives null when the node has a configuration of another kind, just as it does
  // for an unknown id.
  EXPECT_EQ(m.get_boolean("n-domain"), nullptr);
  EXPECT_EQ(m.get_concept("n-bool"), nullptr);
  ASSERT_NE(m.get_concept("n-concepts"), nullptr);
  EXPECT_EQ(m.get_concept("n-concepts")->rdm_collection, "c1");
  ASSERT_NE(m.get_reference("n-ref"), nullptr);
  EXPECT_EQ(m.get_reference("n-ref")->get_collection_id(), std::nullopt);
  ASSERT_NE(m.lookup_domain_value("n-domain", "o1"), nullptr);
  EXPECT_EQ(m.lookup_domain_value("n-domain", "o1")->display(), "One");
  EXPECT_EQ(m.lookup_domain_value("n-domain", "o2"), nullptr);
  EXPECT_EQ(m.lookup_domain_value("n-bool", "o1"), nullptr);
  EXPECT_EQ(m.get_boolean("n-bool")->get_label(false, "fr"), "No");

  // A second graph replaces the node it shares, whatever its kind, and keeps the rest.
  ASSERT_TRUE(m.from_graph_json(
      graph({node("n-bool", "concept", R"({"rdmCollection": "c2"})"), node("n-new", "domain-value", "{}")})));
  // Four from before plus `n-new`; `n-bool` is replaced, not added.
  EXPECT_EQ(m.len(), 5u);
  EXPECT_EQ(m.get_boolean("n-bool"), nullptr);
  EXPECT_EQ(m.get_concept("n-bool")->rdm_collection, "c2");
  EXPECT_TRUE(m.get_domain("n-new")->options.empty());
  EXPECT_EQ(m.get_concept("n-concepts")->rdm_collection, "c1");

  m.clear();
  EXPECT_EQ(m.len(), 0u);
  EXPECT_EQ(m.get_concept("n-bool"), nullptr);
}

TEST(NodeConfigManager, UnreadableGraphLeavesTheManagerUnchanged) {
  NodeConfigManager m;
  // Seeds one entry so that the length check in the loop would notice both an addition and a loss.
  ASSERT_TRUE(m.from_graph_json(graph({node("n1", "concept", R"({"rdmCollection": "c"})")})));
  const std::string envelope = R"({"graph": [)" + graph({node("n2", "concept", "{}")}) + "]}";
  struct Row {
    // Owns its text because `graph` returns temporaries, which a plain pointer would outlive.
    std::string text;
    // Null means that only the common prefix of the message is checked.
    const char* error;
  };
  // In the last row a config that is an array makes the whole graph unreadable, unlike the `null`
  // config accepted in the test above.
  const Row rows[] = {
      {"", "Failed to parse graph: EOF while parsing a value at line 1 column 0"},
      {"{", "Failed to parse graph: EOF while parsing an object at line 1 column 1"},
      {"[]", nullptr},
      // The envelope of graph exports is not a graph object.
      {envelope, nullptr},
      {graph({node("n2", "concept", "[]")}), nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    auto loaded = m.from_graph_json(r.text);
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().starts_with("Failed to parse graph: ")) << loaded.error();
    if (r.error) {
      EXPECT_EQ(loaded.error(), r.error);
    }
    EXPECT_EQ(m.len(), 1u);
    // `n2` occurs in the envelope and in the last row, so finding it would mean that a failed load
    // had stored part of its graph.
    EXPECT_FALSE(m.has_config("n2"));
  }
}

}  // namespace
