/*
 * Runs the coercers for URLs, language strings and GeoJSON over tables of JSON inputs, then checks
 * which language a bare string is filed under. Expected objects are written with their keys in
 * sorted order, whatever order the input had. The current language is state shared beyond a single
 * call, so the table for strings passes its language explicitly and only one test changes the
 * setting.
 */
#include <gtest/gtest.h>

#include "coercion_cases.hpp"
#include "type_coercion/config.hpp"
#include "type_coercion/strings.hpp"

using coercion_test::Case;
using coercion_test::expect_result;
using coercion_test::parse;
namespace strings = brintel::type_coercion::strings;
namespace config = brintel::type_coercion::config;

// A plain string serves as both url and label. An object is kept as given, extra members included,
// and no label is added when it lacks one. A null label is allowed, but a null url is an error.
TEST(CoerceUrl, Table) {
  const Case cases[] = {
      {"null", "null", nullptr, nullptr},
      {R"("")", "null", nullptr, nullptr},
      {R"("https://x.org/a")", R"({"url":"https://x.org/a","url_label":"https://x.org/a"})", nullptr, nullptr},
      {R"({"url": "u", "url_label": null, "extra": 1})", R"({"extra":1,"url":"u","url_label":null})", nullptr, nullptr},
      {R"({"url": "u"})", R"({"url":"u"})", nullptr, nullptr},
      {R"({"url_label": "l"})", nullptr, nullptr, "URL object must have 'url' field"},
      {R"({"url": 5})", nullptr, nullptr, R"(URL 'url' field must be a string, got "number")"},
      {R"({"url": null})", nullptr, nullptr, R"(URL 'url' field must be a string, got "null")"},
      {R"({"url": "u", "url_label": []})", nullptr, nullptr, R"(URL 'url_label' field must be a string, got "array")"},
      {"true", nullptr, nullptr, R"(Expected URL string or object, got "boolean")"},
      {"5", nullptr, nullptr, R"(Expected URL string or object, got "number")"},
      {"[]", nullptr, nullptr, R"(Expected URL string or object, got "array")"},
  };
  for (const Case& c : cases) expect_result(strings::coerce_url(parse(c.input)), c);
}

// A bare string or number is wrapped under the language passed in, so 3 becomes {"en":"3"}. An
// object is returned as it is, even when empty, once each member is a string, null or an object
// with "value". That inner value may be of another kind, as {"value": 1} passes.
TEST(CoerceString, Table) {
  const Case cases[] = {
      {"null", "null", nullptr, nullptr},
      {R"("")", R"({"en":""})", nullptr, nullptr},
      {R"("abc")", R"({"en":"abc"})", nullptr, nullptr},
      {"3", R"({"en":"3"})", nullptr, nullptr},
      {"-2.5", R"({"en":"-2.5"})", nullptr, nullptr},
      {R"({"en": "a", "de": null, "fr": {"value": 1}})", R"({"de":null,"en":"a","fr":{"value":1}})", nullptr, nullptr},
      {"{}", "{}", nullptr, nullptr},
      {R"({"en": 5})", nullptr, nullptr, R"(String dict value for 'en' must be a string, got "number")"},
      {R"({"x": {"y": 1}})", nullptr, nullptr,
       R"(String dict value for 'x' must be a string or {value: string}, got Object {"y": Number(1)})"},
      // Members are checked in key order; the first failure decides.
      {R"({"b": 1, "a": true})", nullptr, nullptr, R"(String dict value for 'a' must be a string, got "boolean")"},
      {"true", nullptr, nullptr, R"(Expected string or language dict, got "boolean")"},
      {R"(["a"])", nullptr, nullptr, R"(Expected string or language dict, got "array")"},
  };
  for (const Case& c : cases) expect_result(strings::coerce_string(parse(c.input), "en"), c);
}

TEST(CoerceString, CurrentLanguage) {
  const auto v = parse(R"("x")");
  ASSERT_TRUE(config::set_current_language("en"));
  // The row has no input text because the value was parsed once above; only the language changes
  // between the calls.
  expect_result(strings::coerce_string(v), {"", R"({"en":"x"})", nullptr, nullptr});
  ASSERT_TRUE(config::set_current_language("de"));
  expect_result(strings::coerce_string(v), {"", R"({"de":"x"})", nullptr, nullptr});
  // An explicit language wins over the current one.
  expect_result(strings::coerce_string(v, "fr"), {"", R"({"fr":"x"})", nullptr, nullptr});
  ASSERT_TRUE(config::set_current_language(""));
  expect_result(strings::coerce_string(v), {"", R"({"":"x"})", nullptr, nullptr});
  // Puts "en" back, since the setting outlives this test and would decide the key for later calls
  // that name no language.
  ASSERT_TRUE(config::set_current_language("en"));
}

// Only the presence of "type" and its being a string are checked, not its value, so "Anything"
// passes. Null is accepted, but an empty string is refused here, unlike in the URL table.
TEST(CoerceGeojson, Table) {
  const Case cases[] = {
      {"null", "null", nullptr, nullptr},
      {R"({"type": "Anything"})", R"({"type":"Anything"})", nullptr, nullptr},
      {R"({"type": "FeatureCollection", "features": []})", R"({"features":[],"type":"FeatureCollection"})", nullptr,
       nullptr},
      {"{}", nullptr, nullptr, "GeoJSON must have 'type' field"},
      {R"({"type": 1})", nullptr, nullptr, R"(GeoJSON 'type' must be a string, got "number")"},
      {R"("")", nullptr, nullptr, R"(GeoJSON must be an object, got "string")"},
      {"[]", nullptr, nullptr, R"(GeoJSON must be an object, got "array")"},
      {"false", nullptr, nullptr, R"(GeoJSON must be an object, got "boolean")"},
  };
  for (const Case& c : cases) expect_result(strings::coerce_geojson(parse(c.input)), c);
}
