// The built-in widget table and the default widget of a datatype.
#include <gtest/gtest.h>

#include <string>

#include "graph_mutator/widgets.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "json_test_util.hpp"
#include "registry/registry.hpp"

namespace gm = brintel::graph_mutator;
namespace json = brintel::json;
namespace registry = brintel::registry;

TEST(Widgets, BuiltInTable) {
  const auto& table = gm::builtin_widgets();
  EXPECT_EQ(table.size(), 21u);
  struct Case {
    const char* name;
    const char* id;
    const char* datatype;
    const char* config;
  };
  const Case cases[] = {
      {"text-widget", "10000000-0000-0000-0000-000000000001", "string",
       R"({"maxLength":null,"placeholder":"Enter text","width":"100%"})"},
      {"rich-text-widget", "10000000-0000-0000-0000-000000000005", "string", "{}"},
      {"file-widget", "10000000-0000-0000-0000-000000000019", "file-list",
       R"({"acceptedFiles":"","maxFilesize":"200"})"},
      {"map-widget", "10000000-0000-0000-0000-000000000007", "geojson-feature-collection",
       R"({"basemap":"streets","bearing":0.0,"centerX":0,"centerY":0,"featureColor":null,)"
       R"("featureLineWidth":null,"featurePointSize":null,"geocodePlaceholder":"Search",)"
       R"("geocodeProvider":"MapzenGeocoder","geocoderVisible":true,"geometryTypes":[{"id":"Point","text":"Point"},)"
       R"({"id":"Line","text":"Line"},{"id":"Polygon","text":"Polygon"}],"maxZoom":20,"minZoom":0,)"
       R"("overlayConfigs":[],"overlayOpacity":0.0,"pitch":0.0,"zoom":0})"},
      {"datepicker-widget", "10000000-0000-0000-0000-000000000004", "date",
       R"({"dateFormat":"YYYY-MM-DD","maxDate":false,"minDate":false,"placeholder":"Enter date","viewMode":"days"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto it = table.find(std::string_view(c.name));
    ASSERT_NE(it, table.end());
    EXPECT_EQ(it->second.id, c.id);
    EXPECT_EQ(it->second.name, c.name);
    EXPECT_EQ(it->second.datatype, c.datatype);
    EXPECT_EQ(json::to_string(it->second.default_config), c.config);
  }
}

TEST(Widgets, DefaultForDatatype) {
  // Datatypes of their own, so that no other test's mappings interfere.
  ASSERT_TRUE(registry::register_widget_for_datatype("wt-rich", "rich-text-widget"));
  ASSERT_TRUE(registry::register_widget_for_datatype("wt-mine", "wt-my-widget"));
  ASSERT_TRUE(
      registry::register_widget(registry::RegisteredWidget::new_("my-id", "wt-my-widget", "wt-mine", R"({"k": 1})")));
  ASSERT_TRUE(registry::register_widget_for_datatype("wt-lost", "wt-no-such-widget"));
  ASSERT_TRUE(registry::register_widget_for_datatype("semantic", "text-widget"));
  struct Case {
    const char* datatype;
    const char* widget;  // or the error text
    const char* id;
  };
  const Case cases[] = {
      {"string", "text-widget", "10000000-0000-0000-0000-000000000001"},
      {"boolean", "switch-widget", "10000000-0000-0000-0000-000000000003"},
      {"file-list", "file-widget", "10000000-0000-0000-0000-000000000019"},
      {"non-localized-string", "non-localized-text-widget", "10000000-0000-0000-0000-000000000011"},
      {"wt-rich", "rich-text-widget", "10000000-0000-0000-0000-000000000005"},
      {"wt-mine", "wt-my-widget", "my-id"},
      {"semantic", "text-widget", "10000000-0000-0000-0000-000000000001"},  // a mapping is honoured
      {"wt-lost", "Widget not found: wt-no-such-widget", nullptr},
      {"String", "No default widget for datatype: String", nullptr},
      {"annotation", "No default widget for datatype: annotation", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.datatype);
    auto w = gm::get_default_widget_for_datatype(c.datatype);
    // The binding's form of the same choice: the same id and error, the
    // configuration as the compact text of the widget's value, also when
    // moved (a registered widget's own copies move with it).
    auto shared = gm::default_widget_for_datatype(c.datatype);
    if (!c.id) {
      ASSERT_FALSE(w);
      EXPECT_EQ(w.error().to_string(), c.widget);
      ASSERT_FALSE(shared);
      EXPECT_EQ(shared.error().to_string(), c.widget);
      continue;
    }
    ASSERT_TRUE(w) << w.error().to_string();
    EXPECT_EQ(w->name, c.widget);
    EXPECT_EQ(w->id, c.id);
    ASSERT_TRUE(shared) << shared.error().to_string();
    const gm::DefaultWidget moved(std::move(*shared));
    EXPECT_EQ(moved.id(), c.id);
    EXPECT_EQ(moved.config().text(), json::CompactValue(w->default_config).text());
  }
  EXPECT_EQ(gm::get_default_widget_for_datatype("wt-mine")->default_config, *json::parse(R"({"k": 1})"));
}

TEST(Widgets, NewReadsItsConfiguration) {
  EXPECT_EQ(gm::Widget::new_("i", "n", "d", "not json").default_config, json::Value(json::Object()));
  EXPECT_EQ(gm::Widget::new_("i", "n", "d", "[1]").default_config, *json::parse("[1]"));
}

TEST(Widgets, LabelledConfigIsTheInsertedLabel) {
  // Configurations with the label's place at the start, between members, at
  // the end, taken by a label already there, or among keys written with
  // escapes or nested members named "label"; labels that need escapes. Each
  // equals the label inserted into the configuration's text. More
  // configurations than the thread keeps the parts of, twice over, so that
  // parts are dropped and worked out again.
  const char* configs[] = {
      R"({"maxLength":null,"placeholder":"Enter text","width":"100%"})",
      "{}",
      R"({"label":"old","x":1})",
      R"({"a":{"label":""},"z":[{"label":"x"}]})",
      R"({"defaultValue":"","label":{"en":"L"},"zz":null})",
      R"({"a\"b":1,"m\n":2})",
      R"({"lab":1,"labels":2})",
  };
  const char* labels[] = {"Name", "", "x", "a \"quoted\" \\ name", "tab\tand\nline", "caf\xc3\xa9 \xe2\x80\xa8",
                          "label"};
  for (int round = 0; round < 2; ++round)
    for (const char* config : configs)
      for (const char* label : labels) {
        SCOPED_TRACE(std::string(config) + " / " + label);
        auto read = brintel::json::parse(config);
        ASSERT_TRUE(read) << read.error();
        const brintel::json::CompactValue value(*read);
        brintel::json::CompactValue want = value;
        want.insert_or_assign("label", brintel::json::Value(std::string(label)));
        EXPECT_EQ(gm::labelled_config(value, label).text(), want.text());
      }
}
