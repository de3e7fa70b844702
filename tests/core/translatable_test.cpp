#include "graph/translatable.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "json/reader.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "json_test_util.hpp"

namespace json = brintel::json;
using brintel::graph::CompactTranslatable;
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

namespace {

// What a read gives, as text: the compact text written back, or the error.
template <class T>
std::string outcome(std::string_view text, int enclosing = 0) {
  auto r = json::guard([&] {
    json::Reader reader(text);
    reader.enclosed_by(enclosing);
    T t = json::read<T>(reader);
    reader.finish();
    return t;
  });
  return r ? "ok " + json::to_text(*r) : "error " + r.error();
}

std::string pretty(const auto& x) {
  std::string out;
  json::write_pretty_to(out, x);
  return out;
}

}  // namespace

// A text kept in the writer's form is read, written and decoded exactly as
// the map it stands for, errors and their places included: texts in the
// writer's form (taken as they stand), texts in other forms of the same
// value (escapes the writer does not use), pretty objects met once and again
// in one document, and faulty texts.
TEST(CompactTranslatable, ReadsWritesAndFailsAsTheMap) {
  const std::string cases[] = {
      R"("hello")",
      R"("")",
      R"("a\nb\"c\\d\te\rf\bg\fh")",
      R"("\u0000\u001f\u0001\u0010x")",
      // Not the writer's escapes: decoded and written anew.
      R"("\/")",
      R"("\u0041")",
      R"("\u001F")",
      R"("\u0009")",
      R"("\u000a")",
      R"("\u00e9")",
      R"("\ud83d\ude00")",
      "\"caf\xc3\xa9\"",
      "\"\x7f\"",
      // Faulty texts.
      R"("\x")",
      R"("\u00")",
      R"("\u00g1")",
      "\"a\x01b\"",
      "\"\xff\"",
      "\"\xc3\"",
      R"("abc)",
      R"("abc\)",
      R"("a\n)",
      R"({"en":"x",})",
      R"({"en" "x"})",
      R"({"en":"x")",
      R"({"en":"\q"})",
      "{\n  \"en\": \"a\\nb\"\n",
      R"({5:"x"})",
      // Objects: texts in any order, repeated keys, members of other kinds.
      "{}",
      "{\n}",
      R"({"de":"Hallo"})",
      R"({"fr":"F","de":"D"})",
      R"({"de":"a","de":"b"})",
      R"({"en":"Hi","de":5})",
      R"({"de":5,"de":"x"})",
      R"({"d\u0065":"k","en":"\/"})",
      R"({"x":{"en":"nested"}})",
      R"({"a":null,"b":[]})",
      "{\n  \"de\": \"D\",\n  \"en\": \"a\\nb\"\n}",
      "{\n  \"en\": [\n    1\n  ]\n}",
      // Other kinds of value.
      "null",
      "5",
      "true",
      R"(["a"])",
      "[",
      "",
      R"("long )" + std::string(300, 'x') + R"(\n")",
      R"({"en":")" + std::string(300, 'y') + R"("})",
  };
  // Escapes of every kind and bytes that end the scan at each place of a
  // sixteen-byte block, inside a text and inside an object.
  std::vector<std::string> more(std::begin(cases), std::end(cases));
  for (std::string_view piece :
       {R"(\n)", R"(\u001f)", R"(\u00a)", R"(\/)", R"(\")", "\xc3\xa9", "\xff", "\x01", R"(\)"})
    for (int at = 0; at < 20; ++at) {
      const std::string text = std::string(static_cast<std::size_t>(at), 'x') + std::string(piece) + "yz";
      more.push_back('"' + text + '"');
      more.push_back('"' + text + R"(\t" )" + "\xc3\xa9");
      more.push_back("{\n    \"de\": \"" + text + "\",\n    \"en\": \"" + text + "\"\n}");
    }
  // Objects whose keys are not in the writer's order or form.
  for (std::string_view obj :
       {R"({"en":"a","de":"b"})", R"({"de":"a","de":"b"})", R"({"":"a","":"b"})", R"({"":"a","en":"b"})",
        "{\"\xc3\xa9\":\"a\"}", R"({"e\n":"a"})", "{\t\"en\": \"a\"}", "{\"en\":\r\"a\"}", R"({"en":"a" , "fr":"b"})",
        R"({"en":"a",})", R"({"en":"a"   )",
        // A key and a longer one it begins (its quote above or below the next byte).
        R"({"a":"x","a!":"y"})", R"({"a!":"x","a":"y"})", R"({"a":"x","ab":"y"})", R"({"ab":"x","a":"y"})"})
    more.emplace_back(obj);
  // Maps of up to nine languages, and texts whose compact map fills the
  // room kept in place (37 bytes of text), and one more.
  for (std::size_t languages = 1; languages <= 9; ++languages) {
    std::string obj = "{";
    for (std::size_t k = 0; k < languages; ++k)
      obj += std::string(k ? ",\n" : "\n") + "  \"l" + std::to_string(k) + "\": \"t" + std::to_string(k) + "\"";
    more.push_back(obj + "\n}");
  }
  for (std::size_t n : {36, 37, 38})
    for (const std::string& text : {std::string(n, 'x'), std::string(n - 2, 'x') + R"(\n)"}) {
      more.push_back('"' + text + '"');
      more.push_back(R"({"en":")" + text + R"("})");
      more.push_back(R"({"de":")" + text.substr(5) + R"(","en":""})");
    }
  for (const std::string& text : more) {
    const std::string want = outcome<StaticTranslatableString>(text);
    EXPECT_EQ(outcome<CompactTranslatable>(text), want) << text;
    // At the nesting limit an object no longer opens; a text still reads.
    EXPECT_EQ(outcome<CompactTranslatable>(text, 126), outcome<StaticTranslatableString>(text, 126)) << text;
    EXPECT_EQ(outcome<CompactTranslatable>(text, 127), outcome<StaticTranslatableString>(text, 127)) << text;
    auto kept = json::from_text<CompactTranslatable>(text);
    if (!kept) continue;
    const StaticTranslatableString map = *json::from_text<StaticTranslatableString>(text);
    EXPECT_EQ(kept->value(), map) << text;
    EXPECT_EQ(json::to_value(*kept), json::to_value(map)) << text;
    EXPECT_EQ(pretty(*kept), pretty(map)) << text;
    EXPECT_EQ(json::from_value<CompactTranslatable>(json::to_value(map))->text(), kept->text()) << text;
  }
  // Pretty objects met again in one document are taken from their first
  // read: each keeps the text its own bytes give.
  const std::string list =
      "[\n  {\n    \"en\": \"a\\nb\"\n  },\n  {\n    \"en\": \"a\\nb\"\n  },\n"
      "  {\n    \"en\": \"a\\nb\",\n    \"de\": 1\n  },\n  {\n    \"en\": \"a\\nb\"\n  },\n  \"a\\nb\"\n]";
  EXPECT_EQ(outcome<std::vector<CompactTranslatable>>(list), outcome<std::vector<StaticTranslatableString>>(list));
  EXPECT_EQ(outcome<std::vector<CompactTranslatable>>(list),
            R"(ok [{"en":"a\nb"},{"en":"a\nb"},{"en":"a\nb"},{"en":"a\nb"},{"en":"a\nb"}])");
  // Made from a map: its texts, whatever language was chosen.
  const auto two = StaticTranslatableString::from_translations({{"en", "E"}, {"de", "D \"q\""}});
  EXPECT_EQ(CompactTranslatable(two).text(), json::to_text(two));
  EXPECT_EQ(CompactTranslatable().text(), "{}");
  EXPECT_EQ(CompactTranslatable(two),
            CompactTranslatable(*json::from_text<StaticTranslatableString>(json::to_text(two))));
}

TEST(CompactTranslatable, FromStringIsTheOneTextMap) {
  // Made from one text, the map {"en": text}, escapes as the writer's: the
  // same text, and the same map read back, as through a map.
  const std::string texts[] = {"",
                               "Name",
                               "a \"q\" b\\c",
                               std::string("nul\0x", 5),
                               "\x01\x1f\x7f",
                               "line\nfeed\ttab\r",
                               "caf\xc3\xa9 \xe2\x82\xac",
                               std::string(300, 'x') + "\n"};
  for (const std::string& text : texts) {
    const CompactTranslatable made = CompactTranslatable::from_string(text);
    EXPECT_EQ(made.text(), CompactTranslatable(StaticTranslatableString::from_string(text)).text()) << text;
    EXPECT_EQ(made.value().get("en"), text);
    EXPECT_EQ(made.value().translations.size(), 1u);
  }
}
