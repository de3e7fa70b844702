// The table of built-in datatypes: finding a row by name, the default widgets
// it names, and the rule by which tile data renders unchanged for each row.
#include "datatypes/datatypes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "graph_mutator/widgets.hpp"
#include "json/reader.hpp"
#include "type_coercion/type_coercion.hpp"
#include "type_serialization/type_serialization.hpp"

namespace dt = brintel::datatypes;
namespace json = brintel::json;
using dt::Builtin;

namespace {

// Found at compile time too, so that callers may name rows in constants.
static_assert(dt::find("concept-list")->code == Builtin::ConceptList);
static_assert(!dt::find("Concept"));

TEST(Datatypes, EveryRowIsFoundByItsName) {
  for (const dt::Datatype& d : dt::kRows) {
    SCOPED_TRACE(std::string(d.name));
    EXPECT_EQ(dt::find(d.name), &d);
    // The name is looked up, not the pointer: a copy finds the same row.
    EXPECT_EQ(dt::find(std::string(d.name)), &d);
    EXPECT_EQ(&dt::row(d.code), &d);
    EXPECT_TRUE(dt::is(d.name, d.code));
  }
}

TEST(Datatypes, OtherNamesFindNothing) {
  const std::string_view misses[] = {
      "",                               // no row is this short
      "x",                              // a length no row has
      "Concept",                        // case differs
      "URL",                            // case differs, length of a row
      "dbte",                           // length and first letter of "date"
      "edtF",                           // differs in the last byte only
      "concept ",                       // trailing space
      " concept",                       // leading space
      "concept-lis",                    // a row's prefix
      "concept-listx",                  // a row with more after it
      std::string_view("url\0", 4),     // an embedded NUL
      "geojson-feature-collections",    // longer than every row
      "my-extension-type",              // an extension datatype
      "resource-instance-list-of-all",  // longer than every row
  };
  for (std::string_view name : misses) {
    SCOPED_TRACE(std::string(name));
    EXPECT_EQ(dt::find(name), nullptr);
    EXPECT_FALSE(dt::holds_concepts(name));
    EXPECT_FALSE(dt::holds_resources(name));
  }
}

TEST(Datatypes, KindsByName) {
  struct Row {
    const char* name;
    bool concepts;
    bool resources;
  };
  const Row rows[] = {
      {"concept", true, false},           {"concept-list", true, false},
      {"concept-value", false, false},  // a rendering name only
      {"resource-instance", false, true}, {"resource-instance-list", false, true},
      {"reference", false, false},        {"string", false, false},
      {"semantic", false, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(dt::holds_concepts(r.name), r.concepts);
    EXPECT_EQ(dt::holds_resources(r.name), r.resources);
  }
}

TEST(Datatypes, DefaultWidgetsAreBuiltInWidgetsOfTheirDatatype) {
  const auto& widgets = brintel::graph_mutator::builtin_widgets();
  for (const dt::Datatype& d : dt::kRows) {
    if (d.default_widget.empty()) continue;
    SCOPED_TRACE(std::string(d.name));
    auto it = widgets.find(d.default_widget);
    ASSERT_NE(it, widgets.end()) << d.default_widget;
    EXPECT_EQ(it->second.datatype, d.name);
  }
}

// Names the table knows that have no coercer of their own keep their value.
TEST(Datatypes, RowsWithoutCoercerPassValuesThrough) {
  auto v = json::parse(R"({"a": ["x", 1]})");
  ASSERT_TRUE(v.has_value());
  for (Builtin code : {Builtin::FileList, Builtin::Reference, Builtin::ConceptValue, Builtin::Semantic}) {
    SCOPED_TRACE(std::string(dt::name(code)));
    auto r = brintel::type_coercion::coerce_value(dt::name(code), *v);
    EXPECT_TRUE(r.passthrough);
    EXPECT_EQ(r.tile_data, *v);
  }
}

// Callers use a stored value in place of its tile-data rendering when
// unchanged_as_tile_data says so: it must hold for every row and value kind.
TEST(Datatypes, UnchangedAsTileDataRendersUnchanged) {
  const char* values[] = {
      "null",
      "true",
      "0",
      "-2.5",
      R"("")",
      R"("6f6c1d8a-0d2b-4c5e-9a54-2b7e0c3d4f10")",
      R"("text")",
      "[]",
      R"(["a", "b"])",
      R"([{"resourceId": "r"}])",
      "{}",
      R"({"en": "a", "de": "b"})",
      R"({"en": {"value": "a", "direction": "ltr"}})",
      R"({"url": "u", "url_label": "l"})",
      R"({"id": "c", "value": "V"})",
      R"({"id": 5})",
      R"({"type": "FeatureCollection", "features": []})",
  };
  std::vector<std::string_view> names;
  for (const dt::Datatype& d : dt::kRows) names.push_back(d.name);
  names.push_back("my-extension-type");
  names.push_back("String");
  const auto options = brintel::type_serialization::SerializationOptions::tile_data();
  for (std::string_view name : names) {
    for (const char* text : values) {
      SCOPED_TRACE(std::string(name) + " " + text);
      auto v = json::parse(text);
      ASSERT_TRUE(v.has_value());
      if (!brintel::type_serialization::unchanged_as_tile_data(name, *v)) continue;
      auto r = brintel::type_serialization::serialize_value(name, *v, options);
      EXPECT_FALSE(r.error.has_value());
      EXPECT_EQ(r.value, *v);
    }
  }
}

}  // namespace
