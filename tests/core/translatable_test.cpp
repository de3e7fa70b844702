#include <gtest/gtest.h>

#include <map>
#include <string>

#include "graph/translatable.hpp"
#include "json/reader.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "json_test_util.hpp"

namespace json = brintel::json;
using brintel::graph::StaticTranslatableString;
using Map = std::map<std::string, std::string>;

namespace {

// Reads from text and from a parsed value; both must agree.
StaticTranslatableString read_both(std::string_view text) {
  auto t = json::from_text<StaticTranslatableString>(text);
  EXPECT_TRUE(t) << text << ": " << (t ? "" : t.error());
  auto v = json::parse(text);
  EXPECT_TRUE(v);
  auto tv = json::from_value<StaticTranslatableString>(*v);
  EXPECT_TRUE(tv);
  if (!t || !tv) return {};
  EXPECT_EQ(*t, *tv) << text;
  return *t;
}

std::string repeated(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

}  // namespace

TEST(TranslatableString, ReadingKinds) {
  struct Case {
    std::string text;
    Map translations;
    std::string lang;
  };
  const Case cases[] = {
      {R"("hello")", {{"en", "hello"}}, "en"},
      {R"("")", {{"en", ""}}, "en"},
      {R"({"de":"Hallo"})", {{"de", "Hallo"}}, "de"},
      {R"({"en":"Hi","de":5})", {{"en", "Hi"}}, "en"},
      {R"({"x":{"en":"nested"}})", {}, "en"},
      {R"({"a":null,"b":[],"c":true,"d":1.5})", {}, "en"},
      {"{}", {}, "en"},
      {"null", {{"en", ""}}, "en"},
      {"5", {{"en", ""}}, "en"},
      {"-2.5", {{"en", ""}}, "en"},
      {"true", {{"en", ""}}, "en"},
      {R"(["a","b"])", {{"en", ""}}, "en"},
      // Language codes are not validated; the map is ordered by key, so "first" is the smallest.
      {R"({"fr":"F","de":"D"})", {{"de", "D"}, {"fr", "F"}}, "de"},
      {R"({"":"empty key","zz":"z"})", {{"", "empty key"}, {"zz", "z"}}, ""},
      {R"({"de":"a","de":"b"})", {{"de", "b"}}, "de"},
      {R"({"en":"x\u00e9\n"})", {{"en", "x\xc3\xa9\n"}}, "en"},
      // Entries arriving in any order, and the first (smallest) one dropped
      // by a later value that is not a text.
      {R"({"fr":"F","en":"E","de":"D","ca":"C"})", {{"ca", "C"}, {"de", "D"}, {"en", "E"}, {"fr", "F"}}, "ca"},
      {R"({"de":"D","en":"E","fr":"F","de":5})", {{"en", "E"}, {"fr", "F"}}, "en"},
      {R"({"en":"E","fr":"F","fr":null,"de":"D"})", {{"de", "D"}, {"en", "E"}}, "de"},
      {R"({"d\u0065":"escaped key"})", {{"de", "escaped key"}}, "de"},
      {R"({"en":")" + std::string(200, 'x') + R"("})", {{"en", std::string(200, 'x')}}, "en"},
      // Texts with escapes are decoded one after another in the same room:
      // each keeps its own text, a long one first or last.
      {R"({"en":"a\nb","fr":"c\"d","de":"\\"})", {{"de", "\\"}, {"en", "a\nb"}, {"fr", "c\"d"}}, "de"},
      {R"({"en":")" + repeated("x\\n", 900) + R"(","fr":"\t"})", {{"en", repeated("x\n", 900)}, {"fr", "\t"}}, "en"},
      {R"({"fr":"\t","en":")" + repeated("\\ny", 900) + R"("})", {{"en", repeated("\ny", 900)}, {"fr", "\t"}}, "en"},
      {R"(")" + repeated("\\u00e9\\n", 300) + R"(")", {{"en", repeated("\xc3\xa9\n", 300)}}, "en"},
  };
  for (const auto& c : cases) {
    auto t = read_both(c.text);
    EXPECT_EQ(t.translations, c.translations) << c.text;
    EXPECT_EQ(t.lang, c.lang) << c.text;
  }
}

TEST(TranslatableString, ReadingFailsOnlyOnBadJson) {
  auto bad = json::from_text<StaticTranslatableString>(R"({"en":"x",})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "trailing comma at line 1 column 11");
  auto deep = json::from_text<StaticTranslatableString>(std::string(128, '[') + std::string(128, ']'));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), "recursion limit exceeded at line 1 column 128");
  auto deep_ok = json::from_text<StaticTranslatableString>(std::string(127, '[') + std::string(127, ']'));
  EXPECT_TRUE(deep_ok);
  // A read that fails within a text with escapes leaves nothing behind for the next one.
  auto cut = json::from_text<StaticTranslatableString>(R"({"en":"a\nb\nc)" + std::string(100, 'z'));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), "EOF while parsing a string at line 1 column 114");
  auto after = json::from_text<StaticTranslatableString>(R"({"en":"\n"})");
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(after->translations, (Map{{"en", "\n"}}));
}

TEST(TranslatableString, Get) {
  auto only_de = read_both(R"({"de":"Hallo"})");
  EXPECT_EQ(only_de.get("fr"), "Hallo");
  EXPECT_EQ(only_de.get("de"), "Hallo");
  EXPECT_EQ(only_de.to_string_default(), "Hallo");

  auto both = StaticTranslatableString::from_translations({{"de", "D"}, {"en", "E"}, {"fr", "F"}});
  EXPECT_EQ(both.get("fr"), "F");
  EXPECT_EQ(both.get("es"), "E");  // no "es": "en"
  EXPECT_EQ(both.get("en-GB"), "E");
  EXPECT_EQ(both.get(""), "E");

  auto no_en = StaticTranslatableString::from_translations({{"fr", "F"}, {"de", "D"}});
  EXPECT_EQ(no_en.get("es"), "D");  // no "es", no "en": the first entry

  auto nested = read_both(R"({"x":{"en":"n"}})");
  EXPECT_EQ(nested.get("en"), "");
  EXPECT_EQ(nested.get("x"), "");

  auto from_null = read_both("null");
  EXPECT_EQ(from_null.get("de"), "");
  EXPECT_EQ(StaticTranslatableString::empty().get("en"), "");
  EXPECT_EQ(StaticTranslatableString::empty().lang, "en");
  EXPECT_TRUE(StaticTranslatableString::empty().translations.empty());

  auto empty_text = StaticTranslatableString::from_translations({{"en", ""}, {"de", "D"}});
  EXPECT_EQ(empty_text.get("fr"), "");  // an empty "en" text is still the "en" entry
}

TEST(TranslatableString, Constructors) {
  auto s = StaticTranslatableString::from_string("Name");
  EXPECT_EQ(s.translations, (Map{{"en", "Name"}}));
  EXPECT_EQ(s.lang, "en");
  EXPECT_EQ(s.to_string_default(), "Name");

  EXPECT_EQ(StaticTranslatableString::from_translations({{"de", "D"}}).lang, "de");
  EXPECT_EQ(StaticTranslatableString::from_translations({{"de", "D"}, {"en", "E"}}).lang, "en");
  EXPECT_EQ(StaticTranslatableString::from_translations({}, "fr").lang, "en");
  EXPECT_EQ(StaticTranslatableString::from_translations({{"de", "D"}, {"fr", "F"}}, "fr").lang, "fr");
  EXPECT_EQ(StaticTranslatableString::from_translations({{"de", "D"}, {"fr", "F"}}, "es").lang, "de");
  auto keep = StaticTranslatableString::from_translations({{"de", "D"}}, "de");
  EXPECT_EQ(keep.to_string_default(), "D");

  // A copy is deep.
  auto a = StaticTranslatableString::from_string("x");
  auto b = a;
  b.translations["en"] = "y";
  EXPECT_EQ(a.get("en"), "x");
}

TEST(TranslatableString, Writers) {
  auto s = read_both(R"("hello")");
  EXPECT_EQ(json::to_text(s), R"({"en":"hello"})");  // a string becomes an object
  auto two = StaticTranslatableString::from_translations({{"en", "E"}, {"de", "D \"q\""}});
  EXPECT_EQ(json::to_text(two), R"({"de":"D \"q\"","en":"E"})");
  EXPECT_EQ(json::to_string(json::to_value(two)), R"({"de":"D \"q\"","en":"E"})");
  EXPECT_EQ(json::to_text(StaticTranslatableString::empty()), "{}");
  EXPECT_EQ(json::to_string(json::to_value(StaticTranslatableString::empty())), "{}");
  auto nul = read_both("null");
  EXPECT_EQ(json::to_text(nul), R"({"en":""})");
  // The language is not written, and is chosen afresh on reading.
  auto back = read_both(json::to_text(StaticTranslatableString::from_translations({{"de", "D"}, {"en", "E"}}, "de")));
  EXPECT_EQ(back.translations, (Map{{"de", "D"}, {"en", "E"}}));
}
