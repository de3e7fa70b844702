/*
 * Checks how json::Value copies, moves, assigns and compares. The copy and assignment tests each
 * parse a fresh sample, so they can change or empty it freely, while the equality test builds its
 * pairs directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace json = brintel::json;

namespace {

// A failed parse is reported here and yields null, so the caller still gets a value.
json::Value sample() {
  auto v = json::parse(R"({"a":[1,-2,2.5,"a string longer than fifteen bytes",null,true],"b":{"c":"short"}})");
  EXPECT_TRUE(v) << v.error();
  return v ? std::move(*v) : json::Value();
}

}  // namespace

TEST(JsonValue, CopiesAreDeepAndMovesKeepTheSourceUsable) {
  json::Value v = sample();
  json::Value copy = v;
  EXPECT_EQ(copy, v);
  (*copy.as_object())["b"] = json::Value("changed");
  EXPECT_NE(copy, v);
  EXPECT_EQ(*v.get("b")->get("c")->as_string(), "short");

  json::Value moved = std::move(v);
  // Compared with a new sample because `v` has just been moved from.
  EXPECT_EQ(json::to_string(moved), json::to_string(sample()));
  v = json::Value(7);  // a moved-from value can be assigned again
  EXPECT_EQ(*v.as_u64(), 7u);

  json::Value& self = moved;
  moved = self;
  EXPECT_EQ(moved, sample());
}

TEST(JsonValue, AssigningAPartToItsWhole) {
  json::Value v = sample();
  // The source lies inside the tree that `v` owns, so it must be taken out before the old content
  // is released.
  v = std::move((*v.as_object()->find("a")->as_array())[3]);
  EXPECT_EQ(*v.as_string(), "a string longer than fifteen bytes");
  json::Value w = sample();
  w = *w.get("b");
  EXPECT_EQ(json::to_string(w), R"({"c":"short"})");
}

TEST(JsonValue, EqualityComparesKindThenContent) {
  // Zeros of either sign are equal although they are written differently.
  const std::pair<json::Value, json::Value> equal[] = {
      {json::Value(), json::Value(nullptr)},
      {json::Value(true), json::Value(true)},
      {json::Value(3), json::Value(3u)},
      {json::Value(0.0), json::Value(-0.0)},
      {json::Value("x"), json::Value(std::string("x"))},
  };
  for (const auto& [a, b] : equal) EXPECT_EQ(a, b) << json::to_string(a);
  // Kind decides first: 1 is an integer and 1.0 a float, so they differ.
  const std::pair<json::Value, json::Value> different[] = {
      {json::Value(), json::Value(false)},
      {json::Value(1), json::Value(1.0)},
      {json::Value(-1), json::Value(1)},
      {json::Value(""), json::Value(json::Array{})},
      {json::Value(json::Array{}), json::Value(json::Object{})},
  };
  for (const auto& [a, b] : different) EXPECT_NE(a, b) << json::to_string(a) << " " << json::to_string(b);
}
