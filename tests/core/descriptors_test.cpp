// Descriptor records and configuration, the placeholder scan and the
// descriptor template setter.
#include "graph/descriptors.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graph/indexed_graph.hpp"
#include "graph/static_graph.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "text/uuid.hpp"

namespace json = brintel::json;
using namespace brintel::graph;

namespace {

// Passing std::nullopt gives a node outside any nodegroup, as "Loose" needs for its error case.
StaticNode node(std::string id, std::string name, std::optional<std::string> nodegroup) {
  StaticNode n;
  n.nodeid = std::move(id);
  n.name = std::move(name);
  n.datatype = "string";
  n.nodegroup_id = std::move(nodegroup);
  return n;
}

// "Twin" occurs twice, in two nodegroups; one nodegroup id holds a quote.
StaticGraph fixture() {
  // "Name" and " Name " are separate nodes in separate nodegroups, so a lookup that trimmed spaces
  // would pick the wrong one. No bindings are set, which leaves the setter to create the first
  // one.
  StaticGraph g;
  g.graphid = "g1";
  g.nodes = {node("n1", "Name", "ng1"),   node("n2", "Date", "ng1"),         node("n3", "Other", "ng\"2"),
             node("n4", " Name ", "ng3"), node("n5", "Loose", std::nullopt), node("n6", "Twin", "ng1"),
             node("n7", "Twin", "ng\"2")};
  return g;
}

// Dereferenced without a check, so it is meant only for texts that are valid JSON.
json::Value parse(const std::string& text) { return *json::parse(text); }

// Builds the expected entry as a value, so it can be compared with the stored one without going
// through JSON text.
json::Value entry(const std::string& nodegroup, const std::string& tpl) {
  json::Object o;
  o.insert_or_assign("nodegroup_id", json::Value(nodegroup));
  o.insert_or_assign("string_template", json::Value(tpl));
  return json::Value(std::move(o));
}

// The graph id matches the fixture's graph. The function id decides whether the setter treats the
// binding as the descriptor binding.
StaticFunctionsXGraphs binding(std::string function_id, json::Value config) {
  StaticFunctionsXGraphs b;
  b.config = std::move(config);
  b.function_id = std::move(function_id);
  b.graph_id = "g1";
  b.id = "b";
  return b;
}

}  // namespace

TEST(Descriptors, ExtractPlaceholders) {
  struct Case {
    std::string tpl;
    std::vector<std::string> want;
  };
  // A new "<" before any ">" restarts the scan, so "a <b <Name> c>" yields only "<Name>" and the
  // stray ">" after it is ignored. An unclosed "<" yields nothing, while "<>" counts as a
  // placeholder with an empty name. Repeats are kept in order of appearance.
  const Case cases[] = {
      {"a <b <Name> c>", {"<Name>"}},
      {"<<Name>>", {"<Name>"}},
      {"<>", {"<>"}},
      {"<Name", {}},
      {"Just text > here", {}},
      {"<A> and <B> and <A>", {"<A>", "<B>", "<A>"}},
      {"<Näme ü>", {"<Näme ü>"}},
  };
  for (const Case& c : cases) EXPECT_EQ(IndexedGraph::extract_placeholders(c.tpl), c.want) << c.tpl;
}

TEST(Descriptors, SetTemplateErrorsLeaveGraphUnchanged) {
  struct Case {
    std::string tpl;
    std::string message;
  };
  // Names match exactly, including case. Placeholders are checked from left to right: "<Loose>
  // <Nobody>" fails on the missing nodegroup of "Loose" before "Nobody" is looked up. The span
  // error counts distinct nodegroups and lists them sorted by their raw text, so ng"2 comes before
  // ng1 because a quote sorts before the digit 1; the quote is escaped only in the message.
  const Case cases[] = {
      {"Just text", "Template 'Just text' has no <Node Name> placeholders"},
      {"<Nobody>", "Node 'Nobody' from template not found in graph"},
      {"<name>", "Node 'name' from template not found in graph"},
      {"<Loose> <Nobody>", "Node 'Loose' has no nodegroup_id"},
      {"<Name> of <Other>", R"(Template placeholders span 2 nodegroups ({"ng\"2", "ng1"}), expected exactly 1)"},
      {"<Name> <Other> < Name >",
       R"(Template placeholders span 3 nodegroups ({"ng\"2", "ng1", "ng3"}), expected exactly 1)"},
  };
  // A failed call must neither create a binding where there is none nor edit one that exists. The
  // null config makes an early write visible, since a successful call turns it into an object.
  for (const bool with_binding : {false, true}) {
    StaticGraph g = fixture();
    if (with_binding) g.functions_x_graphs = std::vector{binding(std::string(DESCRIPTOR_FUNCTION_ID), json::Value())};
    // One snapshot serves all the cases, which share the graph, so a change left by any failed
    // call is caught at once.
    const std::string before = g.serialize();
    for (const Case& c : cases) {
      auto r = g.set_descriptor_template("name", c.tpl);
      ASSERT_FALSE(r) << c.tpl;
      EXPECT_EQ(r.error(), c.message);
      EXPECT_EQ(g.serialize(), before) << c.tpl;
    }
  }
}

TEST(Descriptors, SetTemplateFindsTheNodegroup) {
  struct Case {
    std::string tpl;
    std::string nodegroup;
  };
  // Two placeholders are accepted as long as they lead to one nodegroup: "Name" and "Date" are
  // both in "ng1", and repeating "<Name>" adds no second one.
  const Case cases[] = {
      {"<Name> of <Date>", "ng1"},
      {"<Name> / <Name>", "ng1"},
      {"< Name >", "ng3"},  // inner spaces belong to the name
      {"<Twin>", "ng1"},    // the earlier node of that name decides
  };
  for (const Case& c : cases) {
    StaticGraph g = fixture();
    ASSERT_TRUE(g.set_descriptor_template("name", c.tpl)) << c.tpl;
    ASSERT_TRUE(g.functions_x_graphs);
    ASSERT_EQ(g.functions_x_graphs->size(), 1u);
    // The whole entry is compared, so the template must be stored exactly as given, inner spaces
    // included.
    EXPECT_EQ(*(*g.functions_x_graphs)[0].config.get("descriptor_types")->get("name"), entry(c.nodegroup, c.tpl));
  }
}

TEST(Descriptors, SetTemplateCreatesAndUpdatesOneBinding) {
  StaticGraph g = fixture();
  ASSERT_FALSE(g.functions_x_graphs);
  ASSERT_TRUE(g.set_descriptor_template("name", "<Name>"));
  ASSERT_TRUE(g.functions_x_graphs);
  ASSERT_EQ(g.functions_x_graphs->size(), 1u);
  // This reference points into the graph's own vector, so it is used only before the next setter
  // calls; the checks after them index the vector afresh.
  const StaticFunctionsXGraphs& b = (*g.functions_x_graphs)[0];
  EXPECT_EQ(b.function_id, DESCRIPTOR_FUNCTION_ID);
  EXPECT_EQ(b.graph_id, "g1");
  // Parsing accepts the id, and printing it again must give the same text, which pins the
  // canonical spelling and not just a readable one.
  auto id = brintel::text::parse_uuid(b.id);
  ASSERT_TRUE(id);
  EXPECT_EQ(id->to_string(), b.id);  // lower-case hyphenated
  // Index 14 is the first digit of the third group: 8 digits, a hyphen, 4 digits and a hyphen come
  // before it. That digit carries the UUID version.
  EXPECT_EQ(b.id[14], '4');          // version 4
  EXPECT_EQ(json::to_string(b.config),
            R"({"descriptor_types":{"name":{"nodegroup_id":"ng1","string_template":"<Name>"}}})");

  // The rule of one nodegroup holds per template, not per binding: "slug" may use ng"2 while
  // "name" stays in "ng1". Setting "name" again replaces its entry and leaves "slug" alone, all
  // within the same binding.
  ASSERT_TRUE(g.set_descriptor_template("slug", "<Other>"));
  ASSERT_TRUE(g.set_descriptor_template("name", "<Date> x"));
  ASSERT_EQ(g.functions_x_graphs->size(), 1u);
  EXPECT_EQ(json::to_string((*g.functions_x_graphs)[0].config),
            R"({"descriptor_types":{"name":{"nodegroup_id":"ng1","string_template":"<Date> x"},)"
            R"("slug":{"nodegroup_id":"ng\"2","string_template":"<Other>"}}})");
}

TEST(Descriptors, SetTemplateOnExistingBindings) {
  const std::string name_entry = R"({"nodegroup_id":"ng1","string_template":"<Name>"})";
  struct Case {
    std::string config;
    std::string want;
  };
  // A config that is not an object, such as null or an array, is replaced by a new object, while
  // an object keeps its other keys. Within descriptor_types only the entry being set is replaced,
  // whatever it held, so "name":1 gives way and "slug":2 stays. A descriptor_types that is a text
  // is left as it is, and the call still succeeds.
  const Case cases[] = {
      {"null", R"({"descriptor_types":{"name":)" + name_entry + "}}"},
      {"[1,2]", R"({"descriptor_types":{"name":)" + name_entry + "}}"},
      {R"({"other":1})", R"({"descriptor_types":{"name":)" + name_entry + R"(},"other":1})"},
      {R"({"descriptor_types":"text"})", R"({"descriptor_types":"text"})"},
      {R"({"descriptor_types":{"name":1,"slug":2}})",
       R"({"descriptor_types":{"name":)" + name_entry + R"(,"slug":2}})"},
  };
  for (const Case& c : cases) {
    StaticGraph g = fixture();
    // Put on both sides of the edited binding, so that a write to the wrong one shows up whichever
    // way the search goes astray.
    const json::Value untouched = parse(R"({"keep":true})");
    // Another function first, the descriptor binding, then a later descriptor
    // binding that is never looked at.
    g.functions_x_graphs =
        std::vector{binding("other-function", untouched), binding(std::string(DESCRIPTOR_FUNCTION_ID), parse(c.config)),
                    binding(std::string(DESCRIPTOR_FUNCTION_ID), untouched)};
    ASSERT_TRUE(g.set_descriptor_template("name", "<Name>")) << c.config;
    ASSERT_EQ(g.functions_x_graphs->size(), 3u);
    EXPECT_EQ(json::to_string((*g.functions_x_graphs)[1].config), c.want) << c.config;
    EXPECT_EQ((*g.functions_x_graphs)[0].config, untouched);
    EXPECT_EQ((*g.functions_x_graphs)[2].config, untouched);
  }
}

TEST(Descriptors, ResourceDescriptorsJson) {
  // The unknown key "extra" has to be skipped together with its nested value, and it does not come
  // back when the record is written.
  auto a = json::from_text<StaticResourceDescriptors>(R"({"name":"A","extra":[1,{"x":2}]})");
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(*a, (StaticResourceDescriptors{"A", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(json::to_text(*a), R"({"name":"A"})");
  EXPECT_EQ(json::to_text(StaticResourceDescriptors{}), "{}");

  const StaticResourceDescriptors full{"n", "m", "d", "s"};
  // Direct writing follows the field order of the record, whereas the next check goes through a
  // Value, whose keys come out sorted. The two texts therefore differ for the same record.
  EXPECT_EQ(json::to_text(full), R"({"name":"n","map_popup":"m","description":"d","slug":"s"})");
  EXPECT_EQ(json::to_string(json::to_value(full)), R"({"description":"d","map_popup":"m","name":"n","slug":"s"})");

  // The array form is positional, in the order name, map_popup, description, slug. A null leaves
  // its field unset, but the position must still be present, as the three-element case below
  // shows.
  auto arr = json::from_text<StaticResourceDescriptors>(R"(["n",null,"d","s"])");
  ASSERT_TRUE(arr) << arr.error();
  EXPECT_EQ(*arr, (StaticResourceDescriptors{"n", std::nullopt, "d", "s"}));
  auto arr_value = json::from_value<StaticResourceDescriptors>(parse(R"(["n",null,"d","s"])"));
  ASSERT_TRUE(arr_value);
  EXPECT_EQ(*arr_value, *arr);
  // An explicit null reads the same as an absent key, so the result equals an empty record.
  EXPECT_EQ(json::from_value<StaticResourceDescriptors>(parse(R"({"slug":null})")).value(),
            StaticResourceDescriptors{});

  struct Bad {
    std::string text;
    std::string message;  // from text, before " at line"
    bool from_value;      // a Value cannot repeat a key
  };
  const Bad bad[] = {
      {R"({"name":"A","name":"B"})", "duplicate field `name`", false},
      {R"(["n","m","d"])", "invalid length 3, expected struct StaticResourceDescriptors with 4 elements", true},
      {"5", "invalid type: integer `5`, expected struct StaticResourceDescriptors", true},
      {R"({"slug":1})", "invalid type: integer `1`, expected a string", true},
  };
  for (const Bad& b : bad) {
    auto r = json::from_text<StaticResourceDescriptors>(b.text);
    ASSERT_FALSE(r) << b.text;
    // Errors from text end with a position, which is cut off here. If " at line" is missing, find
    // returns npos and substr keeps the whole message.
    EXPECT_EQ(r.error().substr(0, r.error().find(" at line")), b.message);
    if (!b.from_value) continue;
    auto v = json::from_value<StaticResourceDescriptors>(parse(b.text));
    ASSERT_FALSE(v) << b.text;
    // Reading from a Value has no text position to report, so this message is compared whole.
    EXPECT_EQ(v.error(), b.message);
  }
}

TEST(Descriptors, ConfigReaders) {
  // "slug" occurs twice, with nodegroups "a" and "c", so the map ends up with two types and not
  // three. The unknown keys "x" and "other" are ignored at their levels.
  const std::string text =
      R"({"descriptor_types":{"slug":{"nodegroup_id":"a","string_template":"<A>","x":0},)"
      R"("name":{"nodegroup_id":"b","string_template":"<B>"},"slug":{"nodegroup_id":"c","string_template":"<C>"}},)"
      R"("other":true})";
  auto c = json::from_text<DescriptorConfig>(text);
  ASSERT_TRUE(c) << c.error();
  ASSERT_EQ(c->descriptor_types.size(), 2u);
  EXPECT_EQ(c->descriptor_types.at("name"), (DescriptorTypeConfig{"b", "<B>"}));
  EXPECT_EQ(c->descriptor_types.at("slug"), (DescriptorTypeConfig{"c", "<C>"}));  // the later repetition
  // Parsing to a Value first must resolve the repeated "slug" the same way, or the two readers
  // would disagree on one config.
  auto cv = json::from_value<DescriptorConfig>(parse(text));
  ASSERT_TRUE(cv);
  EXPECT_EQ(*cv, *c);

  struct Bad {
    std::string text;
    std::string message;
  };
  // Repetition is treated differently by level: a repeated type name in the map lets the later
  // entry win, but a repeated field inside one entry, such as nodegroup_id, is an error.
  const Bad bad[] = {
      {R"({"other":1})", "missing field `descriptor_types`"},
      {R"({"descriptor_types":"x"})", "invalid type: string \"x\", expected a map"},
      {R"({"descriptor_types":{"name":{"nodegroup_id":"a"}}})", "missing field `string_template`"},
      {R"({"descriptor_types":{"name":{"nodegroup_id":"a","nodegroup_id":"b","string_template":""}}})",
       "duplicate field `nodegroup_id`"},
      {R"({"descriptor_types":{"name":7}})", "invalid type: integer `7`, expected struct DescriptorTypeConfig"},
  };
  for (const Bad& b : bad) {
    auto r = json::from_text<DescriptorConfig>(b.text);
    ASSERT_FALSE(r) << b.text;
    EXPECT_EQ(r.error().substr(0, r.error().find(" at line")), b.message);
  }
  // The map codec keeps working for maps of texts.
  auto m = json::from_text<std::map<std::string, std::string>>(R"({"b":"1","a":"2","b":"3"})");
  ASSERT_TRUE(m);
  // The repeated key "b" ends as "3", the later value, by the same rule as for the descriptor
  // types.
  EXPECT_EQ(*m, (std::map<std::string, std::string>{{"a", "2"}, {"b", "3"}}));
}
