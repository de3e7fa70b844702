// Tile-data serialisation: options, the per-datatype serialisers in both modes
// across languages and fallbacks, and the dispatch by datatype name.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "type_serialization/type_serialization.hpp"

namespace ts = brintel::type_serialization;
namespace json = brintel::json;
using ts::SerializationOptions;
using ts::SerializationResult;

namespace {

// The check on a failed parse is not fatal: the row is reported and goes on as JSON null, so the
// rows after it still run. Spacing in the table inputs is free, since what gets compared later is
// the value written out again.
json::Value parse(const char* text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

// One row: the tile data as JSON text; the options (`language` null: the
// tile-data preset, else display in that language); the expected value as
// JSON text, or the expected error (then `expected` is null).
struct Case {
  const char* input;
  const char* language;
  const char* expected;
  // Left out in rows that succeed; a set error is what switches expect_result to its failure
  // checks. A row without one needs a non-null `expected`, because that is compared as a C string.
  const char* error = nullptr;
};

// Rows without a language take the tile-data preset unchanged, so they keep all languages of a map
// and file a plain text under "en". A test that needs other settings builds its options itself.
SerializationOptions options_of(const Case& c) {
  return c.language ? SerializationOptions::display(c.language) : SerializationOptions::tile_data();
}

// ASSERT checks need a function returning void and leave only this call, so `run` still reaches
// the next row after a failure. The first one also guards the dereference of r.error below it.
void expect_result(const SerializationResult& r, const Case& c) {
  SCOPED_TRACE(std::string(c.input) + " @ " + (c.language ? c.language : "tile data"));
  if (c.error) {
    ASSERT_TRUE(r.error.has_value()) << json::to_string(r.value);
    EXPECT_EQ(*r.error, c.error);
    // An error result has to carry null, not a partly serialised value.
    EXPECT_TRUE(r.value.is_null());
  } else {
    ASSERT_FALSE(r.error.has_value()) << *r.error;
    // Compares compact JSON text, so types and member order count as well as content: "1" and 1
    // differ, and members are expected in byte order of their keys.
    EXPECT_EQ(json::to_string(r.value), c.expected);
  }
}

// Accepts any callable of a value and options, so a table can run a serialiser directly or through
// a lambda that adds the resolver argument. Each row parses its own input and shares nothing with
// the row before.
template <class F>
void run(const std::vector<Case>& cases, F&& serialize) {
  for (const Case& c : cases) expect_result(serialize(parse(c.input), options_of(c)), c);
}

// Knows labels for ids starting with "known": "<id>@<language>".
const ts::Resolver kResolver = [](std::string_view id, std::string_view language) -> std::optional<std::string> {
  // A miss is nullopt, not an empty text. Rows with the id "other" rely on this to reach the
  // fallback to the stored value or the bare id.
  if (!id.starts_with("known")) return std::nullopt;
  // With the language in the label, a result such as "known-2@fr" shows that both the id and the
  // requested language reached the resolver.
  return std::string(id) + "@" + std::string(language);
};

// The tables below build on these two presets, so a changed default here shifts the expected
// values of many rows, above all include_all_languages and the "en" of tile data.
TEST(SerializationOptions, Presets) {
  SerializationOptions d = SerializationOptions::display("fr");
  EXPECT_EQ(d.mode, ts::SerializationMode::Display);
  EXPECT_EQ(d.language, "fr");
  EXPECT_FALSE(d.include_all_languages);
  EXPECT_TRUE(d.flatten_empty_outer_nodes);
  EXPECT_EQ(d.outer_value_key, "_");
  SerializationOptions t = SerializationOptions::tile_data();
  EXPECT_EQ(t.mode, ts::SerializationMode::TileData);
  EXPECT_EQ(t.language, "en");
  EXPECT_TRUE(t.include_all_languages);
  EXPECT_TRUE(t.flatten_empty_outer_nodes);
  EXPECT_EQ(t.outer_value_key, "_");
}

// A non-null own value goes into the children object under outer_value_key and replaces a member
// of that name: "x" with {"_":0,"a":1} gives {"_":"x","a":1}. When flattening, children that are
// empty or not an object are dropped and the own value stands alone. Without flattening the object
// stays, so "x" with {} gives {"_":"x"} and null with {} gives {}.
TEST(SerializationOptions, MergeOuterWithChildren) {
  SerializationOptions keep = SerializationOptions::tile_data();
  keep.flatten_empty_outer_nodes = false;
  SerializationOptions key = SerializationOptions::tile_data();
  key.outer_value_key = "own";
  struct Row {
    // A reference, so the option objects above have to outlive the rows.
    const SerializationOptions& options;
    const char* own;
    const char* children;
    const char* expected;
  };
  const SerializationOptions flatten = SerializationOptions::tile_data();
  const Row rows[] = {
      {flatten, R"("x")", R"({"a": 1})", R"({"_":"x","a":1})"},
      {flatten, R"("x")", "{}", R"("x")"},
      {flatten, "null", R"({"a": 1})", R"({"a":1})"},
      {flatten, R"("x")", "[1]", R"("x")"},
      {flatten, "null", "[1]", "null"},
      {flatten, R"("x")", R"({"_": 0, "a": 1})", R"({"_":"x","a":1})"},
      {keep, R"("x")", "{}", R"({"_":"x"})"},
      {keep, "null", "{}", "{}"},
      {key, "[2]", R"({"a": 1})", R"({"a":1,"own":[2]})"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.own) + " + " + r.children);
    EXPECT_EQ(json::to_string(r.options.merge_outer_with_children(parse(r.own), parse(r.children))), r.expected);
  }
}

// The fallback is for errors only. A successful null is a result in its own right and stays null
// instead of turning into "d".
TEST(SerializationResult, UnwrapOr) {
  EXPECT_EQ(SerializationResult::success(1).unwrap_or("d"), json::Value(1));
  EXPECT_EQ(SerializationResult::error_("no").unwrap_or("d"), json::Value("d"));
  const SerializationResult kept = SerializationResult::success(nullptr);
  EXPECT_TRUE(kept.unwrap_or("d").is_null());
}

// Display reduces a language map to one text, while tile data keeps the map and wraps a plain text
// as {"en": ...}. Null stays null in both modes, but an empty map displays as the empty text. A
// member may also be an object, whose "value" is then the text. Errors quote the refused input
// with its JSON type, as in Number(5).
TEST(SerializeString, Table) {
  run(
      {
          {"null", nullptr, "null"},
          {"null", "en", "null"},
          {R"("plain")", nullptr, R"({"en":"plain"})"},
          {R"("plain")", "de", R"("plain")"},
          {R"({"en": "Hello", "fr": "Bonjour"})", "fr", R"("Bonjour")"},
          // Regional code: the base language, then the first key in byte order.
          {R"({"en": "Hello", "fr": "Bonjour"})", "en-GB", R"("Hello")"},
          {R"({"en-GB": "Colour", "en": "Color"})", "en-GB", R"("Colour")"},
          {R"({"fr": "Bonjour", "es": "Hola"})", "de", R"("Hola")"},
          {R"({"fr": "Bonjour", "es": "Hola"})", "de-AT", R"("Hola")"},
          {"{}", "en", R"("")"},
          // A present member that is not a text gives the empty text, no fallback.
          {R"({"en": null, "fr": "Bonjour"})", "en", R"("")"},
          {R"({"en": {"value": "Hello", "direction": "ltr"}})", "en", R"("Hello")"},
          {R"({"en": {"value": 5}})", "en", R"("")"},
          {R"({"en": "Hello", "fr": "Bonjour"})", nullptr, R"({"en":"Hello","fr":"Bonjour"})"},
          {"5", nullptr, nullptr, "Expected string language map, got Number(5)"},
          {R"(["a"])", "en", nullptr, R"(Expected string language map, got Array [String("a")])"},
          {"true", "en", nullptr, "Expected string language map, got Bool(true)"},
      },
      ts::strings::serialize_string);
}

TEST(SerializeString, TileDataOneLanguage) {
  SerializationOptions only = SerializationOptions::tile_data();
  // With this off, tile data is narrowed to the chosen language, but only if the map has that
  // member. {"fr","de"} has no "en", so the whole map is kept and no text is lost. A member that
  // is present but null counts as found and gives {"en":null}.
  only.include_all_languages = false;
  only.language = "en";
  const char* rows[][2] = {
      {R"({"en": "Hello", "fr": "Bonjour"})", R"({"en":"Hello"})"},
      {R"({"fr": "Bonjour", "de": "Hallo"})", R"({"de":"Hallo","fr":"Bonjour"})"},
      {R"({"en": null})", R"({"en":null})"},
      {R"("plain")", R"({"en":"plain"})"},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row[0]);
    SerializationResult r = ts::strings::serialize_string(parse(row[0]), only);
    ASSERT_FALSE(r.error);
    EXPECT_EQ(json::to_string(r.value), row[1]);
  }
}

// Display takes the label if it is a non-empty text, otherwise the url member whatever its type (3
// stays 3), and null if there is neither. Tile data turns a bare text into an object with that
// text as both url and label, but copies an object as it is, so an empty label is not filled in
// there.
TEST(SerializeUrl, Table) {
  run(
      {
          {"null", "en", "null"},
          {R"("https://a.example")", nullptr, R"({"url":"https://a.example","url_label":"https://a.example"})"},
          {R"("https://a.example")", "en", R"("https://a.example")"},
          {R"({"url": "u", "url_label": "Label"})", "en", R"("Label")"},
          {R"({"url": "u", "url_label": ""})", "en", R"("u")"},
          {R"({"url": "u", "url_label": 7})", "en", R"("u")"},
          {R"({"url": 3})", "en", "3"},
          {R"({"other": 1})", "en", "null"},
          {R"({"url": "u", "url_label": ""})", nullptr, R"({"url":"u","url_label":""})"},
          {"[]", nullptr, nullptr, "Expected URL object or string, got Array []"},
          {"1.5", "en", nullptr, "Expected URL object or string, got Number(1.5)"},
      },
      ts::strings::serialize_url);
}

// Both serialisers hand back their input unchanged in both modes and refuse no JSON type tried
// here, not even a number for a date.
TEST(SerializeCopies, DateAndGeojson) {
  for (const char* input : {"null", R"("2020-01-01")", "42", R"({"type": "FeatureCollection", "features": []})"}) {
    // The cast gives both list elements the type const char*; a bare nullptr next to "en" would
    // leave the loop's element type undeducible.
    for (const char* language : {static_cast<const char*>(nullptr), "en"}) {
      Case c{input, language, nullptr};
      // The expected text is the parsed input written out again, because the input's own spacing
      // and member order differ from the compact form. The string has to live as long as `c`,
      // which only points into it.
      std::string expected = json::to_string(parse(input));
      c.expected = expected.c_str();
      expect_result(ts::scalars::serialize_date(parse(input), options_of(c)), c);
      expect_result(ts::strings::serialize_geojson(parse(input), options_of(c)), c);
    }
  }
}

// Display looks up the label for the value at hand: the exact language, then its base, then the
// first member that is a text. For "it" with {"a":1,"b":"Sì"} the number is skipped and "Sì" is
// used. A label that is itself a text serves every language. With no usable text the result is the
// boolean itself, never an error; only a value that is neither boolean nor null is refused.
TEST(SerializeBoolean, Table) {
  struct Row {
    const char* input;
    const char* language;    // null: tile data
    const char* true_label;  // JSON text; null: absent
    const char* false_label;
    const char* expected;
    const char* error;
  };
  const char* map = R"({"en": "Yes", "fr": "Oui", "de": 3})";
  const Row rows[] = {
      {"null", "en", map, map, "null", nullptr},
      {"true", nullptr, map, map, "true", nullptr},
      {"true", "en", nullptr, nullptr, "true", nullptr},
      {"false", "en", map, nullptr, "false", nullptr},
      {"true", "fr", map, nullptr, R"("Oui")", nullptr},
      {"true", "fr-CA", map, nullptr, R"("Oui")", nullptr},
      // The "de" member is not a text: the first text in key order.
      {"true", "de", map, nullptr, R"("Yes")", nullptr},
      {"true", "de-AT", map, nullptr, R"("Yes")", nullptr},
      {"false", "en", nullptr, R"("Nope")", R"("Nope")", nullptr},
      {"true", "it", R"({"a": 1, "b": "Sì"})", nullptr, R"("Sì")", nullptr},
      {"true", "it", R"({"a": 1, "b": 2})", nullptr, "true", nullptr},
      {"true", "en", "{}", nullptr, "true", nullptr},
      {"true", "en", "[\"Yes\"]", nullptr, "true", nullptr},
      {"true", "en", "7", nullptr, "true", nullptr},
      {R"("true")", "en", map, map, nullptr, R"(Expected boolean, got String("true"))"},
      {"1", nullptr, nullptr, nullptr, nullptr, "Expected boolean, got Number(1)"},
  };
  for (const Row& r : rows) {
    // The serialiser takes its labels by pointer, so the parsed values are held here for the
    // length of the call. An empty optional becomes a null pointer, which means no label, and
    // differs from a label that holds nothing usable, such as {}.
    std::optional<json::Value> t, f;
    if (r.true_label) t = parse(r.true_label);
    if (r.false_label) f = parse(r.false_label);
    Case c{r.input, r.language, r.expected, r.error};
    expect_result(ts::domain::serialize_boolean(parse(r.input), options_of(c), t ? &*t : nullptr, f ? &*f : nullptr),
                  c);
  }
}

// Tile data reduces a concept to its id. Display tries the resolver's label, then the stored
// "value", then the id; a "value" that is present but null ends the search and gives null. An
// object whose id is missing or not a text is copied whole, even when it has a "value".
TEST(SerializeConcept, Table) {
  const std::vector<Case> without = {
      {"null", "en", "null"},
      {R"("known-1")", nullptr, R"("known-1")"},
      {R"("known-1")", "en", R"("known-1")"},
      {R"({"id": "c1", "value": "Stone"})", nullptr, R"("c1")"},
      {R"({"id": "c1", "value": "Stone"})", "en", R"("Stone")"},
      {R"({"id": "c1", "value": null})", "en", "null"},
      {R"({"id": "c1"})", "en", R"("c1")"},
      {R"({"id": 5, "value": "x"})", "en", R"({"id":5,"value":"x"})"},
      {R"({"value": "x"})", nullptr, R"({"value":"x"})"},
      {"[]", "en", nullptr, "Expected concept UUID or object, got Array []"},
      {"false", nullptr, nullptr, "Expected concept UUID or object, got Bool(false)"},
  };
  // The serialiser is called both with and without a resolver, so the lambda fixes one form to fit
  // the two arguments that `run` passes.
  run(without, [](const json::Value& v, const SerializationOptions& o) { return ts::rdm::serialize_concept(v, o); });
  // A resolved label wins over the stored one: known-2 gives "known-2@fr" although its value is
  // "Stone". Tile data still gives the plain id with a resolver at hand.
  const std::vector<Case> with = {
      {R"("known-1")", "de", R"("known-1@de")"},
      {R"("other")", "de", R"("other")"},
      {R"("known-1")", nullptr, R"("known-1")"},
      {R"({"id": "known-2", "value": "Stone"})", "fr", R"("known-2@fr")"},
      {R"({"id": "other", "value": "Stone"})", "fr", R"("Stone")"},
      {R"({"id": "known-2", "value": "Stone"})", nullptr, R"("known-2")"},
  };
  run(with,
      [](const json::Value& v, const SerializationOptions& o) { return ts::rdm::serialize_concept(v, o, &kResolver); });
}

// A lone concept is serialised like a single one and then wrapped in an array. An array is copied
// untouched unless there is both display mode and a resolver.
TEST(SerializeConceptList, Table) {
  const std::vector<Case> without = {
      {"null", nullptr, "null"},
      {R"("c1")", nullptr, R"(["c1"])"},
      {R"({"id": "c1", "value": "Stone"})", "en", R"(["Stone"])"},
      {R"(["a", {"id": "b", "value": "B"}])", "en", R"(["a",{"id":"b","value":"B"}])"},
      {"[1]", nullptr, "[1]"},
      {"true", "en", nullptr, "Expected concept list, got Bool(true)"},
      {"2", nullptr, nullptr, "Expected concept list, got Number(2)"},
  };
  run(without,
      [](const json::Value& v, const SerializationOptions& o) { return ts::rdm::serialize_concept_list(v, o); });
  // In the mixed row each item is handled by itself: a known id is resolved, an object falls back
  // to its "value", and the rest is copied. {"id":"x"} therefore stays an object here, whereas a
  // single concept of that form displays as its id.
  const std::vector<Case> with = {
      {R"("known-1")", "en", R"(["known-1@en"])"},
      {R"(["known-1", "other"])", nullptr, R"(["known-1","other"])"},
      {R"(["known-1", "other", {"id": "known-2", "value": "V"}, {"id": "x", "value": "V"}, {"id": "x"},
           {"value": "W"}, {"w": 1}, 7, null])",
       "cy", R"(["known-1@cy","other","known-2@cy","V",{"id":"x"},"W",{"w":1},7,null])"},
  };
  run(with, [](const json::Value& v, const SerializationOptions& o) {
    return ts::rdm::serialize_concept_list(v, o, &kResolver);
  });
}

// An array holding exactly one text is unwrapped in both modes, so ["known-1"] gives "known-1",
// but [1] stays an array. Longer arrays are copied and their ids are not resolved, even when a
// resolver is given. Objects are errors here, unlike for concepts.
TEST(SerializeDomainValue, Table) {
  const std::vector<Case> without = {
      {"null", "en", "null"},
      {R"("known-1")", "en", R"("known-1")"},
      {R"(["known-1"])", nullptr, R"("known-1")"},
      {"[1]", "en", "[1]"},
      {R"(["a", "b"])", "en", R"(["a","b"])"},
      {"[]", nullptr, "[]"},
      {"{}", "en", nullptr, "Expected domain value UUID, got Object {}"},
      {"true", nullptr, nullptr, "Expected domain value UUID, got Bool(true)"},
      {"-1", nullptr, nullptr, "Expected domain value UUID, got Number(-1)"},
  };
  run(without,
      [](const json::Value& v, const SerializationOptions& o) { return ts::domain::serialize_domain_value(v, o); });
  const std::vector<Case> with = {
      {R"("known-1")", "en", R"("known-1@en")"},
      {R"(["known-1"])", "es", R"("known-1@es")"},
      {R"("other")", "en", R"("other")"},
      {R"("known-1")", nullptr, R"("known-1")"},
      {R"(["known-1", "other"])", "en", R"(["known-1","other"])"},
  };
  run(with, [](const json::Value& v, const SerializationOptions& o) {
    return ts::domain::serialize_domain_value(v, o, &kResolver);
  });
}

// The result is an array even for one bare id. Only texts directly in the array are resolved, and
// only for display: 3 and the nested ["known-2"] come through unchanged.
TEST(SerializeDomainValueList, Table) {
  const std::vector<Case> without = {
      {"null", "en", "null"},
      {R"("a")", nullptr, R"(["a"])"},
      {R"(["a", 1])", "en", R"(["a",1])"},
      {"{}", nullptr, nullptr, "Expected domain value list, got Object {}"},
      {"0", "en", nullptr, "Expected domain value list, got Number(0)"},
  };
  run(without, [](const json::Value& v, const SerializationOptions& o) {
    return ts::domain::serialize_domain_value_list(v, o);
  });
  const std::vector<Case> with = {
      {R"("known-1")", "en", R"(["known-1@en"])"},
      {R"("known-1")", nullptr, R"(["known-1"])"},
      {R"(["known-1", "other", 3, ["known-2"]])", "fr", R"(["known-1@fr","other",3,["known-2"]])"},
      {R"(["known-1"])", nullptr, R"(["known-1"])"},
  };
  run(with, [](const json::Value& v, const SerializationOptions& o) {
    return ts::domain::serialize_domain_value_list(v, o, &kResolver);
  });
}

// Tile data is an array of objects whatever the input form: "r1" becomes [{"resourceId":"r1"}].
// Display unwraps an array of one but keeps longer ones and the empty one. The label comes from
// displayName, then the name in descriptors, then resourceId, and an object that offers no text in
// any of them is copied whole.
TEST(SerializeResourceInstance, Table) {
  run(
      {
          {"null", "en", "null"},
          {R"("r1")", nullptr, R"([{"resourceId":"r1"}])"},
          {R"("r1")", "en", R"("r1")"},
          {R"({"resourceId": "r1"})", nullptr, R"([{"resourceId":"r1"}])"},
          {R"([{"resourceId": "r1"}])", "en", R"("r1")"},
          {R"([{"resourceId": "r1"}, {"resourceId": "r2"}])", "en", R"(["r1","r2"])"},
          {R"([{"resourceId": "r1"}, {"resourceId": "r2"}])", nullptr, R"([{"resourceId":"r1"},{"resourceId":"r2"}])"},
          {"[]", "en", "[]"},
          {R"(["r1", 5])", "en", R"(["r1",5])"},
          {R"({"displayName": "Castle", "resourceId": "r1"})", "en", R"("Castle")"},
          {R"({"displayName": {"de": "Burg", "en": "Castle"}})", "de", R"("Burg")"},
          {R"({"displayName": {"de": "Burg", "en": "Castle"}})", "fr", R"("Burg")"},
          // The language is missing and the first member is not a text: on to the descriptors.
          {R"({"displayName": {"a": 1, "en": "Castle"}, "descriptors": {"name": "Keep"}})", "fr", R"("Keep")"},
          {R"({"displayName": 3, "descriptors": {"name": {"fr": "Donjon"}}})", "fr", R"("Donjon")"},
          {R"({"descriptors": {"name": null}, "resourceId": "r9"})", "en", R"("r9")"},
          {R"({"descriptors": "Keep", "resourceId": 9})", "en", R"({"descriptors":"Keep","resourceId":9})"},
          {"true", "en", nullptr, "Expected resource instance, got Bool(true)"},
          {"1", nullptr, nullptr, "Expected resource instance, got Number(1)"},
      },
      ts::resources::serialize_resource_instance);
}

// Renders "ext:<tile data>" in either mode.
class TaggingSerializer : public ts::ExtensionDisplaySerializer {
 public:
  SerializationResult serialize(const json::Value& tile_data, const SerializationOptions& o) const override {
    // The suffix records the mode the serialiser was called with, so the expected text shows both
    // that the extension ran and with which kind of options.
    return SerializationResult::success("ext:" + json::to_string(tile_data) + (o.is_display() ? ":display" : ":tile"));
  }
};

// A name that is not built in goes to the registry in both modes, and without a registry its value
// is copied. Names are matched by case: "String" counts as unknown and keeps its map, where
// "string" would give "a". "semantic" gives null whatever its value.
TEST(SerializeValue, Dispatch) {
  ts::DisplaySerializerRegistry registry;
  registry.insert("my-type", std::make_shared<TaggingSerializer>());
  // Registered under a built-in name to show which of the two wins in each mode.
  registry.insert("string", std::make_shared<TaggingSerializer>());
  ts::SerializationContext with_registry;
  // The context only points to the registry, which therefore has to outlive each call made with
  // it.
  with_registry.display_registry = &registry;

  struct Row {
    const char* datatype;
    const char* input;
    const char* language;
    // Null runs the dispatch without registry, resolvers or boolean labels.
    const ts::SerializationContext* ctx;
    const char* expected;
  };
  const Row rows[] = {
      {"semantic", R"({"a": 1})", "en", nullptr, "null"},
      {"semantic", R"("x")", nullptr, &with_registry, "null"},
      {"my-type", R"({"a": 1})", "en", nullptr, R"({"a":1})"},
      {"my-type", R"({"a": 1})", nullptr, nullptr, R"({"a":1})"},
      {"my-type", "1", "en", &with_registry, R"("ext:1:display")"},
      {"my-type", "1", nullptr, &with_registry, R"("ext:1:tile")"},
      // A known datatype uses the registry only for display.
      {"string", R"({"en": "a"})", "en", &with_registry, R"("ext:{\"en\":\"a\"}:display")"},
      {"string", R"({"en": "a"})", nullptr, &with_registry, R"({"en":"a"})"},
      {"String", R"({"en": "a"})", "en", nullptr, R"({"en":"a"})"},
      {"concept-value", R"({"id": "c", "value": "V"})", "en", nullptr, R"("V")"},
      {"concept", R"({"id": "c", "value": "V"})", nullptr, nullptr, R"("c")"},
      {"number", "1.5", "en", nullptr, "1.5"},
      {"edtf", R"("1990~")", "en", nullptr, R"("1990~")"},
      {"date", R"("2020")", nullptr, nullptr, R"("2020")"},
      {"non-localized-string", R"("x")", "en", nullptr, R"("x")"},
      {"geojson-feature-collection", R"({"type": "x"})", "en", nullptr, R"({"type":"x"})"},
      {"url", R"("u")", nullptr, nullptr, R"({"url":"u","url_label":"u"})"},
      {"boolean", "true", "en", nullptr, "true"},
      {"concept-list", R"("c")", nullptr, nullptr, R"(["c"])"},
      {"domain-value", R"(["d"])", "en", nullptr, R"("d")"},
      {"domain-value-list", R"("d")", "en", nullptr, R"(["d"])"},
      {"resource-instance", R"("r")", nullptr, nullptr, R"([{"resourceId":"r"}])"},
      {"resource-instance-list", R"([{"resourceId": "r"}])", "en", nullptr, R"("r")"},
  };
  for (const Row& r : rows) {
    Case c{r.input, r.language, r.expected};
    SCOPED_TRACE(r.datatype);
    expect_result(ts::serialize_value(r.datatype, parse(r.input), options_of(c), r.ctx), c);
  }
}

// Checks that dispatch hands each datatype its own part of the context. The two resolvers mark
// their answers differently, so passing the wrong one would show as "concept:d1" in place of
// "domain:d1".
TEST(SerializeValue, ContextResolversAndLabels) {
  const ts::Resolver domain = [](std::string_view id, std::string_view) -> std::optional<std::string> {
    return "domain:" + std::string(id);
  };
  const ts::Resolver concepts = [](std::string_view id, std::string_view) -> std::optional<std::string> {
    return "concept:" + std::string(id);
  };
  // One label is a language map and the other a plain text, so both forms pass through the
  // context. It keeps pointers to them, so they are named locals that outlive the calls.
  const json::Value yes = parse(R"({"en": "Yes"})");
  const json::Value no = parse(R"("No")");
  ts::SerializationContext ctx;
  ctx.domain_resolver = &domain;
  ctx.concept_resolver = &concepts;
  ctx.boolean_true_label = &yes;
  ctx.boolean_false_label = &no;
  const SerializationOptions display = SerializationOptions::display("en");
  const struct {
    const char* datatype;
    const char* input;
    const char* expected;
  } rows[] = {
      {"domain-value", R"("d1")", R"("domain:d1")"},
      {"domain-value-list", R"(["d1"])", R"(["domain:d1"])"},
      {"concept", R"("c1")", R"("concept:c1")"},
      {"concept-value", R"("c1")", R"("concept:c1")"},
      {"concept-list", R"(["c1"])", R"(["concept:c1"])"},
      {"boolean", "true", R"("Yes")"},
      {"boolean", "false", R"("No")"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.datatype);
    SerializationResult res = ts::serialize_value(r.datatype, parse(r.input), display, &ctx);
    ASSERT_FALSE(res.error);
    EXPECT_EQ(json::to_string(res.value), r.expected);
  }
}

// Dispatch keeps the serialiser's own error text and adds no datatype name to it. The display
// shortcut takes just a language and applies the same regional fallback: "de-CH" has no member, so
// the "de" text is used.
TEST(SerializeValue, ErrorsPassThroughAndDisplayShortcut) {
  SerializationResult bad = ts::serialize_value("boolean", parse(R"("yes")"), SerializationOptions::tile_data());
  EXPECT_EQ(bad.error, std::optional<std::string>(R"(Expected boolean, got String("yes"))"));
  EXPECT_TRUE(bad.unwrap_or(nullptr).is_null());

  SerializationResult de = ts::serialize_display("string", parse(R"({"en": "Hello", "de": "Hallo"})"), "de");
  EXPECT_EQ(json::to_string(de.value), R"("Hallo")");
  SerializationResult regional = ts::serialize_display("string", parse(R"({"en": "Hello", "de": "Hallo"})"), "de-CH");
  EXPECT_EQ(json::to_string(regional.value), R"("Hallo")");
}

}  // namespace
