#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "json/compact_value.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

namespace json = brintel::json;

namespace {

// The compact text read_compact gives for the whole `text`, or its error.
std::string compact_or_error(std::string_view text, int enclosing = 0) {
  auto r = json::guard([&] {
    json::Reader reader(text);
    reader.enclosed_by(enclosing);
    std::string out = "prefix:";
    reader.read_compact(out);
    reader.finish();
    return out;
  });
  return r ? *r : "error: " + r.error();
}

// The same through a Value.
std::string value_text_or_error(std::string_view text, int enclosing = 0) {
  auto r = json::guard([&] {
    json::Reader reader(text);
    reader.enclosed_by(enclosing);
    json::Value v = reader.read_value();
    reader.finish();
    return "prefix:" + json::to_string(v);
  });
  return r ? *r : "error: " + r.error();
}

std::string nested(int depth, std::string_view inner) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += i % 2 ? "[" : "{\"k\":";
  s += inner;
  for (int i = depth - 1; i >= 0; --i) s += i % 2 ? "]" : "}";
  return s;
}

}  // namespace

TEST(JsonCompactValue, TextIsTheWritersTextOfTheValue) {
  const char* texts[] = {
      // scalars in every form the reader takes
      "null",
      "true",
      "false",
      "0",
      "-1",
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775808",
      "-9223372036854775809",
      "-0",
      "1.50",
      "1e2",
      "1E-7",
      "-0.0",
      "123456789012345678901234567890",
      R"("")",
      R"("plain")",
      R"("\u00e9\/\b\f\n\r\t\"\\\u0001")",
      "\"\xc3\xa9 \xf0\x9f\x98\x80\"",
      // containers, empty and with blanks everywhere
      "{}",
      "[]",
      " { } ",
      "[ [ ] , { } ]",
      "\n{\n    \"a\" : [ 1 ,\t2 ] ,\r\n \"b\":{ }\n}\n",
      // keys in byte order, out of it, repeated, escaped, empty, non-ASCII
      R"({"a":1,"b":2,"c":3})",
      R"({"b":1,"a":2})",
      R"({"a":1,"a":2})",
      R"({"a":1,"b":2,"a":3})",
      R"({"a":{"d":1,"c":2},"b":[{"z":1,"y":2}]})",
      R"({"a":[{"b":1}],"c":{"e":1,"d":2}})",
      R"({"\u0061":1,"b":2})",
      R"({"a\"":1,"a":2})",
      R"({"":1,"a":2})",
      R"({"a":1,"":2})",
      "{\"\xc3\xa9\":1,\"z\":2}",
      "{\"z\":1,\"\xc3\xa9\":2}",
      R"({"Z":1,"a":2,"_":3})",
      // a key that begins like the one before it
      R"({"ab":1,"abc":2,"abd":3})",
      R"({"abc":1,"ab":2})",
      // a configuration as exports write it
      R"({"defaultValue": "", "i18n_properties": ["placeholder"], "maxLength": null,
          "placeholder": {"en": "Enter text"}, "uneditable": false, "width": "100%", "zoom": 1.5})",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const std::string expected = value_text_or_error(text);
    ASSERT_EQ(expected.rfind("prefix:", 0), 0u) << expected;
    EXPECT_EQ(compact_or_error(text), expected);

    const json::Value v = *json::parse(text);
    const json::CompactValue c(v);
    EXPECT_EQ(c.text(), json::to_string(v));
    EXPECT_EQ(c.value(), v);
    for (int indent : {0, 1, 3}) {
      std::string pretty = "x", expected_pretty = "x";
      json::write_pretty_compact(pretty, c.text(), indent);
      json::write_pretty(expected_pretty, v, indent);
      EXPECT_EQ(pretty, expected_pretty) << "indent " << indent;
    }
  }
}

TEST(JsonCompactValue, ErrorsAsTheValueReaderGivesThem) {
  const std::string texts[] = {
      "",
      "   ",
      "{",
      "[",
      "[1,",
      "[1,]",
      "{\"a\":1,}",
      "{\"a\" 1}",
      "{1:2}",
      "{\"a\":1 \"b\":2}",
      "[1 2]",
      "nul",
      "tru",
      "-",
      "01",
      "1.",
      "1e999",
      "\"abc",
      "\"\\x\"",
      "\"\\ud800\"",
      "\"\x01\"",
      "\"\xff\"",
      "{\"a\":1} x",
      "[1]]",
      // errors after a key out of order (read again from the start) and inside nested containers
      "{\"b\":1,\"a\":2,\"c\":}",
      "{\"b\":1,\"a\":[1,2,}",
      "{\"a\":{\"c\":1,\"b\":2},\"d\":\"\xff\"}",
      "{\"a\":1,\"a\":2\n  ,\n}",
      "[{\"a\":[{\"b\":tru}]}]",
      "{\"\\u0062\":1,\"a\":1e999}",
      // nesting at the limit and past it
      nested(127, "1"),
      nested(128, "1"),
      nested(129, "{\"b\":1,\"a\":2}"),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(compact_or_error(text), value_text_or_error(text));
  }
  // Containers enclosing the value count toward the limit; enclosing levels
  // past the limit leave the nesting to the value reading.
  const std::pair<int, int> depth_and_enclosing[] = {{120, 3}, {123, 3}, {124, 3}, {125, 3}, {130, 200}, {200, 128}};
  for (auto [depth, enclosing] : depth_and_enclosing) {
    const std::string text = nested(depth, "{\"b\":1,\"a\":2}");
    SCOPED_TRACE(depth);
    EXPECT_EQ(compact_or_error(text, enclosing), value_text_or_error(text, enclosing));
  }
}

TEST(JsonCompactValue, ReaderStandsAfterEachValue) {
  // Values read one after another from one text, sorted or not, leave the
  // reader where read_value leaves it.
  const std::string text = R"([ {"b": 1, "a": [2, {"d": 3, "c": 4}]} , "x" , {"a": 1} , [ ] , 5 ])";
  std::vector<std::string> got, expected;
  json::Reader a(text), b(text);
  a.for_each_element([&] { a.read_compact(got.emplace_back()); });
  b.for_each_element([&] { expected.push_back(json::to_string(b.read_value())); });
  EXPECT_EQ(got, expected);
  EXPECT_EQ(a.offset(), b.offset());
}

TEST(JsonCompactValue, RandomDocumentsWithShuffledKeysAndBlanks) {
  std::mt19937 rng(25);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const char* blanks[] = {"", " ", "\n  ", "\t"};
  const char* keys[] = {"a", "b", "ab", "B", "", "\xc3\xa9", "a\\\"b", "\\u0041", "z"};
  const char* scalars[] = {"1", "-2", "0.5", "1e3", "-0", "true", "null", "\"t\"", "\"a\\nb\"", "\"\\u00e9\""};
  std::function<std::string(int)> value = [&](int depth) -> std::string {
    const int kind = depth > 4 ? 0 : pick(3);
    if (kind == 0) return scalars[pick(10)];
    std::string s = kind == 1 ? "[" : "{";
    const int n = pick(4);
    for (int i = 0; i < n; ++i) {
      if (i) s += ",";
      s += blanks[pick(4)];
      if (kind == 2) s += std::string("\"") + keys[pick(9)] + "\"" + blanks[pick(4)] + ":" + blanks[pick(4)];
      s += value(depth + 1);
      s += blanks[pick(4)];
    }
    return s + (kind == 1 ? "]" : "}");
  };
  for (int i = 0; i < 400; ++i) {
    const std::string text = value(0);
    SCOPED_TRACE(text);
    ASSERT_EQ(compact_or_error(text), value_text_or_error(text));
  }
}

TEST(JsonCompactValue, EqualityAndObjectAccess) {
  auto of = [](std::string_view text) { return json::CompactValue(*json::parse(text)); };
  EXPECT_EQ(of("{\"b\":1, \"a\":[0.0]}"), of("{\"a\":[-0.0],\"b\":1}"));
  EXPECT_NE(of("{\"a\":1}"), of("{\"a\":1.0}"));
  EXPECT_NE(of("[-0.0, 1]"), of("[0.0, 2]"));
  EXPECT_EQ(json::CompactValue().text(), "null");
  EXPECT_TRUE(json::CompactValue::empty_object().is_empty_object());
  EXPECT_EQ(of("{\"b\":1,\"a\":2}").object().begin()->key, "a");
  EXPECT_TRUE(of("[1]").object().empty());
  EXPECT_TRUE(of("[{\"a\":1}]").value().is_array());
}

TEST(JsonCompactValue, InsertOrAssignGivesTheTextOfTheChangedValue) {
  struct Case {
    const char* before;
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"{}", "label", R"("Name")"},
      {R"({"b":1})", "a", "2"},                                // before the first
      {R"({"a":1,"c":3})", "b", "2"},                          // between
      {R"({"a":1})", "b", R"({"y":[1,{"z":"}"}],"x":null})"},  // after the last
      {R"({"a":1,"b":2,"c":3})", "a", "[]"},                   // in place of the first
      {R"({"a":1,"b":{"c":[1,2]},"d":3})", "b", "true"},       // in place of a nested value
      {R"({"a":1,"b":2})", "b", R"("x,\"}y")"},                // in place of the last
      {R"({"a":"s,}{\"\\","c":[",",{"]":1}]})", "b", "0"},     // values holding punctuation
      {R"({"a\"b":1,"c":2})", "b", "0"},                       // an existing key written with an escape
      {R"({"a":1})", "b\"\n", "1"},                            // a new key that needs escapes
      {R"({"":1})", "", "2"},                                  // the empty key
      {R"({"\u00e9":1})", "z", "2"},                           // a non-ASCII key above the new one
      {R"({"ab":1})", "a", "2"},                               // a key that begins another
      {R"([1])", "a", "1"},                                    // not an object: becomes one
      {"null", "a", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.before) + " + " + c.key);
    json::CompactValue v(*json::parse(c.before));
    v.insert_or_assign(c.key, *json::parse(c.value));
    json::Value expected = *json::parse(c.before);
    json::Object o = expected.is_object() ? *expected.as_object() : json::Object();
    o.insert_or_assign(c.key, *json::parse(c.value));
    EXPECT_EQ(v.text(), json::to_string(json::Value(std::move(o))));
  }
}

// Configs read from a graph's text share one copy of a long text between
// records: a change to one record's config must leave the others, and every
// later read of the same text, as they were. Short texts, texts just past
// what a record keeps in place and long ones.
TEST(JsonCompactValue, ReadConfigsSharingATextStayApartWhenOneChanges) {
  for (std::size_t pad : {0u, 30u, 40u, 200u, 300u}) {
    const std::string text = "{ \"b\": [1, {\"c\": null}], \"pad\": \"" + std::string(pad, 'p') + "\" }";
    SCOPED_TRACE(pad);
    auto read = [&] {
      json::Reader r(text);
      json::CompactValue v = json::read<json::CompactValue>(r);
      r.finish();
      return v;
    };
    json::CompactValue a = read();
    const json::CompactValue b = read();
    const json::CompactValue copy = a;
    const std::string original(b.text());
    EXPECT_EQ(original, R"({"b":[1,{"c":null}],"pad":")" + std::string(pad, 'p') + "\"}");
    a.insert_or_assign("a", json::Value(true));
    EXPECT_EQ(a.text(), R"({"a":true,"b":[1,{"c":null}],"pad":")" + std::string(pad, 'p') + "\"}");
    a.insert_or_assign("b", json::Value(false));
    EXPECT_EQ(a.text(), R"({"a":true,"b":false,"pad":")" + std::string(pad, 'p') + "\"}");
    EXPECT_EQ(b.text(), original);
    EXPECT_EQ(copy.text(), original);
    EXPECT_EQ(read().text(), original);
    EXPECT_TRUE(copy == b);
    EXPECT_FALSE(a == b);
  }
}

namespace {

// The values of the array `text` read by one reader, or the error: an
// element that is an array whose bracket no line break follows is walked
// into, any other value read by `read` (which appends its text); "|" after
// each value.
template <class Read>
std::string walked_or_error(std::string_view text, Read read) {
  auto r = json::guard([&] {
    json::Reader reader(text);
    std::string out;
    std::function<void()> walk = [&] {
      if (reader.peek_ws() == '[' && reader.offset() + 1 < text.size() && text[reader.offset() + 1] != '\n') {
        reader.for_each_element(walk);
        out.append("]");
        return;
      }
      read(reader, out);
      out.append("|");
    };
    if (reader.peek_ws() != '[') reader.invalid_type("a sequence");
    reader.for_each_element(walk);
    reader.finish();
    return out;
  });
  return r ? *r : "error: " + r.error();
}

std::string compact_values_or_error(std::string_view text) {
  return walked_or_error(
      text, [](json::Reader& r, std::string& out) { out.append(json::read<json::CompactValue>(r).text()); });
}

std::string values_or_error(std::string_view text) {
  return walked_or_error(text, [](json::Reader& r, std::string& out) { out.append(json::to_string(r.read_value())); });
}

}  // namespace

// A reader keeps the pretty-printed values it read and takes a value met
// again from what it kept: the same texts and errors as reading each anew,
// whatever differs from the value met before (a byte anywhere, the layout,
// the nesting around it, what follows it).
TEST(JsonCompactValue, ValuesMetAgainInOneDocument) {
  const std::string a =
      "{\n    \"b\": [\n      1,\n      {\n        \"c\": \"x\"\n      }\n    ],\n    \"d\": null\n  }";
  const std::string a_unsorted = "{\n    \"d\": null,\n    \"b\": [\n      1\n    ]\n  }";
  auto changed = [&](std::size_t at, std::string_view with) { return std::string(a).replace(at, 1, with); };
  // `a` standing `levels` arrays deep within the element.
  auto wrapped = [&](int levels, const std::string& v) {
    return std::string(static_cast<std::size_t>(levels), '[') + v + std::string(static_cast<std::size_t>(levels), ']');
  };
  const std::string cases[] = {
      // the same value twice and three times, also once unsorted (read again as a Value)
      "[\n  " + a + ",\n  " + a + "\n]",
      "[\n  " + a + ",\n  " + a + ",\n  " + a + "\n]",
      "[\n  " + a_unsorted + ",\n  " + a_unsorted + ",\n  " + a + "\n]",
      // a byte changed at the start, in the middle, near the end; the same size
      "[\n  " + a + ",\n  " + changed(a.find('1'), "2") + "\n]",
      "[\n  " + a + ",\n  " + changed(a.find('x'), "y") + "\n]",
      "[\n  " + a + ",\n  " + changed(a.find("null"), "true") + "\n]",
      "[\n  " + a + ",\n  " + changed(a.rfind('}') - 1, "\t") + "\n]",
      "[\n  " + a + ",\n  " + changed(a.find('x'), "\xff") + "\n]",
      "[\n  " + a + ",\n  " + changed(a.find('x'), "\"") + "\n]",
      "[\n  " + a + ",\n  " + changed(a.find("\"d\""), "\n") + "\n]",
      // cut short, with nothing or something else after it
      "[\n  " + a + ",\n  " + a.substr(0, a.size() - 1),
      "[\n  " + a + ",\n  " + a.substr(0, a.size() - 1) + "]",
      "[\n  " + a + ",\n  " + a + " x\n]",
      "[\n  " + a + ",\n  " + a + "\n  }\n]",
      // deeper indentation the second time, and no line breaks at all
      "[\n  " + a + ",\n    " + a + "\n]",
      "[\n  {\"b\": [1, {\"c\": \"x\"}], \"d\": null},\n  {\"b\": [1, {\"c\": \"x\"}], \"d\": null}\n]",
      // met again where the nesting limit leaves room for it only just, or not
      "[\n  " + a + ",\n  " + wrapped(123, a) + "\n]",
      "[\n  " + a + ",\n  " + wrapped(124, a) + "\n]",
      "[\n  " + a + ",\n  " + wrapped(125, a) + "\n]",
      // the empty object, alone, spaced, cut, and at the nesting limit or past it
      "[\n  {},\n  { },\n  {\n  },\n  {}\n]",
      "[\n  {}}\n]",
      "[\n  {",
      "[\n  " + wrapped(125, "{}") + "\n]",
      "[\n  " + wrapped(126, "{}") + "\n]",
      "[\n  " + wrapped(127, "{}") + "\n]",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(compact_values_or_error(text), values_or_error(text));
  }
}
