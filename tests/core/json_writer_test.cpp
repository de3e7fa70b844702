#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "json_test_util.hpp"

namespace json = brintel::json;

namespace {

std::string json_quoted(std::string_view s) {
  std::string out;
  json::write_string(out, s);
  return out;
}

// The JSON string literal of `s`, one byte at a time: the short escapes,
// \u00XX for the other controls, everything else as it is.
std::string escaped_by_hand(std::string_view s) {
  std::string want = "\"";
  for (char c : s) {
    switch (c) {
      case '"':
        want += "\\\"";
        break;
      case '\\':
        want += "\\\\";
        break;
      case '\b':
        want += "\\b";
        break;
      case '\t':
        want += "\\t";
        break;
      case '\n':
        want += "\\n";
        break;
      case '\f':
        want += "\\f";
        break;
      case '\r':
        want += "\\r";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          const char* hex = "0123456789abcdef";
          want += "\\u00";
          want += hex[(c >> 4) & 15];
          want += hex[c & 15];
        } else {
          want += c;
        }
    }
  }
  return want + "\"";
}

json::Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text << ": " << (v ? "" : v.error());
  return v ? *v : json::Value();
}

}  // namespace

TEST(JsonWriter, StringEscaping) {
  EXPECT_EQ(json_quoted(""), R"("")");
  EXPECT_EQ(json_quoted("plain text"), R"("plain text")");
  EXPECT_EQ(json_quoted("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(json_quoted("\b\t\n\f\r"), R"("\b\t\n\f\r")");
  EXPECT_EQ(json_quoted(std::string("\x00\x01\x1f\x0b", 4)), R"("\u0000\u0001\u001f\u000b")");
  // Solidus, DEL and non-ASCII are written as they are.
  EXPECT_EQ(json_quoted("/\x7f"), "\"/\x7f\"");
  EXPECT_EQ(json_quoted("h\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xc2\x85"),
            "\"h\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xc2\x85\"");
  // Plain texts of every length up to a few blocks are copied whole.
  for (std::size_t n = 0; n <= 70; ++n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text.push_back(static_cast<char>('a' + i % 26));
    EXPECT_EQ(json_quoted(text), "\"" + text + "\"") << n;
  }
  // Texts longer than one block of the scan: every byte that needs an escape
  // is found wherever it stands, and plain runs around it are kept whole.
  for (char special : {'"', '\\', '\n', '\x1f', '\x00'}) {
    for (std::size_t at : {0u, 1u, 7u, 8u, 15u, 16u, 17u, 31u, 32u, 40u}) {
      std::string text(41, 'a');
      text[at] = special;
      text[40 - at / 2] = '\xc3';  // a lone high byte is copied as it is
      const std::string want = escaped_by_hand(text);
      EXPECT_EQ(json_quoted(text), want) << int(special) << " at " << at;
    }
  }
  // Every escaped string reads back to itself.
  std::string all;
  for (int c = 0; c < 0x80; ++c) all.push_back(static_cast<char>(c));
  auto back = json::parse(json_quoted(all));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back->as_string(), all);
  // Long texts are scanned in blocks: a byte to escape is found wherever it
  // falls, also next to non-ASCII bytes.
  for (std::size_t at : {0, 1, 7, 8, 15, 16, 17, 31, 32, 39}) {
    for (const auto& [c, escaped] : {std::pair<char, const char*>{'"', "\\\""}, {'\x1f', "\\u001f"}, {'\n', "\\n"}}) {
      std::string s(40, 'a');
      s.replace(0, 2, "\xc3\xa9");
      s[at] = c;
      std::string want = "\"" + s + "\"";
      want.replace(at + 1, 1, escaped);
      EXPECT_EQ(json_quoted(s), want) << at;
    }
  }
}

TEST(JsonWriter, EscapeAtEveryPlaceOfShortTexts) {
  // Texts of every length up to three blocks of the scan, with one byte to
  // escape at each place in turn (the last bytes of a text are scanned in a
  // block that overlaps the one before).
  const std::pair<char, std::string> specials[] = {{'"', "\\\""}, {'\\', "\\\\"}, {'\x01', "\\u0001"}, {'\n', "\\n"}};
  for (std::size_t n = 1; n <= 48; ++n)
    for (std::size_t at = 0; at < n; ++at)
      for (const auto& [c, escaped] : specials) {
        std::string s(n, 'x');
        s[at] = c;
        std::string want = "\"" + s + "\"";
        want.replace(at + 1, 1, escaped);
        EXPECT_EQ(json_quoted(s), want) << n << " " << at << " " << int(c);
      }
}

TEST(JsonWriter, LongTextsWithEscapesAcrossPieces) {
  // Texts longer than the pieces the writer escapes at a time: escapes on
  // either side of each piece's end, and texts that are escapes throughout.
  struct Case {
    std::size_t length;
    std::vector<std::size_t> escapes;
    char special;
  };
  const Case cases[] = {
      {5000, {4094, 4095, 4096}, '\n'},    {5000, {4095}, '\x07'}, {5000, {4096}, '"'},
      {8193, {0, 4096, 8191, 8192}, '\\'}, {4097, {4096}, '\x07'},
  };
  for (const Case& c : cases) {
    std::string s(c.length, 'y');
    for (std::size_t at : c.escapes) s[at] = c.special;
    EXPECT_EQ(json_quoted(s), escaped_by_hand(s)) << c.length << " " << int(c.special);
  }
  for (char special : {'"', '\x07', '\n'}) {
    const std::string all(9000, special);
    EXPECT_EQ(json_quoted(all), escaped_by_hand(all)) << int(special);
    // After text already written.
    std::string out = "[1,";
    json::write_string(out, all);
    EXPECT_EQ(out, "[1," + escaped_by_hand(all));
  }
}

TEST(JsonWriter, ClustersOfEscapesAtEveryPlaceOfTheBlocks) {
  // Several bytes to escape within one block of the scan, the cluster at
  // every place of texts long enough for the block loop, with plain runs of
  // every length between them and non-ASCII around them.
  const std::string clusters[] = {
      "\n\n\n",
      "\"\\\"",
      std::string("\x00\x1f\n\x01", 4),
      "a\nb\nc\nd\ne\nf\ng\nh\n",
      "\t\r\b\f/\x7f\xc3\xa9\\",
      std::string(16, '\n'),
      "\n" + std::string(14, 'z') + "\n\n",
  };
  for (const std::string& cluster : clusters)
    for (std::size_t at = 0; at <= 50; ++at)
      for (std::size_t length : {at + cluster.size(), std::size_t{100}}) {
        std::string s(std::max(length, at + cluster.size()), 'x');
        s.replace(at, cluster.size(), cluster);
        const bool tailed = s.size() > at + cluster.size() + 3;
        if (tailed) s.replace(s.size() - 2, 2, "\xe2\x82");
        EXPECT_EQ(json_quoted(s), escaped_by_hand(s)) << at << " " << length;
        // Every escaped text reads back to itself.
        const std::string whole = tailed ? s + "\xac" : s;
        auto back = json::parse(json_quoted(whole));
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back->as_string(), whole) << at;
      }
}

TEST(JsonWriter, FloatLayout) {
  struct Case {
    double d;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {-1.0, "-1.0"},
      {100.0, "100.0"},
      {0.001, "0.001"},
      {0.5, "0.5"},
      {1.5, "1.5"},
      {123456.789, "123456.789"},
      {1e-5, "0.00001"},
      {1.25e-5, "0.0000125"},
      {9.99e-6, "9.99e-6"},
      {1e-6, "1e-6"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {-2.5e-10, "-2.5e-10"},
      {1e15, "1000000000000000.0"},
      {9007199254740993.0, "9007199254740992.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {1.2345e17, "1.2345e17"},
      {1e21, "1e21"},
      {-1e100, "-1e100"},
      {0.1 + 0.2, "0.30000000000000004"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {-std::numeric_limits<double>::denorm_min(), "-5e-324"},
  };
  for (const auto& c : cases) {
    std::string written;
    json::write_f64(written, c.d);
    EXPECT_EQ(written, c.text);
    EXPECT_EQ(json::to_string(json::Value(c.d)), c.text);
  }
  EXPECT_EQ(json::to_string(json::Value(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
  EXPECT_EQ(json::to_string(json::Value(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
  EXPECT_EQ(json::to_string(json::Value(-5)), "-5");
  EXPECT_EQ(json::Value(5).kind(), json::Value::Kind::U64);
  EXPECT_EQ(json::Value(-5).kind(), json::Value::Kind::I64);
}

TEST(JsonWriter, CompactSortsObjectKeys) {
  json::Object o;
  o.insert_or_assign("b", json::Value(1));
  o.insert_or_assign("a", json::Value(json::Array{json::Value(), json::Value(true), json::Value("x")}));
  o.insert_or_assign("B", json::Value(json::Object{}));
  o.insert_or_assign("\xc3\xa9", json::Value(2.0));
  o.insert_or_assign("en-GB", json::Value(json::Array{}));
  o.insert_or_assign("en", json::Value(false));
  EXPECT_EQ(json::to_string(json::Value(o)),
            "{\"B\":{},\"a\":[null,true,\"x\"],\"b\":1,\"en\":false,\"en-GB\":[],\"\xc3\xa9\":2.0}");
}

TEST(JsonWriter, Pretty) {
  EXPECT_EQ(json::to_pretty_string(parsed("{}")), "{}");
  EXPECT_EQ(json::to_pretty_string(parsed("[]")), "[]");
  EXPECT_EQ(json::to_pretty_string(parsed("\"a\\nb\"")), "\"a\\nb\"");
  EXPECT_EQ(json::to_pretty_string(parsed("1.0")), "1.0");
  EXPECT_EQ(json::to_pretty_string(parsed(R"({"b":[1,{"c":null,"a":[]},{}],"a":"\u00e9\""})")),
            "{\n"
            "  \"a\": \"\xc3\xa9\\\"\",\n"
            "  \"b\": [\n"
            "    1,\n"
            "    {\n"
            "      \"a\": [],\n"
            "      \"c\": null\n"
            "    },\n"
            "    {}\n"
            "  ]\n"
            "}");
  EXPECT_EQ(json::to_pretty_string(parsed("[[[]],-0]")), "[\n  [\n    []\n  ],\n  -0.0\n]");

  // Deep nesting indents every level by two more blanks.
  for (int depth : {1, 63, 64, 65, 100}) {
    std::string text =
        std::string(static_cast<std::size_t>(depth), '[') + "1" + std::string(static_cast<std::size_t>(depth), ']');
    std::string want;
    for (int d = 0; d < depth; ++d) want += "[\n" + std::string(static_cast<std::size_t>(2 * (d + 1)), ' ');
    want += "1";
    for (int d = depth - 1; d >= 0; --d) want += "\n" + std::string(static_cast<std::size_t>(2 * d), ' ') + "]";
    EXPECT_EQ(json::to_pretty_string(parsed(text)), want) << depth;
  }
}

TEST(JsonWriter, DebugNotation) {
  EXPECT_EQ(json::debug(json::Value()), "Null");
  EXPECT_EQ(json::debug(json::Value(true)), "Bool(true)");
  EXPECT_EQ(json::debug(json::Value(false)), "Bool(false)");
  EXPECT_EQ(json::debug(json::Value(1.5)), "Number(1.5)");
  EXPECT_EQ(json::debug(json::Value(2.0)), "Number(2.0)");
  EXPECT_EQ(json::debug(json::Value(-3)), "Number(-3)");
  EXPECT_EQ(json::debug(json::Value(1e21)), "Number(1e21)");
  EXPECT_EQ(json::debug(json::Value("a\"b")), R"(String("a\"b"))");
  EXPECT_EQ(json::debug(json::Value(std::string("\\ \n \r \t \0 \x1f \x01 \x7f /", 17))),
            R"(String("\\ \n \r \t \0 \u{1f} \u{1} \u{7f} /"))");
  EXPECT_EQ(json::debug(json::Value("\xc3\xa9\xe2\x82\xac")), "String(\"\xc3\xa9\xe2\x82\xac\")");
  // C1 control characters are control characters too.
  EXPECT_EQ(json::debug(json::Value("a\xc2\x85z\xc2\x9f\xc2\xa0")), "String(\"a\\u{85}z\\u{9f}\xc2\xa0\")");
  EXPECT_EQ(json::debug(parsed("[1,null]")), "Array [Number(1), Null]");
  EXPECT_EQ(json::debug(parsed("[]")), "Array []");
  EXPECT_EQ(json::debug(parsed("{}")), "Object {}");
  EXPECT_EQ(json::debug(parsed(R"({"b":null,"a":1})")), R"(Object {"a": Number(1), "b": Null})");
  EXPECT_EQ(json::debug(parsed(R"({"k\"":[{"x":"y"}]})")), R"(Object {"k\"": Array [Object {"x": String("y")}]})");
}

TEST(JsonWriter, UnexpectedDescriptions) {
  EXPECT_EQ(json::unexpected(json::Value()), "null");
  EXPECT_EQ(json::unexpected(json::Value(true)), "boolean `true`");
  EXPECT_EQ(json::unexpected(json::Value(false)), "boolean `false`");
  EXPECT_EQ(json::unexpected(json::Value(5)), "integer `5`");
  EXPECT_EQ(json::unexpected(json::Value(-5)), "integer `-5`");
  EXPECT_EQ(json::unexpected(json::Value(2.0)), "floating point `2.0`");
  EXPECT_EQ(json::unexpected(json::Value(-0.0)), "floating point `-0.0`");
  EXPECT_EQ(json::unexpected(json::Value(1e16)), "floating point `1e16`");
  EXPECT_EQ(json::unexpected(json::Value("x")), R"(string "x")");
  EXPECT_EQ(json::unexpected(json::Value("a\"\n")), R"(string "a\"\n")");
  EXPECT_EQ(json::unexpected(json::Value(json::Array{})), "sequence");
  EXPECT_EQ(json::unexpected(json::Value(json::Object{})), "map");
}

TEST(JsonValue, ObjectIsSortedMap) {
  std::vector<json::Member> members;
  members.push_back({"b", json::Value(1)});
  members.push_back({"a", json::Value(2)});
  members.push_back({"b", json::Value(3)});
  members.push_back({"A", json::Value(4)});
  json::Object o = json::Object::from_members(std::move(members));
  ASSERT_EQ(o.size(), 3u);
  EXPECT_EQ(json::to_string(json::Value(o)), R"({"A":4,"a":2,"b":3})");
  EXPECT_EQ(*o.find("b"), json::Value(3));
  EXPECT_EQ(o.find("c"), nullptr);
  o["c"] = json::Value("x");
  EXPECT_TRUE(o.erase("a"));
  EXPECT_FALSE(o.erase("a"));
  EXPECT_EQ(json::to_string(json::Value(o)), R"({"A":4,"b":3,"c":"x"})");
  // Kinds compare strictly: 1 (u64) is not 1.0 (f64).
  EXPECT_NE(json::Value(1), json::Value(1.0));
  EXPECT_EQ(json::kind_name(json::Value(1.0)), "number");
  EXPECT_EQ(json::kind_name(json::Value(json::Object{})), "object");
}
