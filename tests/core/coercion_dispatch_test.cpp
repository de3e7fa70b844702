/*
 * Checks coerce_value, which chooses a coercer by datatype name, together with the two ways of
 * avoiding copies of unchanged input. The first tests fix the choice, the handling of null, empty
 * text and unknown names, and the language used for plain strings. The later ones check that a
 * GivenInputs scope changes how a result is held but not what it says, and that unchanged_on_tape
 * agrees with what coercion then does. The current language is state that outlasts a call, so
 * tests whose expected text depends on it set it first.
 */
#include <gtest/gtest.h>

#include "coercion_cases.hpp"
#include "type_coercion/config.hpp"
#include "type_coercion/type_coercion.hpp"

using brintel::type_coercion::coerce_value;
using brintel::type_coercion::GivenInputs;
using coercion_test::Case;
using coercion_test::expect_result;
using coercion_test::parse;
namespace config = brintel::type_coercion::config;

#define U1 "6c7a8a5e-2f1b-4c5d-9e0f-1a2b3c4d5e6f"

// One value per datatype that shows the right coercer was chosen, with the
// configuration the dispatch passes on (or drops).
TEST(CoerceValue, EveryDatatype) {
  // The current language differs from the config's "de", so {"de":"x"} in the string row proves
  // that the config was passed on.
  ASSERT_TRUE(config::set_current_language("en"));
  // One config serves all rows: "language" for strings, "trueLabel" for booleans, "options" for
  // domain values. The concept row is refused although an option is labelled "Red", which shows
  // that options play no part there.
  const auto cfg = parse(R"({"language": "de", "trueLabel": "Yes",
                             "options": [{"id": ")" U1 R"(", "text": "Red"}]})");
  struct Row {
    const char* datatype;
    Case c;
  };
  // Inputs are picked so that the outcome identifies the coercer: "4.50" turns into the number
  // 4.5, 7 turns into the text "7", and the padded date is trimmed. Where an error is expected,
  // its wording does this job.
  const Row rows[] = {
      {"url", {R"("u")", R"({"url":"u","url_label":"u"})", nullptr, nullptr}},
      {"date", {R"(" 2024-01-15 ")", R"("2024-01-15")", nullptr, nullptr}},
      {"edtf", {"1", nullptr, nullptr, R"(Expected EDTF string, got "number")"}},
      {"number", {R"("4.50")", "4.5", nullptr, nullptr}},
      {"non-localized-string", {"7", R"("7")", nullptr, nullptr}},
      {"string", {R"("x")", R"({"de":"x"})", nullptr, nullptr}},
      {"geojson-feature-collection", {"{}", nullptr, nullptr, "GeoJSON must have 'type' field"}},
      {"boolean", {"1", "true", R"({"labels":"Yes","value":true})", nullptr}},
      {"domain-value", {R"("Red")", R"(")" U1 R"(")", R"({"id":")" U1 R"(","text":"Red"})", nullptr}},
      {"domain-value-list", {R"(["Red"])", R"([")" U1 R"("])", R"([{"id":")" U1 R"(","text":"Red"}])", nullptr}},
      {"concept", {R"("Red")", nullptr, nullptr, "Concept value must be a UUID, got 'Red'"}},
      {"concept-list", {R"([")" U1 R"("])", R"([")" U1 R"("])", nullptr, nullptr}},
      {"resource-instance", {R"(")" U1 R"(")", R"([{"resourceId":")" U1 R"("}])", R"(")" U1 R"(")", nullptr}},
      {"resource-instance-list", {R"([")" U1 R"("])", R"([{"resourceId":")" U1 R"("}])", R"([")" U1 R"("])", nullptr}},
  };
  for (const Row& r : rows) {
    // The datatype is traced as well because expect_result adds just the input, and some inputs
    // occur in more than one row.
    SCOPED_TRACE(r.datatype);
    expect_result(coerce_value(r.datatype, parse(r.c.input), &cfg), r.c);
  }
}

// Null gives null for all the listed datatypes. Empty text is checked in two groups, null or
// error; "string" is in neither, so its result for empty text is not pinned here.
TEST(CoerceValue, NullAndEmptyText) {
  const char* datatypes[] = {"url",
                             "date",
                             "edtf",
                             "number",
                             "non-localized-string",
                             "string",
                             "geojson-feature-collection",
                             "boolean",
                             "domain-value",
                             "domain-value-list",
                             "concept",
                             "concept-list",
                             "resource-instance",
                             "resource-instance-list"};
  for (const char* d : datatypes) {
    SCOPED_TRACE(d);
    EXPECT_TRUE(coerce_value(d, parse("null")).is_null());
  }
  // The empty text: null for these, kept or refused by the others.
  for (const char* d :
       {"url", "date", "edtf", "number", "non-localized-string", "domain-value", "concept", "resource-instance"}) {
    SCOPED_TRACE(d);
    EXPECT_TRUE(coerce_value(d, parse(R"("")")).is_null());
  }
  // Boolean, GeoJSON and the list types do not read empty text as a missing value but refuse it as
  // a wrong kind of input.
  for (const char* d :
       {"boolean", "geojson-feature-collection", "domain-value-list", "concept-list", "resource-instance-list"}) {
    SCOPED_TRACE(d);
    EXPECT_TRUE(coerce_value(d, parse(R"("")")).is_error());
  }
}

TEST(CoerceValue, UnknownDatatypesPassThrough) {
  const auto v = parse(R"({"a": [1, "x"]})");
  // "Number" shows that names are matched with case, and the empty name counts as unknown like any
  // other.
  for (const char* d : {"semantic", "Number", "", "my-extension-type"}) {
    SCOPED_TRACE(d);
    // Checked by hand because expect_result demands that passthrough is false.
    auto r = coerce_value(d, v);
    EXPECT_TRUE(r.passthrough);
    EXPECT_FALSE(r.is_error());
    EXPECT_EQ(r.tile_data, v);
    EXPECT_EQ(r.display(), v);
  }
  // Null keeps the flag too, so a result can be both passed through and null.
  auto n = coerce_value("semantic", parse("null"));
  EXPECT_TRUE(n.passthrough);
  EXPECT_TRUE(n.is_null());
}

// The language for plain text comes from the config if it holds one as text, and otherwise from
// the current language.
TEST(CoerceValue, StringLanguageFromConfig) {
  ASSERT_TRUE(config::set_current_language("en"));
  const auto text = parse(R"("x")");
  const auto de = parse(R"({"language": "de"})");
  // A "language" that is not text is ignored without an error, so the current language "en"
  // applies.
  const auto not_text = parse(R"({"language": 5})");
  EXPECT_EQ(brintel::json::to_string(coerce_value("string", text, &de).tile_data), R"({"de":"x"})");
  EXPECT_EQ(brintel::json::to_string(coerce_value("string", text, &not_text).tile_data), R"({"en":"x"})");
  EXPECT_EQ(brintel::json::to_string(coerce_value("string", text).tile_data), R"({"en":"x"})");
  // The same call now gives "fr", so the current language is read when the value is coerced.
  ASSERT_TRUE(config::set_current_language("fr"));
  EXPECT_EQ(brintel::json::to_string(coerce_value("string", text).tile_data), R"({"fr":"x"})");
  // Puts "en" back, since the setting outlasts this test and later tests in the same process would
  // otherwise start with "fr".
  ASSERT_TRUE(config::set_current_language("en"));
}

// Whether `inner` is `outer` or lies anywhere within it.
bool within(const brintel::json::Value* inner, const brintel::json::Value& outer) {
  // Compares addresses and not contents, so an equal copy does not count as being within the
  // input.
  if (inner == &outer) return true;
  // Searches depth first. A value that is neither array nor object skips both loops and gives
  // false.
  if (const auto* a = outer.as_array())
    for (const auto& e : *a)
      if (within(inner, e)) return true;
  if (const auto* o = outer.as_object())
    for (const auto& m : *o)
      if (within(inner, m.value)) return true;
  return false;
}

// Inside a GivenInputs scope a value handed back unchanged is the input
// itself (or a part of it), not a copy; the result is the same as outside
// one, as stored, as shown and as refused. Lists are given back whole only
// when every element comes back unchanged.
TEST(CoerceValue, GivenInputsGiveTheSameResults) {
  ASSERT_TRUE(config::set_current_language("en"));
  struct Row {
    const char* datatype;
    const char* input;
    bool given;  // whether the scope hands the input back by reference
  };
  // Near neighbours show where borrowing ends: "2024-01-15" comes back as it is, but the padded
  // form needs trimming and so a new value. A concept list with a null or an object in it is
  // rebuilt, wherever that element stands. Number 4.5 is not borrowed although its value does not
  // change.
  const Row rows[] = {
      {"string", R"({"en": "x", "de": null})", true},
      {"string", R"({"en": {"value": "x", "direction": "ltr"}})", true},
      {"string", R"({"en": 5})", false},
      {"string", R"("x")", false},
      {"string", "{}", true},
      {"url", R"({"url": "u", "url_label": null})", true},
      {"url", R"("u")", false},
      {"geojson-feature-collection", R"({"type": "FeatureCollection", "features": [1.5, -2]})", true},
      {"geojson-feature-collection", R"({"type": 1})", false},
      {"date", R"("2024-01-15")", true},
      {"date", R"(" 2024-01-15 ")", false},
      {"date", R"("not a date")", true},
      {"date", R"({"en": "2024-01-15T10:00:00Z"})", true},
      {"date", R"({"en": " 2024-01-15"})", false},
      {"edtf", R"("1984?")", true},
      {"non-localized-string", R"("x")", true},
      {"non-localized-string", "true", false},
      {"number", "4.5", false},
      {"concept", R"(")" U1 R"(")", true},
      {"concept", R"({"id": ")" U1 R"("})", false},
      {"concept-list", R"([")" U1 R"(", ")" U1 R"("])", true},
      {"concept-list", "[]", true},
      {"concept-list", R"([")" U1 R"(", null])", false},
      {"concept-list", R"([null, ")" U1 R"("])", false},
      {"concept-list", R"([")" U1 R"(", {"id": ")" U1 R"("}])", false},
      {"concept-list", R"([")" U1 R"(", "x", 3])", false},
      {"concept-list", R"(["x", ")" U1 R"("])", false},
      {"resource-instance-list", R"([")" U1 R"("])", false},
      {"semantic", R"({"a": [1, "x"]})", true},
      {"my-extension-type", R"("x")", true},
      {"semantic", "null", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.datatype) + " " + r.input);
    // The input needs a name that outlives the results, because inside.given points into it.
    const auto input = parse(r.input);
    // Coerced before the scope opens, to get a result that holds its own data for comparison.
    const auto outside = coerce_value(r.datatype, input);
    EXPECT_EQ(outside.given, nullptr);
    // Lasts until the end of this pass, so the next row's first call again runs without a scope.
    GivenInputs scope;
    const auto inside = coerce_value(r.datatype, input);
    // Equality has to hold even though one result may refer to the input and the other holds its
    // own value.
    EXPECT_EQ(inside, outside);
    EXPECT_EQ(inside.error, outside.error);
    EXPECT_EQ(inside.is_null(), outside.is_null());
    EXPECT_EQ(inside.given != nullptr, r.given);
    if (inside.given) {
      EXPECT_TRUE(within(inside.given, input));
      // A borrowed result leaves tile_data null, so code that reads tile_data directly would take
      // it for an empty value.
      EXPECT_TRUE(inside.tile_data.is_null());
    }
  }
  // Scopes nest, and closing the last one ends the borrowing.
  const auto input = parse(R"({"en": "x"})");
  {
    GivenInputs outer;
    {
      // Closing the inner scope must not switch borrowing off while the outer one is still open.
      GivenInputs inner;
    }
    EXPECT_EQ(coerce_value("string", input).given, &input);
  }
  EXPECT_EQ(coerce_value("string", input).given, nullptr);
}

// The look at a value on a value tape says "unchanged" only where the tile
// data coercion makes is the whole input as it stands (with the pass-through
// flag as coercion sets it); blank, malformed and rebuilt values are left to
// coercion itself.
TEST(CoerceValue, UnchangedOnTapeOnlyWhereCoercionGivesTheInputBack) {
  using brintel::type_coercion::OnTape;
  ASSERT_TRUE(config::set_current_language("en"));
  // U makes no promise either way: the date "2024-01-15" is Unsure here, although the test above
  // shows that coercion hands it back.
  constexpr OnTape G = OnTape::Given, P = OnTape::Passthrough, U = OnTape::Unsure;
  struct Row {
    const char* datatype;
    const char* input;
    OnTape on_tape;
  };
  // A bare id in a resource list is U because coercion builds an object around it, while finished
  // reference objects are G. The single resource type is G just for a list of one reference: a
  // bare object would gain a list, and [] would turn into null. Null under an unknown datatype is
  // U, not P.
  const Row rows[] = {
      {"string", R"({"en": "x", "de": null})", G},
      {"string", R"({"en": {"value": "x", "direction": "ltr"}})", G},
      {"string", "{}", G},
      {"string", R"({"en": 5})", U},
      {"string", R"("x")", U},
      {"string", R"({"en": {"direction": "ltr"}})", U},
      {"string", R"({"en": [], "de": "x"})", U},
      {"string", "null", U},
      {"url", R"({"url": "u", "url_label": null})", G},
      {"url", R"({"url": "u", "url_label": "l"})", G},
      {"url", R"({"url": "u"})", G},
      {"url", R"({"url": "u", "url_label": 3})", U},
      {"url", R"({"url_label": "u"})", U},
      {"url", R"({"url": 1})", U},
      {"url", R"("u")", U},
      {"geojson-feature-collection", R"({"type": "FeatureCollection", "features": [1.5, -2]})", G},
      {"geojson-feature-collection", R"({"type": 1})", U},
      {"geojson-feature-collection", R"({"features": []})", U},
      {"concept", R"(")" U1 R"(")", G},
      {"concept", R"({"id": ")" U1 R"("})", U},
      {"concept", R"("")", U},
      {"concept", R"("x")", U},
      {"concept-list", R"([")" U1 R"(", ")" U1 R"("])", G},
      {"concept-list", "[]", G},
      {"concept-list", R"([")" U1 R"(", null])", U},
      {"concept-list", R"([null, ")" U1 R"("])", U},
      {"concept-list", R"([")" U1 R"(", {"id": ")" U1 R"("}])", U},
      {"concept-list", R"([""])", U},
      {"concept-list", R"([[")" U1 R"("]])", U},
      {"concept-list", "null", U},
      {"date", R"("2024-01-15")", U},
      {"resource-instance-list", R"([")" U1 R"("])", U},
      {"resource-instance-list",
       R"([{"resourceId": ")" U1 R"(", "ontologyProperty": ""}, {"resourceId": ")" U1 R"("}])", G},
      {"resource-instance-list", "[]", G},
      {"resource-instance-list", R"([{"resourceId": ")" U1 R"("}, null])", U},
      {"resource-instance-list", R"([{"resourceId": ")" U1 R"("}, ")" U1 R"("])", U},
      {"resource-instance-list", R"([{"resourceId": "x"}])", U},
      {"resource-instance-list", R"([{"id": ")" U1 R"("}])", U},
      {"resource-instance", R"([{"resourceId": ")" U1 R"(", "inverseOntologyProperty": ""}])", G},
      {"resource-instance", R"({"resourceId": ")" U1 R"("})", U},
      {"resource-instance", R"([[{"resourceId": ")" U1 R"("}]])", U},
      {"resource-instance", R"([{"resourceId": ")" U1 R"("}, {"resourceId": ")" U1 R"("}])", U},
      {"resource-instance", "[]", U},
      {"resource-instance", R"([")" U1 R"("])", U},
      {"semantic", R"({"a": [1, "x"]})", P},
      {"file-list", R"([{"name": "a"}])", P},
      {"my-extension-type", R"("x")", P},
      {"semantic", "null", U},
      {"my-extension-type", "null", U},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.datatype) + " " + r.input);
    const auto input = parse(r.input);
    brintel::json::ValueTape tape;
    tape.add_value(brintel::json::Value(0));  // the value looked at need not be the first
    // The result of add_value goes through start to get the position that unchanged_on_tape
    // expects.
    const std::size_t at = tape.start(tape.add_value(input));
    const OnTape on_tape = brintel::type_coercion::unchanged_on_tape(r.datatype, tape, at);
    EXPECT_EQ(on_tape, r.on_tape);
    GivenInputs scope;
    const auto coerced = coerce_value(r.datatype, input);
    // Unsure rows end here, since any outcome of coercion is compatible with that answer.
    if (on_tape == U) continue;
    EXPECT_FALSE(coerced.error.has_value());
    // Compares stored() and not tile_data, which is null when the input is borrowed.
    EXPECT_EQ(coerced.stored(), input);
    // The resource-instance coercers make their list anew around the
    // references as they stand; every other hands the input itself back.
    if (!std::string_view(r.datatype).starts_with("resource-instance")) {
      // Stricter than the within check above: the whole input must come back, not a part of it.
      EXPECT_EQ(coerced.given, &input);
    }
    // Ties the two positive answers to the flag: Passthrough needs it set and Given needs it
    // clear.
    EXPECT_EQ(coerced.passthrough, on_tape == P);
  }
}
