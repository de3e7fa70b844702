#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "graph/translatable.hpp"
#include "json/compact_value.hpp"
#include "json/reader.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "json_test_util.hpp"

namespace json = brintel::json;
using brintel::graph::StaticTranslatableString;

namespace {

struct Inner {
  std::string id;
  std::int32_t n = 0;

  static const json::RecordInfo& json_record() {
    static const json::RecordInfo info =
        json::record_info("Inner", {json::field<&Inner::id>("id"), json::field<&Inner::n>("n", json::kDefault)});
    return info;
  }
};

// One field of every kind the graph records use.
struct Sample {
  std::string name;                  // required
  std::optional<std::string> note;   // optional, written as null when absent
  bool flag = false;                 // defaulted
  std::int32_t count = 0;            // defaulted
  StaticTranslatableString label;    // required translatable
  std::vector<std::string> tags;     // defaulted list
  json::Object config;               // defaulted map of values
  Inner inner;                       // defaulted nested record
  std::optional<std::string> extra;  // optional, left out when absent
  json::Value data;                  // defaulted JSON value
  std::optional<json::Value> maybe;  // optional JSON value, left out when absent

  static const json::RecordInfo& json_record() {
    static const json::RecordInfo info =
        json::record_info("Sample", {
                                        json::field<&Sample::name>("name"),
                                        json::field<&Sample::note>("note"),
                                        json::field<&Sample::flag>("flag", json::kDefault),
                                        json::field<&Sample::count>("count", json::kDefault),
                                        json::field<&Sample::label>("label"),
                                        json::field<&Sample::tags>("tags", json::kDefault),
                                        json::field<&Sample::config>("config", json::kDefault),
                                        json::field<&Sample::inner>("inner", json::kDefault),
                                        json::field<&Sample::extra>("extra", json::kDefaultOmit),
                                        json::field<&Sample::data>("data", json::kDefault),
                                        json::field<&Sample::maybe>("maybe", json::kDefaultOmit),
                                    });
    return info;
  }
};

struct Single {
  std::string only;
  static const json::RecordInfo& json_record() {
    static const json::RecordInfo info = json::record_info("Single", {json::field<&Single::only>("only")});
    return info;
  }
};

template <class T = Sample>
std::string text_error(std::string_view text) {
  auto r = json::from_text<T>(text);
  return r ? std::string("OK") : r.error();
}

template <class T = Sample>
std::string value_error(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return "unparsable test input: " + v.error();
  auto r = json::from_value<T>(*v);
  return r ? std::string("OK") : r.error();
}

struct Case {
  std::string text;
  std::string text_message;   // reading from text
  std::string value_message;  // reading the same JSON as a Value
};

void check(const Case& c) {
  EXPECT_EQ(text_error(c.text), c.text_message) << "text: " << c.text;
  EXPECT_EQ(value_error(c.text), c.value_message) << "value: " << c.text;
}

}  // namespace

TEST(JsonRecord, ObjectFormReadsAndWrites) {
  auto s = json::from_text<Sample>(
      R"({"unknown":{"deep":[1,{"x":1e999}]},"label":{"en":"L","de":"D","n":5},"name":"a","note":null,)"
      R"("tags":["t1","t2"],"config":{"z":1,"a":[true]},"inner":{"id":"i","n":-3,"more":null},"count":7,)"
      R"("flag":true,"data":{"k":null},"maybe":null})");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->name, "a");
  EXPECT_FALSE(s->note);
  EXPECT_TRUE(s->flag);
  EXPECT_EQ(s->count, 7);
  EXPECT_EQ(s->label.translations.size(), 2u);
  EXPECT_EQ(s->tags, (std::vector<std::string>{"t1", "t2"}));
  EXPECT_EQ(s->inner.id, "i");
  EXPECT_EQ(s->inner.n, -3);
  EXPECT_FALSE(s->extra);
  EXPECT_FALSE(s->maybe);  // null for an optional JSON value is absent, not a present null
  EXPECT_EQ(json::to_text(*s),
            R"({"name":"a","note":null,"flag":true,"count":7,"label":{"de":"D","en":"L"},"tags":["t1","t2"],)"
            R"("config":{"a":[true],"z":1},"inner":{"id":"i","n":-3},"data":{"k":null}})");
  EXPECT_EQ(json::to_string(json::to_value(*s)),
            R"({"config":{"a":[true],"z":1},"count":7,"data":{"k":null},"flag":true,"inner":{"id":"i","n":-3},)"
            R"("label":{"de":"D","en":"L"},"name":"a","note":null,"tags":["t1","t2"]})");

  // Defaults for everything but the required keys; the same JSON as a Value reads alike.
  const char* minimal = R"({"name":"n","label":"x"})";
  auto m = json::from_text<Sample>(minimal);
  ASSERT_TRUE(m) << m.error();
  auto mv = json::from_value<Sample>(*json::parse(minimal));
  ASSERT_TRUE(mv) << mv.error();
  const char* golden = R"({"name":"n","note":null,"flag":false,"count":0,"label":{"en":"x"},"tags":[],"config":{},)"
                       R"("inner":{"id":"","n":0},"data":null})";
  EXPECT_EQ(json::to_text(*m), golden);
  EXPECT_EQ(json::to_text(*mv), golden);
  EXPECT_EQ(json::to_string(json::to_value(*m)),
            R"({"config":{},"count":0,"data":null,"flag":false,"inner":{"id":"","n":0},"label":{"en":"x"},)"
            R"("name":"n","note":null,"tags":[]})");

  // Present optionals are written; escapes in keys are decoded before matching.
  auto p = json::from_text<Sample>(R"({"\u006eame":"n","label":null,"extra":"e\n","maybe":[],"note":"x"})");
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->label.translations.at("en"), "");
  EXPECT_EQ(json::to_text(*p),
            R"({"name":"n","note":"x","flag":false,"count":0,"label":{"en":""},"tags":[],"config":{},)"
            R"("inner":{"id":"","n":0},"extra":"e\n","data":null,"maybe":[]})");

  // Written text reads back to the same record.
  auto again = json::from_text<Sample>(json::to_text(*s));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(json::to_text(*again), json::to_text(*s));
}

// A record whose every field may be left out.
struct Sparse {
  std::optional<std::string> b;
  std::optional<std::vector<Inner>> a;

  static const json::RecordInfo& json_record() {
    static const json::RecordInfo info = json::record_info(
        "Sparse", {json::field<&Sparse::b>("b", json::kDefaultOmit), json::field<&Sparse::a>("a", json::kDefaultOmit)});
    return info;
  }
};

template <class T>
std::string pretty(const T& x) {
  std::string out;
  json::write_pretty_to(out, x);
  return out;
}

// Pretty text written straight from a record is the pretty text of its Value:
// keys sorted at every depth, omitted fields left out, empty containers {} and [].
TEST(JsonRecord, PrettyTextStraightFromTheRecord) {
  const char* samples[] = {
      R"({"name":"n","label":"x"})",
      R"({"unknown":1,"label":{"en":"L","de":"D","":"e"},"name":"a\"\u0001\u00e9","note":"long text \\ with \t escapes",)"
      R"("tags":["t1",""],"config":{"z":1,"a":[true,{"y":[],"b":{}}],"A":-0.5},"inner":{"id":"i","n":-3},"count":7,)"
      R"("flag":true,"data":[[],{},[{"k":null}]],"maybe":{"x":1e300},"extra":"e"})",
      R"({"name":"","label":{},"tags":[],"config":{},"data":{},"maybe":null})",
  };
  for (const char* text : samples) {
    auto s = json::from_text<Sample>(text);
    ASSERT_TRUE(s) << text << ": " << s.error();
    EXPECT_EQ(pretty(*s), json::to_pretty_string(json::to_value(*s))) << text;
  }
  auto s = json::from_text<Sample>(samples[0]);
  EXPECT_EQ(pretty(*s),
            "{\n  \"config\": {},\n  \"count\": 0,\n  \"data\": null,\n  \"flag\": false,\n  \"inner\": {\n"
            "    \"id\": \"\",\n    \"n\": 0\n  },\n  \"label\": {\n    \"en\": \"x\"\n  },\n  \"name\": \"n\",\n"
            "  \"note\": null,\n  \"tags\": []\n}");

  struct SparseCase {
    Sparse record;
    const char* want;
  } cases[] = {
      {Sparse{}, "{}"},
      {Sparse{std::nullopt, std::vector<Inner>{}}, "{\n  \"a\": []\n}"},
      {Sparse{"x", std::vector<Inner>{Inner{"i", 1}}},
       "{\n  \"a\": [\n    {\n      \"id\": \"i\",\n      \"n\": 1\n    }\n  ],\n  \"b\": \"x\"\n}"},
  };
  for (const SparseCase& c : cases) {
    EXPECT_EQ(pretty(c.record), c.want);
    EXPECT_EQ(pretty(c.record), json::to_pretty_string(json::to_value(c.record)));
  }
}

TEST(JsonRecord, MissingAndDuplicateFields) {
  const Case cases[] = {
      {"{}", "missing field `name` at line 1 column 2", "missing field `name`"},
      {R"({"name":"a"})", "missing field `label` at line 1 column 12", "missing field `label`"},
      {R"({"label":"a"})", "missing field `name` at line 1 column 13", "missing field `name`"},
      {R"({"name":"a", "label":"x", "inner": {}})", "missing field `id` at line 1 column 37", "missing field `id`"},
      // An error inside the object comes before the missing keys.
      {R"({"flag":1})", "invalid type: integer `1`, expected a boolean at line 1 column 9",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"name":"a","name" :"b","label":"x"})", "duplicate field `name` at line 1 column 19", "OK"},
      {R"({"note":null,"note":"x","name":"a","label":"x"})", "duplicate field `note` at line 1 column 19", "OK"},
      {R"({"name":"a","label":"x","tags":[],"tags":["b"]})", "duplicate field `tags` at line 1 column 40", "OK"},
      // Unknown keys may repeat.
      {R"({"name":"a","label":"x","u":1,"u":[2]})", "OK", "OK"},
      // Optional fields are never required in object form.
      {R"({"name":"a","label":"x"})", "OK", "OK"},
  };
  for (const auto& c : cases) check(c);
  // Several lines: positions count lines and bytes of the current line.
  EXPECT_EQ(text_error("{\n  \"name\": \"a\",\n  \"name\"\n   : \"b\"\n}"),
            "duplicate field `name` at line 4 column 3");
  EXPECT_EQ(text_error("{\n  \"name\": \"a\"\n}"), "missing field `label` at line 3 column 1");
  EXPECT_EQ(text_error("{\n  \"name\": \"a\",\n  \"label\": \"x\",\n  \"inner\": {\n    \"n\": 1\n  }\n}"),
            "missing field `id` at line 6 column 3");
}

// A record of as many fields as there may be (64), all required: the fields
// past the 32nd are told apart as read, repeated and missing like the first.
TEST(JsonRecord, SixtyFourFields) {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> k;
    for (int i = 0; i < 64; ++i) k.push_back("f" + std::to_string(i));
    return k;
  }();
  static const json::RecordInfo info = [] {
    std::vector<json::FieldInfo> fields;
    for (const std::string& k : keys) {
      json::FieldInfo f;
      f.key = k;
      f.read_text = [](json::Reader& r, void*) { r.skip_value(); };
      f.read_value = [](const json::Value&, void*) {};
      fields.push_back(std::move(f));
    }
    // A second key for f40: read after f40 it repeats the field.
    fields[40].aliases = {"g40"};
    return json::record_info("Wide", std::move(fields));
  }();
  const auto read = [](const std::string& text) -> std::string {
    auto r = json::guard([&] {
      json::Reader reader(text);
      json::read_record(reader, info, nullptr);
      reader.finish();
    });
    return r ? "OK" : r.error();
  };
  // The same record read from a Value: its messages have no position.
  const auto read_from_value = [](const std::string& text) -> std::string {
    auto r = json::guard([&] {
      json::Reader reader(text);
      const json::Value v = reader.read_value();
      json::read_record(v, info, nullptr);
    });
    return r ? "OK" : r.error();
  };
  // The members f0..f63 in order but for `skip`, then `extra` (a key
  // without its quotes) before the closing brace.
  const auto text = [](int skip, const std::string& extra) {
    std::string t = "{";
    for (int i = 0; i < 64; ++i)
      if (i != skip) t += (t.size() > 1 ? ",\"f" : "\"f") + std::to_string(i) + "\":0";
    if (!extra.empty()) t += ",\"" + extra + "\":1";
    return t + "}";
  };
  struct WideCase {
    int skip;
    std::string extra;
    std::string want;  // "OK", or the message without its position
  };
  const WideCase cases[] = {
      {-1, "", "OK"},
      {-1, "f63", "duplicate field `f63`"},
      {-1, "f40", "duplicate field `f40`"},
      {-1, "f0", "duplicate field `f0`"},
      {40, "", "missing field `f40`"},
      {63, "", "missing field `f63`"},
      {40, "f40", "OK"},
      {31, "f32", "duplicate field `f32`"},
      {-1, "g40", "duplicate field `f40`"},
      {40, "g40", "OK"},
  };
  for (const WideCase& c : cases) {
    const std::string t = text(c.skip, c.extra);
    // A Value's object holds one member per key: only a second key of one
    // field repeats it there (texts that repeat a key are left out).
    if (c.extra.empty() || c.extra.starts_with('g') || c.extra == "f" + std::to_string(c.skip)) {
      EXPECT_EQ(read_from_value(t), c.want) << t;
    }
    std::string want = c.want;
    // A repeated key is reported past its closing quote, a missing one past
    // the closing brace.
    if (want.starts_with("duplicate"))
      want += " at line 1 column " + std::to_string(t.size() - 3);
    else if (want != "OK")
      want += " at line 1 column " + std::to_string(t.size());
    EXPECT_EQ(read(t), want) << t;
  }
}

TEST(JsonRecord, NullsAndInvalidTypes) {
  struct Member {
    std::string member;
    std::string message;  // without position; "OK" when it reads
  };
  const Member cases[] = {
      {R"("note":null)", "OK"},
      {R"("extra":null)", "OK"},
      {R"("maybe":null)", "OK"},
      {R"("data":null)", "OK"},
      {R"("tags":null)", "invalid type: null, expected a sequence"},
      {R"("flag":null)", "invalid type: null, expected a boolean"},
      {R"("count":null)", "invalid type: null, expected i32"},
      {R"("config":null)", "invalid type: null, expected a map"},
      {R"("inner":null)", "invalid type: null, expected struct Inner"},
      {R"("count":5000000000)", "invalid value: integer `5000000000`, expected i32"},
      {R"("count":-2147483649)", "invalid value: integer `-2147483649`, expected i32"},
      {R"("count":2147483647)", "OK"},
      {R"("count":-2147483648)", "OK"},
      {R"("count":2.0)", "invalid type: floating point `2.0`, expected i32"},
      {R"("count":-0)", "invalid type: floating point `-0.0`, expected i32"},
      {R"("count":1e16)", "invalid type: floating point `1e16`, expected i32"},
      {R"("count":"5")", "invalid type: string \"5\", expected i32"},
      {R"("name":5)", "invalid type: integer `5`, expected a string"},
      {R"("name":true)", "invalid type: boolean `true`, expected a string"},
      {R"("name":["x"])", "invalid type: sequence, expected a string"},
      {R"("flag":"x")", "invalid type: string \"x\", expected a boolean"},
      {R"("flag":false)", "OK"},
      {R"("tags":{})", "invalid type: map, expected a sequence"},
      {R"("tags":[1])", "invalid type: integer `1`, expected a string"},
      {R"("config":[])", "invalid type: sequence, expected a map"},
      {R"("config":"x")", "invalid type: string \"x\", expected a map"},
      {R"("inner":"x")", "invalid type: string \"x\", expected struct Inner"},
      {R"("inner":{"id":1})", "invalid type: integer `1`, expected a string"},
      {R"("inner":{"id":"i","n":1.5})", "invalid type: floating point `1.5`, expected i32"},
      {R"("note":"a\"b")", "OK"},
      {R"("note":7)", "invalid type: integer `7`, expected a string"},
      {R"("label":7)", "OK"},
      {R"("label":[1,{"a":2}])", "OK"},
  };
  for (const auto& c : cases) {
    std::string text = "{" + c.member;
    if (c.member.rfind(R"("name")", 0) != 0) text += R"(,"name":"a")";
    if (c.member.rfind(R"("label")", 0) != 0) text += R"(,"label":"x")";
    text += "}";
    EXPECT_EQ(value_error(text), c.message) << text;
    std::string t = text_error(text);
    if (c.message == "OK")
      EXPECT_EQ(t, "OK") << text;
    else
      EXPECT_EQ(t.substr(0, c.message.size()), c.message) << text;
  }
  // The whole input of the wrong kind.
  const Case whole[] = {
      {"5", "invalid type: integer `5`, expected struct Sample at line 1 column 1",
       "invalid type: integer `5`, expected struct Sample"},
      {R"( "x")", "invalid type: string \"x\", expected struct Sample at line 1 column 4",
       "invalid type: string \"x\", expected struct Sample"},
      {"null", "invalid type: null, expected struct Sample at line 1 column 4",
       "invalid type: null, expected struct Sample"},
      {"-1.5e3", "invalid type: floating point `-1500.0`, expected struct Sample at line 1 column 6",
       "invalid type: floating point `-1500.0`, expected struct Sample"},
  };
  for (const auto& c : whole) check(c);
}

TEST(JsonRecord, ErrorPositions) {
  struct P {
    std::string text;
    std::string message;
  };
  const P cases[] = {
      // just past a string, number or literal of the wrong kind
      {R"({"name":5,"label":"x"})", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"({"name": 12345 ,"label":"x"})", "invalid type: integer `12345`, expected a string at line 1 column 14"},
      {R"({"flag":"abc"})", "invalid type: string \"abc\", expected a boolean at line 1 column 13"},
      {R"({"tags":null})", "invalid type: null, expected a sequence at line 1 column 12"},
      {R"({"flag":  true})", "OK-missing"},
      {R"({"count":2147483648})", "invalid value: integer `2147483648`, expected i32 at line 1 column 19"},
      // just before an array or object of the wrong kind
      {R"({"name":  [1,2]})", "invalid type: sequence, expected a string at line 1 column 10"},
      {R"({"tags": {"a":1}})", "invalid type: map, expected a sequence at line 1 column 9"},
      // inside a nested record: the position reached in it
      {R"({"inner":{"id":"i","n":"x"}})", "invalid type: string \"x\", expected i32 at line 1 column 26"},
      {R"({"inner":{"n":1} ,"name":"a"})", "missing field `id` at line 1 column 16"},
      // syntax errors keep the reader's own message
      {R"({"name":"a","label":"x",})", "trailing comma at line 1 column 25"},
      {R"({"name":"a" "label":"x"})", "expected `,` or `}` at line 1 column 13"},
      {R"({"name":"a","label":"x"} x)", "trailing characters at line 1 column 26"},
      {R"({"name":"a","label":"x","unknown":[1,2)", "EOF while parsing a list at line 1 column 38"},
      {R"({"name":"a","label":{"en":"x)", "EOF while parsing a string at line 1 column 28"},
      {"{\"name\":\"a\",\n\"label\":\"x\",\n\"count\": true}",
       "invalid type: boolean `true`, expected i32 at line 3 column 13"},
  };
  for (const auto& c : cases) {
    std::string got = text_error(c.text);
    if (c.message == "OK-missing")
      EXPECT_EQ(got.rfind("missing field", 0), 0u) << c.text << ": " << got;
    else
      EXPECT_EQ(got, c.message) << c.text;
  }
}

TEST(JsonRecord, ArrayForm) {
  const Case cases[] = {
      // short: the first position at or after the array's end that the array form requires
      {"[]", "invalid length 0, expected struct Sample with 11 elements at line 1 column 2",
       "invalid length 0, expected struct Sample with 11 elements"},
      {R"(["a"])", "invalid length 1, expected struct Sample with 11 elements at line 1 column 5",
       "invalid length 1, expected struct Sample with 11 elements"},
      {R"(["a", null])", "invalid length 4, expected struct Sample with 11 elements at line 1 column 11",
       "invalid length 4, expected struct Sample with 11 elements"},
      {R"(["a", null, true])", "invalid length 4, expected struct Sample with 11 elements at line 1 column 17",
       "invalid length 4, expected struct Sample with 11 elements"},
      {"[\n\"a\",\nnull\n]", "invalid length 4, expected struct Sample with 11 elements at line 4 column 1",
       "invalid length 4, expected struct Sample with 11 elements"},
      {"[]", "invalid length 0, expected struct Single with 1 element at line 1 column 2", ""},
      // complete up to the last required field; later defaults are taken
      {R"(["a", null, true, 3, "x"])", "OK", "OK"},
      {R"(["a", "n", false, 0, {"de":"d"}, ["t"], {"k":1}, ["i", 2], "e", [1], {"m":2}])", "OK", "OK"},
      // long
      {R"(["a", null, true, 3, "x", [], {}, {"id":"i"}, null, null, null, 1])",
       "trailing characters at line 1 column 65", "invalid length 12, expected fewer elements in array"},
      {R"(["a", null, true, 3, "x", [], {}, {"id":"i"}, null, null, null,])", "trailing comma at line 1 column 64",
       "unparsable test input: trailing comma at line 1 column 64"},
      // nulls and kinds inside the array form follow the object form
      {R"(["a", null, null, 3, "x"])", "invalid type: null, expected a boolean at line 1 column 16",
       "invalid type: null, expected a boolean"},
      {R"([null, null, true, 3, "x"])", "invalid type: null, expected a string at line 1 column 5",
       "invalid type: null, expected a string"},
      {R"(["a", null, true, 3, "x", [], {}, []])",
       "invalid length 0, expected struct Inner with 2 elements at line 1 column 36",
       "invalid length 0, expected struct Inner with 2 elements"},
      {R"(["a", null, true, 3, "x", [], {}, ["i", 1, 2]])", "trailing characters at line 1 column 44",
       "invalid length 3, expected fewer elements in array"},
      // an element error comes before the length error
      {R"([1, null, true, 3, "x", [], {}, [], null, null, null, 1])",
       "invalid type: integer `1`, expected a string at line 1 column 2",
       "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    if (c.text_message.find("Single") != std::string::npos) {
      EXPECT_EQ(text_error<Single>(c.text), c.text_message);
      EXPECT_EQ(value_error<Single>(c.text), "invalid length 0, expected struct Single with 1 element");
      continue;
    }
    check(c);
  }
  auto s = json::from_text<Sample>(R"(["a", null, true, 3, "x", ["t"], {"k":1}, ["i", 2], "e"])");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(json::to_text(*s),
            R"({"name":"a","note":null,"flag":true,"count":3,"label":{"en":"x"},"tags":["t"],"config":{"k":1},)"
            R"("inner":{"id":"i","n":2},"extra":"e","data":null})");
  EXPECT_EQ(text_error<Single>(R"(["x"])"), "OK");
  EXPECT_EQ(text_error<Single>(R"(["x", "y"])"), "trailing characters at line 1 column 7");
  EXPECT_EQ(text_error<Single>(R"(["x",)"), "trailing characters at line 1 column 5");
  EXPECT_EQ(text_error<Single>(R"(["x",])"), "trailing comma at line 1 column 6");
}

TEST(JsonRecord, ReadInPlaceInsideLargerText) {
  // The record sits under "rec" in a larger document; positions are those of the whole text.
  auto read_rec = [](std::string_view text) -> json::Result<Sample> {
    return json::guard([&] {
      json::Reader r(text);
      EXPECT_EQ(r.peek_ws(), '{');
      std::optional<Sample> found;
      r.for_each_member([&] {
        std::string key = r.read_string();
        r.expect_colon();
        if (key == "rec")
          found = json::read<Sample>(r);
        else
          r.skip_value();
      });
      r.finish();
      return found.value_or(Sample{});
    });
  };
  auto ok = read_rec(R"({"before": [1, 2], "rec": {"name": "a", "label": "x"}, "after": null})");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->name, "a");
  auto bad = read_rec("{\"before\": [1, 2],\n \"rec\": {\"name\": \"a\", \"label\": \"x\", \"count\": \"3\"}}");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "invalid type: string \"3\", expected i32 at line 2 column 48");
  auto missing = read_rec(R"({"pad": "........", "rec": {"name": "a"}})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "missing field `label` at line 1 column 40");
}

TEST(JsonRecord, VeryLongEscapeHeavyStrings) {
  // A field and an unknown key's value, each a string of 200,000 escapes.
  std::string body, expected;
  for (int i = 0; i < 200000; ++i) {
    body += "\\u00e9\\n";
    expected += "\xc3\xa9\n";
  }
  const std::string text = R"({"name":")" + body + R"(","unknown":")" + body + R"(","label":"x"})";
  auto r = json::from_text<Sample>(text);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->name, expected);
}

TEST(JsonRecord, NestingLimitAndUnknownKeys) {
  // Values under unknown keys are neither counted toward the limit nor range-checked.
  std::string deep = std::string(5000, '[') + std::string(5000, ']');
  EXPECT_EQ(text_error(R"({"name":"a","label":"x","u":)" + deep + R"(,"v":1e999})"), "OK");
  // A JSON-value field counts: the record is level 1, so 126 more levels read and 127 fail.
  EXPECT_EQ(text_error(R"({"name":"a","label":"x","data":)" + std::string(126, '[') + std::string(126, ']') + "}"),
            "OK");
  std::string too_deep = R"({"name":"a","label":"x","data":)" + std::string(127, '[') + std::string(127, ']') + "}";
  EXPECT_EQ(text_error(too_deep), "recursion limit exceeded at line 1 column " + std::to_string(31 + 127));
  // A translatable string counts like any value.
  std::string deep_label = R"({"name":"a","label":)";
  for (int i = 0; i < 127; ++i) deep_label += R"({"a":)";
  EXPECT_EQ(text_error(deep_label), "recursion limit exceeded at line 1 column " + std::to_string(20 + 127 * 5 - 4));
}

namespace {

// Keys of several lengths, one of them with an alias.
struct Ordered {
  std::int32_t a = 0;
  std::int32_t b = 0;
  std::int32_t cc = 0;
  std::int32_t dd = 0;

  static const json::RecordInfo& json_record() {
    static const json::RecordInfo info = json::record_info(
        "Ordered", {json::field<&Ordered::a>("a"), json::field<&Ordered::b>("b", json::kRequired, {"bee"}),
                    json::field<&Ordered::cc>("cc", json::kDefault), json::field<&Ordered::dd>("dd", json::kDefault)});
    return info;
  }
};

struct OrderCase {
  std::string text;
  std::string want;  // compact text of the record read, or the error
};

// Key orders that change from one object to the next, unknown keys between
// known ones, aliases, and repeats that must still be reported wherever the
// guesses of the order stand.
const OrderCase kOrderCases[] = {
    {R"({"a":1,"b":2,"cc":3,"dd":4})", R"({"a":1,"b":2,"cc":3,"dd":4})"},
    {R"({"dd":4,"cc":3,"b":2,"a":1})", R"({"a":1,"b":2,"cc":3,"dd":4})"},
    {R"({"b":2,"dd":4,"a":1,"cc":3})", R"({"a":1,"b":2,"cc":3,"dd":4})"},
    {R"({"b":2,"x":0,"dd":4,"yy":0,"a":1})", R"({"a":1,"b":2,"cc":0,"dd":4})"},
    {R"({"bee":2,"a":1})", R"({"a":1,"b":2,"cc":0,"dd":0})"},
    {R"({"b":2,"dd":4,"a":1,"b":5})", "duplicate field `b` at line 1 column 23"},
    {R"({"b":2,"dd":4,"a":1,"bee":5})", "duplicate field `b` at line 1 column 25"},
    {R"({"dd":4,"cc":3,"dd":1,"a":1,"b":2})", "duplicate field `dd` at line 1 column 19"},
    {R"({"cc":3,"dd":4,"a":1})", "missing field `b` at line 1 column 21"},
    {R"({"cc":3,"dc":4,"a":1,"b":2})", R"({"a":1,"b":2,"cc":3,"dd":0})"},
    // Keys that begin like the key guessed next, or stand for it through an
    // escape, or end the text within it.
    {R"({"a":1,"bx":9,"b":2,"c":9,"ccc":9})", R"({"a":1,"b":2,"cc":0,"dd":0})"},
    {R"({"a":1,"\u0062":2,"c\u0063":3})", R"({"a":1,"b":2,"cc":3,"dd":0})"},
    {R"({"a":1,"b\"":9,"b":2})", R"({"a":1,"b":2,"cc":0,"dd":0})"},
    {R"({"a":1,"b)", "EOF while parsing a string at line 1 column 9"},
    {R"({"a":1,"b":2,"cc)", "EOF while parsing a string at line 1 column 16"},
};

std::string read_ordered(std::string_view text) {
  auto r = json::from_text<Ordered>(text);
  return r ? json::to_text(*r) : r.error();
}

// The cases that read, twice over, as the elements of one list (on lines of
// their own with `lines`), read whole.
template <std::size_t N>
void read_as_one_list(const OrderCase (&cases)[N], bool lines) {
  const std::string_view blank = lines ? "\n" : "";
  std::string list = "[";
  std::string want = "[";
  for (int copy = 0; copy < 2; ++copy)
    for (const OrderCase& c : cases) {
      if (c.want.front() != '{') continue;
      if (want.size() > 1) {
        list += ',';
        want += ',';
      }
      list += blank;
      list += c.text;
      want += c.want;
    }
  list += blank;
  list += ']';
  want += ']';
  auto r = json::from_text<std::vector<Ordered>>(list);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(json::to_text(*r), want);
}

}  // namespace

TEST(JsonRecord, KeyOrderChangingBetweenObjects) {
  // Each case after every other, so each is read after objects of other orders.
  for (int round = 0; round < 3; ++round)
    for (const OrderCase& before : kOrderCases)
      for (const OrderCase& c : kOrderCases) {
        EXPECT_EQ(read_ordered(before.text), before.want) << before.text;
        EXPECT_EQ(read_ordered(c.text), c.want) << c.text;
      }
  // The same objects as the elements of one list.
  read_as_one_list(kOrderCases, false);
}

namespace {

// Pretty layouts: each key on a line of its own, mostly at the indentation of
// the line before, or after a comma and one blank on the same line, where the
// key guessed next is passed in one step; lines
// that break the layout (another indentation, a tab, a blank before the
// colon, a line break inside the member, a repeated key, a text that ends
// within the member) read as any text does, with the same places in messages.
const OrderCase kPrettyCases[] = {
    {"{\n  \"a\": 1,\n  \"b\": 2,\n  \"cc\": 3,\n  \"dd\": 4\n}", R"({"a":1,"b":2,"cc":3,"dd":4})"},
    {"{\n  \"a\":1,\n  \"b\":  2,\n  \"cc\":\n3\n}", R"({"a":1,"b":2,"cc":3,"dd":0})"},
    {"{\n  \"a\": 1,\n    \"b\": 2,\n \"cc\": 3,\n\"dd\": 4\n}", R"({"a":1,"b":2,"cc":3,"dd":4})"},
    {"{\n  \"a\": 1,\n\t\"b\": 2,\n  \"cc\": 3\n}", R"({"a":1,"b":2,"cc":3,"dd":0})"},
    {"{\n  \"a\": 1,\n  \"b\" : 2,\n  \"cc\" :3\n}", R"({"a":1,"b":2,"cc":3,"dd":0})"},
    {"{\n  \"a\": 1,\r\n  \"b\": 2\r\n}", R"({"a":1,"b":2,"cc":0,"dd":0})"},
    {"{\n  \"a\": 1,\n  \"b\": 2,\n  \"a\": 3\n}", "duplicate field `a` at line 4 column 5"},
    {"{\n  \"a\": 1,\n  \"b\": 2,\n  \"b\": 3\n}", "duplicate field `b` at line 4 column 5"},
    {"{\n  \"a\": 1,\n  \"b\": x\n}", "expected value at line 3 column 8"},
    {"{\n  \"a\": 1,\n  \"b\": \"x\"\n}", "invalid type: string \"x\", expected i32 at line 3 column 10"},
    {"{\n  \"a\": 1,\n  \"b\": 2,\n  \"cc\": 3\n  \"dd\": 4\n}", "expected `,` or `}` at line 5 column 3"},
    {"{\n  \"a\": 1,\n  \"b\":", "EOF while parsing a value at line 3 column 6"},
    {"{\n  \"a\": 1,\n  \"b\": ", "EOF while parsing a value at line 3 column 7"},
    {"{\n  \"a\": 1,\n  \"b\"", "EOF while parsing an object at line 3 column 5"},
    {"{\n  \"a\": 1,\n  ", "EOF while parsing a value at line 3 column 2"},
    // One line with a blank after each comma and colon, as Python's json
    // module writes by default, and lines that break that layout.
    {R"({"a": 1, "b": 2, "cc": 3, "dd": 4})", R"({"a":1,"b":2,"cc":3,"dd":4})"},
    {R"({"a": 1, "b":2,  "cc" : 3,"dd": 4})", R"({"a":1,"b":2,"cc":3,"dd":4})"},
    {R"({"a": 1 , "bx": 9, "b": 2, "cc": 3})", R"({"a":1,"b":2,"cc":3,"dd":0})"},
    {R"({"a": 1, "b": 2, "a": 3})", "duplicate field `a` at line 1 column 20"},
    {R"({"a": 1, "b": x})", "expected value at line 1 column 15"},
    {R"({"a": 1, "b": "x"})", "invalid type: string \"x\", expected i32 at line 1 column 17"},
    {R"({"a": 1, "b": 2 "cc": 3})", "expected `,` or `}` at line 1 column 17"},
    {R"({"a": 1, "b":)", "EOF while parsing a value at line 1 column 13"},
    {R"({"a": 1, "b": )", "EOF while parsing a value at line 1 column 14"},
    {R"({"a": 1, "b")", "EOF while parsing an object at line 1 column 12"},
    {R"({"a": 1, "b)", "EOF while parsing a string at line 1 column 11"},
    {R"({"a": 1, )", "EOF while parsing a value at line 1 column 9"},
};

}  // namespace

TEST(JsonRecord, KeysOnLinesOfTheirOwn) {
  // Each case after every other, and all as the elements of one list, so
  // that each is read after the indentation of other objects.
  for (const OrderCase& before : kPrettyCases)
    for (const OrderCase& c : kPrettyCases) {
      EXPECT_EQ(read_ordered(before.text), before.want) << before.text;
      EXPECT_EQ(read_ordered(c.text), c.want) << c.text;
    }
  read_as_one_list(kPrettyCases, true);
  // A record nested in a record: the key after its closing bracket stands at
  // the indentation of the bracket's line.
  const std::string nested =
      "{\n    \"name\": \"a\",\n    \"inner\": {\n        \"id\": \"x\",\n        \"n\": 2\n    },\n"
      "    \"label\": \"l\",\n    \"count\": 3\n}";
  for (int round = 0; round < 2; ++round) {
    auto s = json::from_text<Sample>(nested);
    ASSERT_TRUE(s) << s.error();
    EXPECT_EQ(s->inner.id, "x");
    EXPECT_EQ(s->inner.n, 2);
    EXPECT_EQ(s->label.get("en"), "l");
    EXPECT_EQ(s->count, 3);
  }
}

TEST(JsonRecord, KeyOrderGuessesSharedByThreads) {
  // Readers on several threads, each with objects of its own key order.
  std::vector<std::thread> threads;
  std::vector<std::string> failures(4);
  for (std::size_t t = 0; t < failures.size(); ++t)
    threads.emplace_back([t, &failures] {
      for (int k = 0; k < 2000; ++k) {
        const OrderCase& c = kOrderCases[(t + static_cast<std::size_t>(k)) % std::size(kOrderCases)];
        const std::string got = read_ordered(c.text);
        if (got != c.want) {
          failures[t] = c.text + " -> " + got;
          return;
        }
      }
    });
  for (std::thread& th : threads) th.join();
  for (const std::string& f : failures) EXPECT_EQ(f, "");
}

namespace {

// The same two strings as texts kept in place (an id, a recurring URL) and
// as std::string, whose reading is the reference for values and messages.
struct Texts {
  brintel::InlineText id;
  brintel::InlineText url;
  static const json::RecordInfo& json_record() {
    static const json::RecordInfo info = json::record_info(
        "Texts", {json::field<&Texts::id>("id"), json::field<&Texts::url, json::RecurringTextCodec>("url")});
    return info;
  }
};

struct Strings {
  std::string id;
  std::string url;
  static const json::RecordInfo& json_record() {
    static const json::RecordInfo info =
        json::record_info("Strings", {json::field<&Strings::id>("id"), json::field<&Strings::url>("url")});
    return info;
  }
};

}  // namespace

TEST(JsonRecord, TextsReadAsStringsAreAtAnyDistanceFromTheEnd) {
  // Short plain texts are read in one step where the text holds enough bytes
  // past the quote; the strings around that reach (46 to 49 bytes), with
  // escapes, non-ASCII, control bytes and a missing closing quote, read and
  // write as std::string does, however few bytes follow them.
  const std::string x47(47, 'x');
  const std::string cases[] = {
      "",
      "a",
      "0b7f8a4c-b498-11e9-b10f-a4d18cec433a",
      std::string(45, 'x'),
      std::string(46, 'x'),
      x47,
      std::string(48, 'x'),
      std::string(49, 'x'),
      x47 + "\\n",
      "a\\\"b",
      "a\\u00e9",
      "caf\xc3\xa9",
      "a\x7f",
      std::string(44, 'x') + "\xc3",
      "a\x01z",
      x47 + "\t",
      "a\\q",
  };
  for (const std::string& s : cases)
    for (std::size_t pad = 0; pad <= 50; ++pad)
      for (bool closed : {true, false}) {
        const std::string text = "{\"id\":\"" + s + "\",\"url\":\"" + s + (closed ? "\"}" : "") + std::string(pad, ' ');
        SCOPED_TRACE(text);
        auto want = json::from_text<Strings>(text);
        // In a heap block of exactly its size, so that the sanitizer builds
        // see a read of any byte past its end.
        const std::unique_ptr<char[]> exact(new char[text.size()]);
        std::memcpy(exact.get(), text.data(), text.size());
        auto got = json::from_text<Texts>(std::string_view(exact.get(), text.size()));
        ASSERT_EQ(got.has_value(), want.has_value());
        if (!want) {
          EXPECT_EQ(got.error(), want.error());
          continue;
        }
        EXPECT_EQ(got->id, want->id);
        EXPECT_EQ(got->url, want->url);
        EXPECT_EQ(json::to_text(*got), json::to_text(*want));
      }
}

namespace {

// Fields of the kinds whose compact text is written with the key in one
// step, one key too long for that (the usual way), and fields left out when
// absent first and last.
struct Written {
  std::optional<brintel::InlineText> first;
  brintel::InlineText id;
  bool flag = false;
  std::optional<brintel::InlineText> maybe;
  std::optional<bool> tri;
  json::CompactValue config = json::CompactValue::empty_object();
  brintel::graph::CompactTranslatable label;
  std::int32_t n = 0;
  brintel::InlineText far;
  std::optional<brintel::InlineText> last;
  static const json::RecordInfo& json_record() {
    static const json::RecordInfo info = json::record_info(
        "Written",
        {json::field<&Written::first>("first", json::kDefaultOmit), json::field<&Written::id>("id"),
         json::field<&Written::flag>("flag", json::kDefault), json::field<&Written::maybe>("maybe", json::kDefault),
         json::field<&Written::tri>("tri", json::kDefault), json::field<&Written::config>("config", json::kDefault),
         json::field<&Written::label>("label", json::kDefault), json::field<&Written::n>("n", json::kDefault),
         json::field<&Written::far>("a_key_longer_than_the_block_of_keys", json::kDefault),
         json::field<&Written::last>("last", json::kDefaultOmit, {"x"})});
    return info;
  }
};

}  // namespace

// Compact text written straight from a record: the text read, for texts of
// every length around what a text keeps in place, escapes, non-ASCII, true,
// false and null, and with the first or last field left out; also as
// elements of a list, each written after the text before it.
TEST(JsonRecord, CompactTextOfEveryFieldKind) {
  const std::string x46(46, 'x');
  const std::string texts[] = {"", "a", x46, x46 + "y", "a\\\"b\\n", "caf\xc3\xa9", std::string(300, 'z')};
  std::vector<std::string> cases;
  for (const std::string& t : texts) {
    cases.push_back(R"({"id":")" + t + R"(","flag":true,"maybe":null,"tri":null,"config":{},"label":{"en":")" + t +
                    R"("},"n":0,"a_key_longer_than_the_block_of_keys":")" + t + R"("})");
    cases.push_back(R"({"first":")" + t + R"(","id":"i","flag":false,"maybe":")" + t +
                    R"(","tri":false,"config":{"k":[1,"v"]},"label":{"de":"d","en":""},"n":-7,)"
                    R"("a_key_longer_than_the_block_of_keys":"","last":")" +
                    t + R"("})");
  }
  std::string list = "[";
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    auto r = json::from_text<Written>(text);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(json::to_text(*r), text);
    list += (list.size() > 1 ? "," : "") + text;
  }
  list += "]";
  auto all = json::from_text<std::vector<Written>>(list);
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(json::to_text(*all), list);
  // Texts set by hand (not known to need no escapes), and a record with
  // every field that may be left out left out.
  Written w;
  w.id = "q\"";
  w.far = std::string(40, 'f');
  w.tri = true;
  EXPECT_EQ(json::to_text(w), R"({"id":"q\"","flag":false,"maybe":null,"tri":true,"config":{},"label":{},"n":0,)"
                              R"("a_key_longer_than_the_block_of_keys":")" +
                                  std::string(40, 'f') + R"("})");
  EXPECT_EQ(json::to_text(Sparse{}), "{}");
  EXPECT_EQ(json::to_text(std::vector<Sparse>{Sparse{}, Sparse{"b", std::nullopt}}), R"([{},{"b":"b"}])");
}
