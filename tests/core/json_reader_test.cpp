#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "json/reader.hpp"
#include "json/value_tape.hpp"
#include "json/writer.hpp"
#include "json_test_util.hpp"

namespace json = brintel::json;

namespace {

std::string parse_error(std::string_view text) {
  auto r = json::parse(text);
  return r ? std::string("OK") : r.error();
}

std::string nested(int depth, char open, char close, std::string_view inner = "") {
  std::string s(static_cast<std::size_t>(depth), open);
  s += inner;
  s.append(static_cast<std::size_t>(depth), close);
  return s;
}

struct ErrorCase {
  std::string text;
  std::string message;
};

}  // namespace

// Texts the reader refuses, each with its message and position.
const std::vector<ErrorCase>& syntax_cases() {
  static const std::vector<ErrorCase> cases = {
      // end of input
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {R"({"a":1,)", "EOF while parsing a value at line 1 column 7"},
      {R"("abc)", "EOF while parsing a string at line 1 column 4"},
      {R"("\)", "EOF while parsing a string at line 1 column 2"},
      {R"("\u12)", "EOF while parsing a string at line 1 column 5"},
      {R"("\ud800)", "EOF while parsing a string at line 1 column 7"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      // unexpected bytes
      {"x", "expected value at line 1 column 1"},
      {"[,1]", "expected value at line 1 column 2"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1}", "expected `,` or `]` at line 1 column 3"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {"nulx", "expected ident at line 1 column 4"},
      {"trve", "expected ident at line 1 column 3"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {R"({"a":1,2})", "key must be a string at line 1 column 8"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\u12x4")", "invalid escape at line 1 column 6"},
      {"01", "invalid number at line 1 column 2"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1ex", "invalid number at line 1 column 3"},
      {"+1", "expected value at line 1 column 1"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"[1e400]", "number out of range at line 1 column 6"},
      {"123456789e305", "number out of range at line 1 column 13"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
      {"\"ab\xc3\"", "invalid unicode code point at line 1 column 5"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},  // encoded surrogate
      {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 4"},      // overlong
      {R"("\ud800")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\ud800\n")", "unexpected end of hex escape at line 1 column 9"},
      {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"[1] x", "trailing characters at line 1 column 5"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1, ]", "trailing comma at line 1 column 5"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      // several lines: the column restarts after each line feed
      {"[\n  1,\n  x\n]", "expected value at line 3 column 3"},
      {"{\n\"a\": 1,\n}", "trailing comma at line 3 column 1"},
      {"[1,\n", "EOF while parsing a value at line 2 column 0"},
      {"{\"a\":\n  1e999}", "number out of range at line 2 column 7"},
      {"\n\n  [1] 2", "trailing characters at line 3 column 7"},
      {"[\r\n\"\\q\"]", "invalid escape at line 2 column 3"},
  };
  return cases;
}

TEST(JsonReader, SyntaxMessagesAndPositions) {
  for (const auto& c : syntax_cases()) EXPECT_EQ(parse_error(c.text), c.message) << "input: " << c.text;
}

TEST(JsonReader, AcceptsWhitespaceAndEscapes) {
  auto v = json::parse(" \t\r\n{ \"a\" : [ 1 , \"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83d\\ude00\" ] }\n ");
  ASSERT_TRUE(v) << v.error();
  const json::Value* a = v->get("a");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->as_array()->size(), 2u);
  EXPECT_EQ(*(*a->as_array())[1].as_string(), "\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80");
  auto z = json::parse(R"("\u0000")");
  ASSERT_TRUE(z);
  EXPECT_EQ(*z->as_string(), std::string(1, '\0'));
  auto u = json::parse("\"h\xc3\xa9llo \xe2\x82\xac \xf0\x9f\x98\x80\"");
  ASSERT_TRUE(u) << u.error();
}

TEST(JsonReader, WhitespaceRunsAndStringLengths) {
  // Runs of blanks and strings of every length around the word size of the fast scans.
  for (int k = 0; k < 40; ++k) {
    std::string blanks(static_cast<std::size_t>(k), ' ');
    std::string s(static_cast<std::size_t>(k), 'a');
    std::string text = blanks + "[" + blanks + "\"" + s + "\"" + blanks + "," + blanks + "\n" + blanks + "{" + blanks +
                       "\"" + s + "\\n\"" + blanks + ":" + blanks + "1" + blanks + "}" + blanks + "]" + blanks;
    auto v = json::parse(text);
    ASSERT_TRUE(v) << k << ": " << v.error();
    EXPECT_EQ(json::to_string(*v), "[\"" + s + "\",{\"" + s + "\\n\":1}]");
    // The offending byte is found after any run of blanks or string bytes.
    EXPECT_EQ(parse_error("[1," + blanks + "]"), "trailing comma at line 1 column " + std::to_string(k + 4));
    EXPECT_EQ(
        parse_error("\"" + s + "\x01\""),
        "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " + std::to_string(k + 2));
    EXPECT_EQ(parse_error("\"" + s + "\xc3\xa9" + s + "\xff\""),
              "invalid unicode code point at line 1 column " + std::to_string(2 * k + 5));
    EXPECT_EQ(parse_error("\"" + s + "\\x\""), "invalid escape at line 1 column " + std::to_string(k + 3));
  }
}

TEST(JsonReader, StringsEndingAtEveryPlaceNearTheEndOfTheText) {
  // A string that runs to the end of the text (the last bytes are scanned in
  // a block that overlaps the one before): its end, a fault or no end at all
  // is found at every length.
  for (std::size_t k = 0; k < 40; ++k) {
    const std::string s(k, 'a');
    auto v = json::parse("\"" + s + "\"");
    ASSERT_TRUE(v) << k << ": " << v.error();
    EXPECT_EQ(*v->as_string(), s);
    EXPECT_EQ(parse_error("\"" + s), "EOF while parsing a string at line 1 column " + std::to_string(k + 1));
    EXPECT_EQ(
        parse_error("\"" + s + "\x02"),
        "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " + std::to_string(k + 2));
    EXPECT_EQ(parse_error("\"" + s + "\xff\""), "invalid unicode code point at line 1 column " + std::to_string(k + 3));
  }
}

TEST(JsonReader, MixedWhitespaceAcrossScanBlocks) {
  // Tabs and carriage returns among blanks and line breaks, at every place of
  // runs that cross sixteen-byte blocks; a form feed is not whitespace.
  for (std::size_t k = 0; k < 40; ++k) {
    for (char odd : {'\t', '\r', '\f'}) {
      std::string ws = "\n" + std::string(k, ' ');
      ws.insert(k / 2 + 1, 1, odd);
      ws += "    ";
      const std::string text =
          "[" + ws + "1," + ws + "{" + ws + "\"a\"" + ws + ":" + ws + "2" + ws + "}" + ws + "]" + ws;
      if (odd == '\f') {
        EXPECT_EQ(parse_error(text), "expected value at line 2 column " + std::to_string(k / 2 + 1)) << k;
        continue;
      }
      auto v = json::parse(text);
      ASSERT_TRUE(v) << k << ": " << v.error();
      EXPECT_EQ(json::to_string(*v), R"([1,{"a":2}])");
    }
  }
}

TEST(JsonReader, LongStringsWithManyEscapes) {
  // Escapes of every kind between runs of plain bytes of growing length, in a
  // value and in a key: the decoded text is built over many buffer growths.
  const std::pair<const char*, const char*> escapes[] = {
      {"\\\"", "\""}, {"\\\\", "\\"}, {"\\/", "/"},  {"\\b", "\b"},           {"\\f", "\f"},
      {"\\n", "\n"},  {"\\r", "\r"},  {"\\t", "\t"}, {"\\u00e7", "\xc3\xa7"}, {"\\ud83d\\ude00", "\xf0\x9f\x98\x80"},
  };
  std::string text, expected;
  for (int k = 0; k < 300; ++k) {
    std::string plain(static_cast<std::size_t>(k % 37), static_cast<char>('a' + k % 26));
    const auto& e = escapes[static_cast<std::size_t>(k) % std::size(escapes)];
    text += plain + e.first;
    expected += plain + e.second;
  }
  auto v = json::parse("{\"" + text + "\":[\"" + text + "\"]}");
  ASSERT_TRUE(v) << v.error();
  const json::Object& o = *v->as_object();
  ASSERT_EQ(o.size(), 1u);
  EXPECT_EQ(o.begin()->key, expected);
  EXPECT_EQ(*(*o.begin()->value.as_array())[0].as_string(), expected);
  // A fault after many escapes is still placed exactly.
  EXPECT_EQ(parse_error("\"" + text + "\x01\""),
            "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
                std::to_string(text.size() + 2));
  EXPECT_EQ(parse_error("\"" + text + "\xc3\""),
            "invalid unicode code point at line 1 column " + std::to_string(text.size() + 3));
}

TEST(JsonReader, VeryLongEscapeHeavyStrings) {
  // Hundreds of thousands of escapes in one string, read as a value, a key
  // and an element (decoded whole), and passed over unread (checked to its end).
  const std::pair<const char*, const char*> units[] = {
      {"\\u00e9", "\xc3\xa9"},
      {"\\ud83d\\ude00", "\xf0\x9f\x98\x80"},
      {"a\\n", "a\n"},
      {"\\u00e9x\\\"\\u4e2d", "\xc3\xa9x\"\xe4\xb8\xad"},
  };
  for (const auto& [unit, decoded] : units) {
    std::string body, expected;
    for (int i = 0; i < 200000; ++i) {
      body += unit;
      expected += decoded;
    }
    const std::string str = "\"" + body + "\"";
    auto value = json::parse(str);
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(*value->as_string(), expected) << unit;
    auto keyed = json::parse("{" + str + ":[" + str + "]}");
    ASSERT_TRUE(keyed) << keyed.error();
    const json::Member& m = *keyed->as_object()->begin();
    EXPECT_EQ(m.key, expected) << unit;
    EXPECT_EQ(*m.value.as_array()->at(0).as_string(), expected) << unit;
    const std::string pair = "[" + str + "," + str + "] ";
    auto skipped = json::guard([&] {
      json::Reader r(pair);
      r.skip_value();
      r.finish();
      return r.offset();
    });
    ASSERT_TRUE(skipped) << skipped.error();
    EXPECT_EQ(*skipped, 2 * str.size() + 4) << unit;
  }
}

TEST(JsonReader, EscapesAtEveryPlaceOfTheScanBlocks) {
  // Escapes at the start, in the middle and at the end of strings whose plain
  // runs cross the sixteen-byte blocks and the growth of the decoded text, in
  // strings at the very end of the text and in strings followed by more text
  // (non-ASCII, which is not the string's).
  const std::pair<std::string, std::string> escapes[] = {
      {"\\\"", "\""}, {"\\\\", "\\"}, {"\\n", "\n"}, {"\\u00e9", "\xc3\xa9"}, {"\\ud83d\\ude00", "\xf0\x9f\x98\x80"},
  };
  for (const auto& [esc, dec] : escapes) {
    for (std::size_t k = 0; k <= 40; ++k) {
      for (std::size_t m : {0, 1, 14, 15, 16, 17, 33}) {
        const std::string a(k, 'a'), b(m, 'b');
        const std::string body = esc + a + esc + b + esc;
        const std::string decoded = dec + a + dec + b + dec;
        auto bare = json::parse("\"" + body + "\"");
        ASSERT_TRUE(bare) << bare.error();
        EXPECT_EQ(*bare->as_string(), decoded) << body;
        auto listed =
            json::parse("[\"" + body + "\",\"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\"]");
        ASSERT_TRUE(listed) << listed.error();
        EXPECT_EQ(*listed->as_array()->at(0).as_string(), decoded) << body;
        // Faults after the escapes are placed exactly.
        const std::string before = "\"" + esc + a + esc + b;
        EXPECT_EQ(parse_error(before + "\\x\"        "),
                  "invalid escape at line 1 column " + std::to_string(before.size() + 2));
        EXPECT_EQ(parse_error(before + "\x01\"        "),
                  "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
                      std::to_string(before.size() + 1));
        EXPECT_EQ(parse_error(before + "\\u12"),
                  "EOF while parsing a string at line 1 column " + std::to_string(before.size() + 4));
        EXPECT_EQ(parse_error(before + "\xff\"        "),
                  "invalid unicode code point at line 1 column " + std::to_string(before.size() + 2));
      }
    }
  }
}

TEST(JsonReader, ClustersOfEscapesAtEveryPlaceOfTheBlocks) {
  // Several escapes within one block of the scan (their letters among them
  // quotes and backslashes, which end nothing), at every place of strings
  // long enough for the block loop, the string ending or failing right after
  // them or a plain run later.
  struct Cluster {
    std::string text, decoded;
  };
  const Cluster clusters[] = {
      {"\\n\\n\\n", "\n\n\n"},
      {"\\\\\\\"", "\\\""},
      {"\\\"\\\"\\\"\\\"", "\"\"\"\""},
      {"\\\\\\\\\\\\\\\\", "\\\\\\\\"},
      {"x\\t\\r\\b\\f/\\/", "x\t\r\b\f//"},
      {"\\n\\u00e9\\n", "\n\xc3\xa9\n"},
      {"\\n\\ud83d\\ude00\\\\", "\n\xf0\x9f\x98\x80\\"},
      {"a\\nb\\nc\\nd\\ne\\nf\\ng\\nh\\n", "a\nb\nc\nd\ne\nf\ng\nh\n"},
      {"\xc3\xa9\\n" + std::string(13, 'z') + "\\n", "\xc3\xa9\n" + std::string(13, 'z') + "\n"},
  };
  const std::string tail(40, 't');
  for (const Cluster& c : clusters) {
    for (std::size_t at = 0; at <= 40; ++at) {
      const std::string lead(at, 'l');
      for (const std::string& after : {std::string(), tail}) {
        const std::string body = lead + c.text + after;
        auto v = json::parse("[\"" + body + "\",\"" + tail + "\"]");
        ASSERT_TRUE(v) << v.error() << " " << body;
        EXPECT_EQ(*v->as_array()->at(0).as_string(), lead + c.decoded + after) << body;
        auto keyed = json::parse("{\"" + body + "\":1}");
        ASSERT_TRUE(keyed) << keyed.error();
        EXPECT_EQ(keyed->as_object()->begin()->key, lead + c.decoded + after) << body;
        // Faults right after the cluster or a run later, placed exactly.
        const std::string before = "[\"" + body;
        const std::string more = "\"," + std::string(40, ' ') + "1]";
        EXPECT_EQ(parse_error(before + "\\x" + more),
                  "invalid escape at line 1 column " + std::to_string(before.size() + 2));
        EXPECT_EQ(parse_error(before + "\\u00g0" + more),
                  "invalid escape at line 1 column " + std::to_string(before.size() + 5));
        EXPECT_EQ(parse_error(before + "\\udc00" + more),
                  "lone leading surrogate in hex escape at line 1 column " + std::to_string(before.size() + 6));
        EXPECT_EQ(parse_error(before + "\x1f" + more),
                  "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
                      std::to_string(before.size() + 1));
        EXPECT_EQ(parse_error(before + "\xc3(" + more),
                  "invalid unicode code point at line 1 column " + std::to_string(before.size() + 3));
        EXPECT_EQ(parse_error(before), "EOF while parsing a string at line 1 column " + std::to_string(before.size()));
      }
    }
  }
}

TEST(JsonReader, RepeatedKeyInValueKeepsLater) {
  auto v = json::parse(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(v);
  EXPECT_EQ(json::to_string(*v), R"({"a":2,"b":3})");
}

TEST(JsonReader, ObjectKeysSortedLaterRepeatWins) {
  // Small and large objects, keys in reverse order, each key given twice.
  for (int count : {3, 20, 40, 100}) {
    std::string text = "{";
    for (int round = 0; round < 2; ++round)
      for (int i = count - 1; i >= 0; --i) {
        if (text.size() > 1) text += ",";
        text += "\"k" + std::to_string(1000 + i) + "\":" + std::to_string(round * 10000 + i);
      }
    text += "}";
    auto v = json::parse(text);
    ASSERT_TRUE(v) << v.error();
    const json::Object& o = *v->as_object();
    ASSERT_EQ(o.size(), static_cast<std::size_t>(count));
    int i = 0;
    for (const json::Member& m : o) {
      EXPECT_EQ(m.key, "k" + std::to_string(1000 + i));
      EXPECT_EQ(m.value, json::Value(10000 + i));
      ++i;
    }
  }
  // Byte order: capitals first, a prefix first, non-ASCII last.
  auto v = json::parse("{\"\xc3\xa9\":1,\"en-GB\":2,\"en\":3,\"a\":4,\"B\":5,\"\":6}");
  ASSERT_TRUE(v);
  EXPECT_EQ(json::to_string(*v), "{\"\":6,\"B\":5,\"a\":4,\"en\":3,\"en-GB\":2,\"\xc3\xa9\":1}");
}

TEST(JsonReader, NestingLimit) {
  EXPECT_EQ(parse_error(nested(127, '[', ']')), "OK");
  EXPECT_EQ(parse_error(nested(128, '[', ']')), "recursion limit exceeded at line 1 column 128");
  std::string objects;
  for (int i = 0; i < 127; ++i) objects += "{\"a\":";
  EXPECT_EQ(parse_error(objects + "1" + std::string(127, '}')), "OK");
  EXPECT_EQ(parse_error(objects + "{}" + std::string(127, '}')),
            "recursion limit exceeded at line 1 column " + std::to_string(objects.size() + 1));
  // Far beyond the limit: an error, never a stack overflow.
  EXPECT_EQ(parse_error(std::string(100000, '[')), "recursion limit exceeded at line 1 column 128");
  // The limit is per nesting, not per document.
  std::string wide = "[" + nested(126, '[', ']') + "," + nested(126, '[', ']') + "]";
  EXPECT_EQ(parse_error(wide), "OK");
}

struct NumberCase {
  std::string text;
  json::Value::Kind kind;
  std::string written;
};

TEST(JsonReader, NumberKindsAndRoundTrip) {
  using K = json::Value::Kind;
  const NumberCase cases[] = {
      {"0", K::U64, "0"},
      {"-0", K::F64, "-0.0"},
      {"-0.0", K::F64, "-0.0"},
      {"0.0", K::F64, "0.0"},
      {"7", K::U64, "7"},
      {"-7", K::I64, "-7"},
      {"1e16", K::F64, "1e16"},
      {"10000000000000000.0", K::F64, "1e16"},
      {"9999999999999998", K::U64, "9999999999999998"},
      {"9999999999999998.0", K::F64, "9999999999999998.0"},
      {"1e15", K::F64, "1000000000000000.0"},
      {"1e21", K::F64, "1e21"},
      {"1.5e300", K::F64, "1.5e300"},
      {"1e-7", K::F64, "1e-7"},
      {"1.5e-7", K::F64, "1.5e-7"},
      {"0.00001", K::F64, "0.00001"},
      {"0.000015", K::F64, "0.000015"},
      {"0.000001", K::F64, "1e-6"},
      {"0.001", K::F64, "0.001"},
      {"100.0", K::F64, "100.0"},
      {"1E2", K::F64, "100.0"},
      {"2.5e+3", K::F64, "2500.0"},
      {"-1.5", K::F64, "-1.5"},
      {"123456.789", K::F64, "123456.789"},
      {"0.1", K::F64, "0.1"},
      {"18446744073709551615", K::U64, "18446744073709551615"},
      {"9223372036854775808", K::U64, "9223372036854775808"},
      {"-9223372036854775808", K::I64, "-9223372036854775808"},
      {"-9223372036854775809", K::F64, "-9.223372036854776e18"},
      {"18446744073709551616", K::F64, "1.8446744073709552e19"},
      {"1.7976931348623157e308", K::F64, "1.7976931348623157e308"},
      {"5e-324", K::F64, "5e-324"},
      {"2.2250738585072014e-308", K::F64, "2.2250738585072014e-308"},
      {"1e-400", K::F64, "0.0"},
      {"-1e-400", K::F64, "-0.0"},
      {"2e-324", K::F64, "0.0"},
      {"0e999999999999", K::F64, "0.0"},
      {"0.0000000000000000000000000000001e-99999", K::F64, "0.0"},
      {"100000000000000000000000000000000000000000000e-30", K::F64, "100000000000000.0"},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error();
    EXPECT_EQ(v->kind(), c.kind) << c.text;
    EXPECT_EQ(json::to_string(*v), c.written) << c.text;
    auto again = json::parse(c.written);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *v) << c.text;
  }
  auto neg_zero = json::parse("-0");
  EXPECT_TRUE(std::signbit(*neg_zero->as_f64()));
  EXPECT_EQ(*json::parse("18446744073709551615")->as_u64(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(*json::parse("-9223372036854775808")->as_i64(), std::numeric_limits<std::int64_t>::min());
}

// Runs of digits of every length up to past the 64-bit range, in whole
// numbers and in fractions, against the C library's reading of the same text.
TEST(JsonReader, LongDigitRuns) {
  const std::string patterns[] = {"9999999999999999999999", "1000000000000000000000", "1844674407370955161599",
                                  "1234567890123456789012", "0000000000000000000001"};
  for (const std::string& digits : patterns) {
    for (std::size_t len = 1; len <= digits.size(); ++len) {
      const std::string whole = digits.substr(0, len);
      if (whole.size() > 1 && whole[0] == '0') continue;  // no leading zeros in JSON
      auto v = json::parse(whole);
      ASSERT_TRUE(v) << whole;
      errno = 0;
      const unsigned long long u = std::strtoull(whole.c_str(), nullptr, 10);
      if (errno == 0) {
        ASSERT_NE(v->as_u64(), nullptr) << whole;
        EXPECT_EQ(*v->as_u64(), u) << whole;
      } else {
        ASSERT_NE(v->as_f64(), nullptr) << whole;
        EXPECT_EQ(*v->as_f64(), std::strtod(whole.c_str(), nullptr)) << whole;
      }
      for (const std::string& text : {"0." + whole, "-" + whole + "." + whole, whole + ".5e-3", "1." + whole + "e7"}) {
        auto f = json::parse(text);
        ASSERT_TRUE(f && f->as_f64()) << text;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*f->as_f64()),
                  std::bit_cast<std::uint64_t>(std::strtod(text.c_str(), nullptr)))
            << text;
      }
    }
  }
  // A byte that breaks a run, at each place of an eight-byte run: refused
  // where it stands, whatever digits follow.
  for (std::size_t at = 1; at < 10; ++at) {
    std::string broken = "1234567890123456";
    broken[at] = ':';
    EXPECT_NE(parse_error("[" + broken + "]"), "OK") << broken;
    EXPECT_EQ(parse_error("[" + broken + "]"), parse_error("[" + broken.substr(0, at + 1) + "]")) << broken;
    EXPECT_EQ(parse_error("[0." + broken + "]"), parse_error("[0." + broken.substr(0, at + 1) + "]")) << broken;
  }
}

TEST(JsonReader, RandomDoublesRoundTrip) {
  std::mt19937_64 rng(20240611);
  for (int i = 0; i < 200000; ++i) {
    double d = std::bit_cast<double>(rng());
    if (!std::isfinite(d)) continue;
    std::string text = json::to_string(json::Value(d));
    auto v = json::parse(text);
    ASSERT_TRUE(v) << text << ": " << v.error();
    const double* back = v->as_f64();
    ASSERT_NE(back, nullptr) << text;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(*back), std::bit_cast<std::uint64_t>(d)) << text;
  }
  // Doubles of ordinary magnitude, where the positional layout is used.
  std::uniform_real_distribution<double> mag(-12.0, 17.0);
  for (int i = 0; i < 100000; ++i) {
    double d = std::pow(10.0, mag(rng)) * ((rng() & 1) ? 1 : -1);
    std::string text = json::to_string(json::Value(d));
    auto v = json::parse(text);
    ASSERT_TRUE(v && v->as_f64()) << text;
    ASSERT_EQ(*v->as_f64(), d) << text;
  }
}

// Decimal texts give the double the full conversion of the standard library
// gives, bit for bit, by decimal_to_f64 and by the reader: short ones near the limits of exact arithmetic
// (2^53, 10^22, 19 digits), and random ones of the lengths tile
// coordinates and measurements have.
TEST(JsonReader, DecimalsConvertAsTheFullConversion) {
  const auto reference = [](const std::string& text) {
    double d = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), d, std::chars_format::general);
    EXPECT_EQ(r.ptr, text.data() + text.size()) << text;
    return d;
  };
  std::vector<std::string> texts = {"0.1",
                                    "-0.1",
                                    "0.0",
                                    "-0.0",
                                    "0.2",
                                    "0.3",
                                    "1.5",
                                    "10.100",
                                    "2.179",
                                    "-118.47440884489482",
                                    "34.07852060917476",
                                    "9007199254740992.0",
                                    "9007199254740993.0",
                                    "9007199254740994.0",
                                    "9007199254740995.0",
                                    "900719925474099.3",
                                    "0.9007199254740993",
                                    "1e22",
                                    "1e23",
                                    "1.0e22",
                                    "10e21",
                                    "0.1e23",
                                    "1e-22",
                                    "1e-23",
                                    "12345e-22",
                                    "12345e-27",
                                    "1234567890123456789.0",
                                    "12345678901234567890.0",
                                    "1234567890.123456789",
                                    "123456789012.3456789",
                                    "0.00000000000000000000001",
                                    "8.98846567431158e307",
                                    "2.2250738585072014e-308",
                                    "4.9e-324",
                                    "1.7976931348623157e308",
                                    "3.0e+2",
                                    "3.0E-2",
                                    "7.000000000000000000001",
                                    "100000000000000000000.5"};
  // Digits past what a double holds exactly (up to 20), at every power of
  // ten from below to beyond the range the reader rounds by its own table;
  // and texts exactly halfway between two doubles (to the even one) or a
  // hair either side of halfway.
  for (int q = -30; q <= 58; ++q)
    for (const char* digits : {"9007199254740993", "18446744073709551615", "1234567890123456789", "11834632041669116",
                               "10000000000000001", "99999999999999999", "4503599627370497"})
      texts.push_back(std::string(digits) + "e" + std::to_string(q));
  for (const char* text : {"4503599627370496.5", "4503599627370497.5", "2251799813685248.25", "2251799813685248.75",
                           "4503599627370496.5000000001", "4503599627370496.4999999999", "1125899906842624.125",
                           "0.000000000000000000000000001", "123456789012345678.9e-40", "1.7976931348623157e55"})
    texts.emplace_back(text);
  std::mt19937_64 rng(1789);
  char buffer[64];
  for (int i = 0; i < 20000; ++i) {
    const int places = static_cast<int>(rng() % 18);
    const double magnitude = std::ldexp(static_cast<double>(rng() >> 11), -static_cast<int>(rng() % 80));
    std::snprintf(buffer, sizeof buffer, "%.*f", places + 1, (rng() & 1) ? -magnitude : magnitude);
    texts.emplace_back(buffer);
    std::snprintf(buffer, sizeof buffer, "%.*e", places, magnitude);
    texts.emplace_back(buffer);
  }
  for (const std::string& text : texts) {
    const std::uint64_t want = std::bit_cast<std::uint64_t>(reference(text));
    double got = 1.25;
    ASSERT_EQ(json::decimal_to_f64(text, got), json::DecimalResult::Ok) << text;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(got), want) << text;
    // The reader's own numbers, alone and within a document.
    for (const std::string& doc : {text, "[" + text + "]"}) {
      auto v = json::parse(doc);
      ASSERT_TRUE(v) << doc;
      const json::Value& number = v->is_array() ? v->as_array()->front() : *v;
      ASSERT_NE(number.as_f64(), nullptr) << doc;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(*number.as_f64()), want) << doc;
    }
  }
}

// Decimals of at most 2^53 digits and a small power of ten, which the reader
// converts by a product with a power of five rather than a division: the
// double of the full conversion, bit for bit, in every place a number is
// read (a whole document, an array element, a value on a tape). Among them
// the texts that fall exactly halfway between two doubles (t * 10^q with
// t * 5^q odd and of 54 bits), which round to the even one, and their
// neighbours; the rest at random, in the layouts writers give them.
TEST(JsonReader, ShortDecimalsConvertAsTheFullConversion) {
  std::vector<std::string> texts = {"0.5",
                                    "-0.5",
                                    "1.5",
                                    "2.5",
                                    "0.25",
                                    "1e0",
                                    "1e1",
                                    "1e22",
                                    "-1e22",
                                    "9e22",
                                    "1.0e-22",
                                    "9007199254740992e-22",
                                    "9007199254740992e22",
                                    "9007199254740991.5",
                                    "900719925474099.2",
                                    "4503599627370495.5",
                                    "0.000001",
                                    "123456789012345.6",
                                    "1.7976931348623157",
                                    "1.0000000000000002",
                                    "0.30000000000000004",
                                    "5e-1",
                                    "5e-27",
                                    "4.9406564584124654e-300",
                                    "1e-27",
                                    "1e-28",
                                    "1e55",
                                    "1e56",
                                    "1801439850948199e1",
                                    "1801439850948199.0e1",
                                    "-0.0e5",
                                    "0e-30",
                                    "0.000000000000000000000000000001",
                                    "6.02214076e23",
                                    "1.602176634e-19"};
  for (int q = 1; q <= 22; ++q) {
    std::uint64_t five = 1;
    for (int k = 0; k < q; ++k) five *= 5;
    // The odd t in [2^53 / 5^q, 2^54 / 5^q): t * 5^q has 54 bits.
    const std::uint64_t low = ((std::uint64_t{1} << 53) + five - 1) / five;
    const std::uint64_t high = ((std::uint64_t{1} << 54) - 1) / five;
    for (std::uint64_t t : {low, low + 1, low + 2, (low + high) / 2, (low + high) / 2 + 1, high - 1, high})
      for (std::uint64_t w : {t - 1, t, t + 1}) {
        texts.push_back(std::to_string(w) + "e" + std::to_string(q));
        texts.push_back("-" + std::to_string(w) + ".0e" + std::to_string(q));
      }
  }
  std::mt19937_64 rng(53);
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t w = rng() >> (11 + rng() % 53);  // at most 2^53, of every length
    const int q = static_cast<int>(rng() % 50) - 27;
    std::string digits = std::to_string(w);
    std::string text = (rng() & 1) ? "-" : "";
    if (q < 0 && (rng() & 1)) {
      // Positional: the point placed q digits from the end.
      const std::size_t places = static_cast<std::size_t>(-q);
      if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
      text += digits.substr(0, digits.size() - places) + "." + digits.substr(digits.size() - places);
    } else {
      text += digits + ((rng() & 1) ? "e" : "E") + std::to_string(q);
    }
    texts.push_back(std::move(text));
  }
  for (const std::string& text : texts) {
    double want = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), want, std::chars_format::general);
    ASSERT_EQ(r.ptr, text.data() + text.size()) << text;
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(want);
    double got = 1.25;
    ASSERT_EQ(json::decimal_to_f64(text, got), json::DecimalResult::Ok) << text;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(got), bits) << text;
    for (const std::string& doc : {text, "[" + text + ", 1]"}) {
      auto v = json::parse(doc);
      ASSERT_TRUE(v) << doc;
      const json::Value& number = v->is_array() ? v->as_array()->front() : *v;
      ASSERT_NE(number.as_f64(), nullptr) << doc;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(*number.as_f64()), bits) << doc;
    }
    json::Reader reader(text);
    const json::Reader::Number n = reader.read_number_parts();
    ASSERT_EQ(n.kind, json::Reader::Number::Kind::F64) << text;
    ASSERT_EQ(n.bits, bits) << text;
    ASSERT_EQ(reader.offset(), text.size()) << text;
  }
}

// The faults of number text: the message and place of each, alone, as an
// array element and as the member of an object.
TEST(JsonReader, NumberFaultsKeepTheirMessagesAndPlaces) {
  const struct {
    const char* text;
    const char* alone;
    const char* element;  // "[" text "]"
    const char* member;   // "{\"a\": " text "}"
  } cases[] = {
      {"-", "EOF while parsing a value at line 1 column 1", "invalid number at line 1 column 3",
       "invalid number at line 1 column 8"},
      {"--1", "invalid number at line 1 column 2", "invalid number at line 1 column 3",
       "invalid number at line 1 column 8"},
      {"-x", "invalid number at line 1 column 2", "invalid number at line 1 column 3",
       "invalid number at line 1 column 8"},
      {".5", "expected value at line 1 column 1", "expected value at line 1 column 2",
       "expected value at line 1 column 7"},
      {"1.", "EOF while parsing a value at line 1 column 2", "invalid number at line 1 column 4",
       "invalid number at line 1 column 9"},
      {"1.e5", "invalid number at line 1 column 3", "invalid number at line 1 column 4",
       "invalid number at line 1 column 9"},
      {"1e", "EOF while parsing a value at line 1 column 2", "invalid number at line 1 column 4",
       "invalid number at line 1 column 9"},
      {"1e-", "EOF while parsing a value at line 1 column 3", "invalid number at line 1 column 5",
       "invalid number at line 1 column 10"},
      {"1e+x", "invalid number at line 1 column 4", "invalid number at line 1 column 5",
       "invalid number at line 1 column 10"},
      {"00", "invalid number at line 1 column 2", "invalid number at line 1 column 3",
       "invalid number at line 1 column 8"},
      {"-01.5", "invalid number at line 1 column 3", "invalid number at line 1 column 4",
       "invalid number at line 1 column 9"},
      {"012345678.5", "invalid number at line 1 column 2", "invalid number at line 1 column 3",
       "invalid number at line 1 column 8"},
      {"1e309", "number out of range at line 1 column 5", "number out of range at line 1 column 6",
       "number out of range at line 1 column 11"},
      {"-1e309", "number out of range at line 1 column 6", "number out of range at line 1 column 7",
       "number out of range at line 1 column 12"},
      {"1.8e308", "number out of range at line 1 column 7", "number out of range at line 1 column 8",
       "number out of range at line 1 column 13"},
      {"17976931348623159e292", "number out of range at line 1 column 21", "number out of range at line 1 column 22",
       "number out of range at line 1 column 27"},
      {"1.5x", "trailing characters at line 1 column 4", "expected `,` or `]` at line 1 column 5",
       "expected `,` or `}` at line 1 column 10"},
      {"123456789.123456789123x", "trailing characters at line 1 column 23", "expected `,` or `]` at line 1 column 24",
       "expected `,` or `}` at line 1 column 29"},
  };
  for (const auto& c : cases) {
    const std::string text = c.text;
    EXPECT_EQ(parse_error(text), c.alone) << text;
    EXPECT_EQ(parse_error("[" + text + "]"), c.element) << text;
    EXPECT_EQ(parse_error("{\"a\": " + text + "}"), c.member) << text;
  }
  // Numbers at the edges of the kinds: the largest double, the least
  // subnormal, underflow to a zero of the text's sign, and integers past
  // 64 bits read as doubles.
  const struct {
    const char* text;
    const char* written;
  } edges[] = {
      {"1.7976931348623157e308", "1.7976931348623157e308"},
      {"4.9406564584124654e-324", "5e-324"},
      {"2.4703282292062327e-324", "0.0"},
      {"2.4703282292062328e-324", "5e-324"},
      {"-1e-330", "-0.0"},
      {"2.2250738585072011e-308", "2.225073858507201e-308"},
      {"18446744073709551616", "1.8446744073709552e19"},
      {"-9223372036854775809", "-9.223372036854776e18"},
      {"123456789012345678901234567890", "1.2345678901234568e29"},
  };
  for (const auto& e : edges) {
    auto v = json::parse(e.text);
    ASSERT_TRUE(v) << e.text << ": " << v.error();
    EXPECT_EQ(json::to_string(*v), e.written) << e.text;
  }
}

TEST(JsonReader, RandomIntegersRoundTrip) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 100000; ++i) {
    std::uint64_t u = rng() >> (rng() % 64);
    auto v = json::parse(json::to_string(json::Value(u)));
    ASSERT_TRUE(v && v->as_u64());
    ASSERT_EQ(*v->as_u64(), u);
    std::int64_t n = -static_cast<std::int64_t>(u >> 1) - 1;
    auto w = json::parse(json::to_string(json::Value(n)));
    ASSERT_TRUE(w && w->as_i64());
    ASSERT_EQ(*w->as_i64(), n);
  }
}

TEST(JsonReader, ValueEqualityAfterCompactRoundTrip) {
  const char* text = R"({"z":[1,-2,3.25,"s\u0001",null,true,false,{}],"a":{"y":[],"x":{"k":"v"}},"":0})";
  auto v = json::parse(text);
  ASSERT_TRUE(v);
  auto back = json::parse(json::to_string(*v));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, *v);
  EXPECT_EQ(json::to_string(*v), R"({"":0,"a":{"x":{"k":"v"},"y":[]},"z":[1,-2,3.25,"s\u0001",null,true,false,{}]})");
}

// Skipping values (as the record reader does under unknown keys).
namespace {
std::string skip_error(std::string_view text) {
  auto r = json::guard([&] {
    json::Reader reader(text);
    reader.skip_value();
    reader.finish();
  });
  return r ? std::string("OK") : r.error();
}
}  // namespace

// Checking a value: what the value reading accepts and refuses, with the
// same messages and positions, and the text it stops after.
TEST(JsonReader, CheckValueReadsAsTheValueReading) {
  auto check_error = [](std::string_view text) {
    auto r = json::guard([&] {
      json::Reader reader(text);
      reader.check_value();
      reader.finish();
    });
    return r ? std::string("OK") : r.error();
  };
  for (const auto& c : syntax_cases()) EXPECT_EQ(check_error(c.text), c.message) << "input: " << c.text;
  std::vector<std::string> texts = {
      R"({"a":[1,{"b":[true,false,null,"x\"\\\u0041\ud83d\ude00"]},-2.5e3],"c":{},"a":0})",
      "18446744073709551616",
      "-9223372036854775809",
      "-0",
      "1e-400",
      " [ ] ",
      "\"\u00e9\"",
      nested(126, '[', ']'),
      nested(127, '[', ']'),
      nested(128, '[', ']'),
      nested(2, '{', '}'),
      "{\"k\":" + nested(126, '[', ']') + "}",
      "{\"k\":" + nested(127, '[', ']') + "}",
      // numbers around the largest double, and exponents of every length
      "1e300",
      "9e307",
      "1e308",
      "1.7976931348623157e308",
      "1.8e308",
      "1e309",
      "-1e309",
      "0.0001e309",
      "100e306",
      "1000e306",
      "1e-400",
      "1e-99999999",
      "1e0000000000308",
      "1e0000000000309",
      "0e999999",
      std::string(300, '9'),
      std::string(309, '9'),
      "-" + std::string(400, '1') + ".5e-100",
      "[1E5,-0.0,2e+3]",
  };
  for (const std::string& text : texts) EXPECT_EQ(check_error(text), parse_error(text)) << "input: " << text;
  // A value within a document: the reader stops right after it.
  json::Reader reader(R"({"a": {"b": [1, "]"]} , "c": 2})");
  reader.bump();
  (void)reader.peek_ws();
  (void)reader.read_string();
  reader.expect_colon();
  reader.check_value();
  EXPECT_EQ(reader.offset(), 21u);
}

TEST(JsonReader, SkipValue) {
  const ErrorCase cases[] = {
      {R"({"a":[1,{"b":[true,false,null,"x\"\\\u0041"]},-2.5e3],"c":{}})", "OK"},
      {"[[],[[]],{},{\"a\":{}}]", "OK"},
      {"1e999", "OK"},        // not converted, so not range-checked
      {"\"\\ud800\"", "OK"},  // surrogates are not paired when skipping
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{1:1}", "key must be a string at line 1 column 2"},
      {"[x]", "expected value at line 1 column 2"},
      {R"(["\q"])", "invalid escape at line 1 column 4"},
      {"[01]", "invalid number at line 1 column 3"},
      {"[\"a\x02\"]", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
      {"[1] 2", "trailing characters at line 1 column 5"},
  };
  for (const auto& c : cases) EXPECT_EQ(skip_error(c.text), c.message) << "input: " << c.text;
  // Skipped values do not count toward the nesting limit and use no recursion.
  EXPECT_EQ(skip_error(nested(100000, '[', ']')), "OK");
  std::string deep;
  for (int i = 0; i < 50000; ++i) deep += "{\"k\":[";
  deep += "1";
  for (int i = 0; i < 50000; ++i) deep += "]}";
  EXPECT_EQ(skip_error(deep), "OK");
}

namespace {}  // namespace

// Checking a value without keeping it: the same texts accepted, the same
// message for those refused, and the reader left at the same place.
namespace {
struct Outcome {
  std::string message;  // "OK" when read
  std::size_t end = 0;  // the reader's place after the value
  bool operator==(const Outcome&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Outcome& o) { return os << o.message << " @" << o.end; }

template <class Pass>
Outcome pass_over(std::string_view text, int enclosing, Pass pass) {
  std::size_t end = 0;
  auto r = json::guard([&] {
    json::Reader reader(text);
    reader.enclosed_by(enclosing);
    pass(reader);
    end = reader.offset();
    reader.finish();
  });
  return {r ? std::string("OK") : r.error(), end};
}

void expect_check_as_read(std::string_view text, int enclosing = 0) {
  EXPECT_EQ(pass_over(text, enclosing, [](json::Reader& r) { r.check_value(); }),
            pass_over(text, enclosing, [](json::Reader& r) { (void)r.read_value(); }))
      << "input: " << text << " enclosed by " << enclosing;
}
}  // namespace

TEST(JsonReader, IndentationThatChangesFromLineToLine) {
  // Pretty-printed lines whose indentation repeats, grows, shrinks (also
  // into and out of objects), passes 32 blanks or ends the text; one line's
  // indentation holds a tab, a carriage return, a line break, a form feed or
  // a control byte at each place (the reader guesses each line's indentation
  // from the line before and the byte that ends it, so the odd byte also
  // lands where that guess ends). Whitespace reads as whitespace; other
  // bytes fail where they stand, as in any other text.
  const std::vector<std::size_t> indents = {4, 4, 4, 8, 8, 4, 0, 31, 32, 32, 33, 40, 8, 8, 1, 1, 16, 15};
  for (std::size_t line = 0; line < indents.size(); ++line) {
    for (std::size_t at = 0; at <= indents[line]; ++at) {
      // The odd byte in place of a blank (the line as long as the one
      // before) or put in among them.
      for (const bool replace : {true, false}) {
        if (replace && at == indents[line]) continue;
        for (char odd : {'\t', '\r', '\n', '\f', '\x01'}) {
          std::string text = "[";
          std::string expected = "[";
          std::size_t fault_line = 0;
          std::size_t fault_column = 0;
          std::size_t lines = 1;
          for (std::size_t i = 0; i < indents.size(); ++i) {
            std::string ws = "\n" + std::string(indents[i], ' ');
            ++lines;
            if (i == line) {
              if (replace)
                ws[at + 1] = odd;
              else
                ws.insert(at + 1, 1, odd);
              if (odd == '\n') ++lines;
              if (odd == '\f' || odd == '\x01') {
                fault_line = lines;
                fault_column = at + 1;
              }
            }
            // Every third item an object over three lines, its member one
            // step in, its closing brace back.
            const std::string value = std::to_string(i);
            if (i % 3 == 2) {
              text += ws + "{\n" + std::string(indents[i] + 4, ' ') + "\"k\": " + value + "\n" +
                      std::string(indents[i], ' ') + "}";
              expected += "{\"k\":" + value + "}";
              if (i < line) lines += 2;
            } else {
              text += ws + value;
              expected += value;
            }
            text += i + 1 < indents.size() ? "," : "";
            expected += i + 1 < indents.size() ? "," : "";
          }
          text += "\n]";
          expected += "]";
          const std::string where = "line " + std::to_string(line) + " at " + std::to_string(at) + " byte " +
                                    std::to_string(static_cast<int>(odd)) + (replace ? " in place" : " put in");
          auto v = json::parse(text);
          if (fault_line) {
            EXPECT_EQ(parse_error(text), "expected value at line " + std::to_string(fault_line) + " column " +
                                             std::to_string(fault_column))
                << where;
          } else {
            ASSERT_TRUE(v) << where << ": " << v.error();
            EXPECT_EQ(json::to_string(*v), expected) << where;
          }
          expect_check_as_read(text);
        }
      }
    }
  }
  // A line break within the last bytes of the text, with and without the
  // indentation of the line before.
  for (std::size_t tail = 0; tail < 40; ++tail) {
    const std::string indent(tail, ' ');
    const std::string text = "[\n" + indent + "1,\n" + indent + "2,\n" + std::string(tail / 2, ' ') + "3\n]";
    auto v = json::parse(text);
    ASSERT_TRUE(v) << tail << ": " << v.error();
    EXPECT_EQ(json::to_string(*v), "[1,2,3]");
    EXPECT_EQ(parse_error("[\n" + indent + "1,\n" + indent),
              "EOF while parsing a value at line 3 column " + std::to_string(tail));
  }
}

TEST(JsonReader, CheckValueAnswersAsReadValue) {
  const std::string texts[] = {
      // accepted, with whitespace of every kind between the parts
      R"({"a":[1,{"b":[true,false,null,"x\"\\\/\b\f\n\r\t\u0041"]},-2.5e3],"c":{},"d":[]})",
      " \t\r\n{ \"a\" :\t[ 1 ,\r\n\"\\ud83d\\ude00\" ] } \n",
      "\"h\xc3\xa9llo \xe2\x82\xac \xf0\x9f\x98\x80\"",
      "\"\\u00e9\xc3\xa9\\n\xe2\x82\xac\"",
      "[[],[[]],{},{\"a\":{}}]",
      "0",
      "-0",
      "-0.0",
      "7",
      "-7",
      "1E+2",
      "1e-400",
      "1.5e308",
      "18446744073709551616",
      "-9223372036854775809",
      std::string(300, '9'),
      "0." + std::string(400, '1'),
      "\"\"",
      "{\"\":0}",
      "[1] ",
      "{\"a\":1,\"a\":2}",
      // refused: end of input in every place
      "",
      "  ",
      "[",
      "[1",
      "[1,",
      "{",
      "{\"a\"",
      "{\"a\":",
      "{\"a\":1",
      "{\"a\":1,",
      "\"abc",
      "\"\\",
      "\"\\u12",
      "\"\\ud800",
      "\"\\ud800\\",
      "\"\\ud800\\u",
      "\"\\ud800\\udc0",
      "nul",
      "tru",
      "fals",
      "-",
      "1.",
      "1e",
      "1e+",
      // refused: bytes out of place
      "x",
      "[1, ]",
      "{\"a\":1,}",
      "[1 2]",
      "{\"a\" 1}",
      "{\"a\":1 \"b\":2}",
      "{1:1}",
      "{\"a\":1,2:3}",
      "[x]",
      "[01]",
      "-01",
      "1.e5",
      "1.5e",
      "-a",
      "+1",
      ".5",
      "nulL",
      "trUe",
      "[1] 2",
      "]",
      "}",
      "[}",
      "{]",
      "{\"a\":1]",
      "[1}",
      // refused: strings
      "\"\\q\"",
      "\"\\u12g4\"",
      "\"a\x02\"",
      "\"\x1f\"",
      "\"\\udc00\"",
      "\"\\ud800\"",
      "\"\\ud800x\"",
      "\"\\ud800\\n\"",
      "\"\\ud800\\u0041\"",
      "\"\\ud800\\ud800\"",
      "\"\xc3\"",
      "\"\xc3\\n\"",
      "\"\\n\xa9\"",
      "\"\xc0\xaf\"",
      "\"\xe0\x80\xaf\"",
      "\"\xed\xa0\x80\"",
      "\"\xf4\x90\x80\x80\"",
      "\"\xf5\x80\x80\x80\"",
      "\"\xff\"",
      "\"\xe2\x82\"",
      "{\"\xc3\":1}",
      "{\"\\ud800\":1}",
      // refused: numbers out of range
      "1e309",
      "-1e309",
      std::string(310, '9'),
      std::string(310, '9') + ".5",
      "1" + std::string(400, '0') + "e-100x",
  };
  for (const std::string& t : texts) expect_check_as_read(t);
  // Nesting: at the limit, one past it, and under enclosing containers.
  std::string objects;
  for (int i = 0; i < 127; ++i) objects += "{\"a\":";
  const std::string nestings[] = {nested(127, '[', ']'),
                                  nested(128, '[', ']'),
                                  objects + "1" + std::string(127, '}'),
                                  objects + "{}" + std::string(127, '}'),
                                  std::string(100000, '['),
                                  "[" + nested(126, '[', ']') + "," + nested(126, '[', ']') + "]"};
  for (const std::string& t : nestings)
    for (int enclosing : {0, 1, 5}) expect_check_as_read(t, enclosing);
  // Digit runs of every length up to past two eight-byte steps, in each part
  // of a number, ended by the bytes next to the digits and by the end.
  for (std::size_t len = 1; len <= 20; ++len) {
    const std::string run = std::string(len - 1, '7') + "9";
    for (const std::string& end :
         {std::string(""), std::string("/"), std::string(":"), std::string("]"), std::string(" "), std::string("\xff"),
          std::string("\xfa"
                      "1")}) {
      expect_check_as_read("[" + run + end);
      expect_check_as_read("[-0." + run + end);
      expect_check_as_read("[1" + run + "e-" + run + end);
    }
  }
  // Faults and characters at every place of the sixteen-byte scan blocks.
  const std::string inserts[] = {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xc3", "\xed\xa0\x80", "\x80",
                                 "\\n",      "\\u00e9",      "\\ud83d\\ude00",   "\\x",  "\x01",         "\\ud83d"};
  for (const std::string& insert : inserts)
    for (std::size_t at = 0; at < 40; ++at) {
      std::string s = "[\"" + std::string(at, 'a') + insert + std::string(40 - at, 'b') + "\"]";
      expect_check_as_read(s);
      expect_check_as_read(s.substr(0, s.size() - 2));  // cut short
    }
}

// What a reading reports of the keys its objects keep only the last of: the
// first object to close holding a repeat (the innermost first), its least
// repeated key in byte order, and the key of the nearest member holding it.
// The value reading and the value tape report alike; nothing else changes.
TEST(JsonReader, ReportsTheFirstRepeatedKeyAndTheMemberHoldingIt) {
  struct Case {
    std::string text;
    std::optional<std::string> key;
    std::optional<std::string> within;
  };
  const std::vector<Case> cases = {
      {R"({"a": 1, "b": 2})", std::nullopt, std::nullopt},
      {R"({"a": 1, "a": 2})", "a", std::nullopt},
      {R"({"x": {"b": 1, "a": 2, "b": 3, "a": 4}})", "a", "x"},
      {R"({"x": [1, {"y": [{"k": 1, "k": 2}]}]})", "k", "y"},
      {R"([{"k": 1}, {"k": 1, "k": 1}])", "k", std::nullopt},
      // The inner object closes first, though the outer repeat comes first.
      {R"({"a": 1, "a": {"b": {"c": 1, "c": 2}}})", "c", "b"},
      {R"({"x": {"c": 1, "c": 2}, "y": {"b": 1, "b": 2}})", "c", "x"},
      // Keys compare decoded.
      {R"({"x": {"\u0061": 1, "a": 2}})", "a", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    json::RepeatedKey parsed;
    auto value = json::parse(c.text, &parsed);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(parsed.key, c.key);
    EXPECT_EQ(parsed.within, c.within);
    EXPECT_EQ(*value, *json::parse(c.text));

    json::RepeatedKey taped;
    json::ValueTape tape;
    const auto read = json::guard([&] {
      json::Reader r(c.text);
      r.report_repeats(&taped);
      (void)tape.add(r);
      r.finish();
    });
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(taped.key, c.key);
    EXPECT_EQ(taped.within, c.within);
    EXPECT_EQ(tape.to_value(0), *value);
  }
}
