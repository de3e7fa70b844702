/*
 * Checks a token list over JSON text against the ordinary parser, which serves as the reference.
 * One test reads many texts and compares acceptance and the rebuilt value; the other moves through
 * a single object by position, from the root at 0 to members and elements. Both reuse one list for
 * several reads, and a position is only looked up after a read has succeeded.
 */
#include "resources/conversion/tree_tokens.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/reader.hpp"
#include "json/writer.hpp"

namespace json = brintel::json;
using brintel::resources::TreeTokens;

namespace {

// Wraps inner in depth arrays: nested(2, "1") gives [[1]]. It builds the texts around depth 127
// and 128, where the list and the reader must agree on what is too deep.
std::string nested(int depth, std::string_view inner) {
  return std::string(static_cast<std::size_t>(depth), '[') + std::string(inner) +
         std::string(static_cast<std::size_t>(depth), ']');
}

// Texts the reader takes or refuses: the token list must take exactly the
// same ones and give back exactly the parsed values.
const std::vector<std::string> kTexts = {
    "{}",
    "[]",
    "null",
    "true",
    "false",
    "0",
    "-0",
    "-0.0",
    "1.5e300",
    "1e400",
    "18446744073709551615",
    "18446744073709551616",
    "-9223372036854775808",
    "-9223372036854775809",
    "0.1",
    "01",
    "-",
    "1.",
    ".5",
    R"("plain")",
    R"("\u00e9\ud83d\ude00\"\\\n\u0000\/")",
    R"("\ud800")",
    R"("\x")",
    "\"\xff\"",
    R"({"b": 1, "a": [true, null, {"z": "", "y": {}}], "": -2})",
    R"({"a": 1, "b": 2, "a": 3})",
    R"({"a": {"x": 1}, "a": [2], "b": {"a": 0, "a": "last"}})",
    R"({"\u0061": 1, "a": 2, "\n": "\t"})",
    " \n\t{ \"a\" : [ 1 , 2 ] } \r\n",
    "{\"a\": 1,}",
    "[1,]",
    "{\"a\" 1}",
    "{a: 1}",
    "[1 2]",
    "{} x",
    "",
    "  ",
    "{\"a\": [1, 2}",
    nested(127, "1"),
    nested(128, "1"),
    nested(127, "{}"),
    "[" + nested(126, "{\"a\": 1}") + "]",
};

TEST(TreeTokens, TakesAndGivesWhatTheReaderDoes) {
  // Shared by all the texts, so anything left over from an earlier read, a refused one included,
  // would show in the next.
  TreeTokens tokens;
  for (const std::string& text : kTexts) {
    SCOPED_TRACE(text);
    const auto parsed = json::parse(text);
    ASSERT_EQ(tokens.read(text), parsed.has_value());
    // A refused text has no value to compare; the agreement to refuse it was checked just above.
    if (!parsed) continue;
    const json::Value value = tokens.value(0);
    EXPECT_EQ(json::to_string(value), json::to_string(*parsed));
    EXPECT_TRUE(value == *parsed);
  }
}

TEST(TreeTokens, ObjectsKeepTheTextsMembersAndFindTheLastOfEqualKeys) {
  TreeTokens tokens;
  // In a raw string the backslash stays, so the JSON escape reaches the list, which must give the
  // key as "ab".
  const std::string text = R"({"b": 1, "a\u0062": {"c": [1, 2]}, "b": "two", "d": null})";
  ASSERT_TRUE(tokens.read(text));
  ASSERT_TRUE(tokens.is_object(0));
  std::vector<std::string> keys;
  tokens.any_member(0, [&](std::string_view key, TreeTokens::Ref) {
    keys.emplace_back(key);
    // Returning false lets the visit go on, so all four written members are seen, the repeated "b"
    // included.
    return false;
  });
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "ab", "b", "d"}));
  EXPECT_EQ(json::to_string(tokens.value(tokens.find(0, "b"))), R"("two")");
  EXPECT_TRUE(tokens.is_null(tokens.find(0, "d")));
  // "c" exists only inside "ab": find looks at the object's own members and does not go deeper.
  EXPECT_EQ(tokens.find(0, "c"), TreeTokens::kNone);
  const TreeTokens::Ref ab = tokens.find(0, "ab");
  const TreeTokens::Ref list = tokens.find(ab, "c");
  ASSERT_TRUE(tokens.is_array(list));
  const TreeTokens::Ref second = tokens.next(TreeTokens::first(list));
  EXPECT_EQ(json::to_string(tokens.value(second)), "2");
  // The list is used again from scratch by the next read.
  ASSERT_TRUE(tokens.read("[\"x\\ty\"]"));
  EXPECT_EQ(json::to_string(tokens.value(0)), "[\"x\\ty\"]");
}

}  // namespace
