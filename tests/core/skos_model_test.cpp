/*
 * Checks how SKOS collections are read from JSON and written back, down to the exact text and
 * column of each error. Records are accepted both as objects and as positional arrays, and the
 * writer's output is compared as a whole string, so member order and explicit nulls are part of
 * what is fixed. The error tables pair a small input with its message, and their columns have to
 * be counted again when an input changes. The last tests cover the nesting limit and the enum
 * codec that the node type goes through.
 */
#include <gtest/gtest.h>

#include <string>

#include "skos/model.hpp"

namespace {

using namespace brintel::skos;

// Failing inputs are written on one line, so only the column varies. A refused number, text or
// null is consumed first and the column is that of its last character; a map or sequence is
// refused before its opening bracket, so the column is one less than the bracket's.
std::string at(std::size_t column) { return " at line 1 column " + std::to_string(column); }

// Only id, prefLabels, concepts and the two "__" members are given for the collection, so
// everything else checked here is a default, including the node type.
TEST(SkosJson, ConceptDefaultsAndCompactWriter) {
  auto c = collection_from_json(R"({"id":"s1","prefLabels":{"en":{"id":"v1","value":"Scheme"}},
    "concepts":{"c1":{"id":"c1","prefLabels":{"en":{"id":"v2","value":"Stone"}},"broader":["x"]}},
    "__allConcepts":{},"__values":{}})");
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->node_type, SkosNodeType::ConceptScheme);
  EXPECT_TRUE(c->alt_labels.empty() && c->scope_notes.empty());
  const SkosConcept& k = c->concepts.at("c1");
  EXPECT_FALSE(k.uri || k.source || k.sort_order || k.children);
  // Absent optionals come back as null; the unknown "broader" is gone.
  EXPECT_EQ(collection_to_json(*c),
            R"({"id":"s1","uri":null,"prefLabels":{"en":{"id":"v1","value":"Scheme"}},"altLabels":{},)"
            R"("scopeNotes":{},"nodeType":"ConceptScheme","concepts":{"c1":{"id":"c1","uri":null,)"
            R"("prefLabels":{"en":{"id":"v2","value":"Stone"}},"source":null,"sortOrder":null,"children":null}},)"
            R"("__allConcepts":{},"__values":{}})");
}

// The text is already in the writer's form, with its member order and each absent optional as
// null, which is why reading and writing must give it back byte for byte.
TEST(SkosJson, FullRecordsRoundTrip) {
  const std::string text =
      R"([{"id":"k","uri":"http://x/k","prefLabels":{},"altLabels":{"en":[{"id":"a1","value":"Alt"},{"id":"a2","value":"Alt2"}]},)"
      R"("scopeNotes":{"en":{"id":"n","value":"Note"}},"nodeType":"Collection","concepts":{"c1":{"id":"c1","uri":"http://x/c1",)"
      R"("prefLabels":{"en":{"id":"v","value":"Stone"}},"source":"S","sortOrder":-5,"children":[{"id":"c2","uri":null,)"
      R"("prefLabels":{},"source":null,"sortOrder":2,"children":null},{"id":"c0","uri":null,"prefLabels":{},"source":null,)"
      R"("sortOrder":1,"children":null}]}},"__allConcepts":{"x":{"id":"x","uri":null,"prefLabels":{},"source":null,)"
      R"("sortOrder":null,"children":null}},"__values":{"v":{"id":"v","value":"Stone"}}}])";
  auto cs = collections_from_json(text);
  ASSERT_TRUE(cs) << cs.error();
  ASSERT_EQ(cs->size(), 1u);
  const SkosCollection& c = cs->front();
  EXPECT_EQ(c.node_type, SkosNodeType::Collection);
  EXPECT_EQ(c.concepts.at("c1").sort_order, -5);
  // Sibling order is kept as stored.
  EXPECT_EQ(c.concepts.at("c1").children->at(0).id, "c2");
  EXPECT_EQ(collections_to_json(*cs), text);
}

// The length in an error is the index of the first element that may not be left out, not the
// number present. For ["s"], index 1 (uri) may be missing but index 2 (prefLabels) may not, so it
// says 2; ["s","u",{}] passes over indexes 3 to 5 and fails at 6. A concept's children must be
// present in this form, though an object may omit them.
TEST(SkosJson, ArrayForms) {
  struct Case {
    const char* json;
    std::string want;  // empty: reads
  } cases[] = {
      {R"(["s",null,{},{},{},"Collection",{},{},{}])", ""},
      {R"(["s",null,{},{"en":[["a","A"]]},{},{"Collection":null},{"c":["c",null,{},null,null,null]},{},{}])", ""},
      {R"(["s","u",{},{},{},"ConceptScheme",{"c":["c",{},"src",1,[["d",null,{},null,null,null]]]},{},{}])",
       "invalid type: map, expected a string" + at(44)},
      {R"(["s","u",{}])", "invalid length 6, expected struct SkosCollection with 9 elements" + at(12)},
      {R"(["s"])", "invalid length 2, expected struct SkosCollection with 9 elements" + at(5)},
      {R"(["s",null,{},{},{},"Collection",{"c":["c"]},{},{}])",
       "invalid length 2, expected struct SkosConcept with 6 elements" + at(42)},
      {R"(["s",null,{},{},{},"Collection",{"c":["c",null,{},null,null]},{},{}])",
       "invalid length 5, expected struct SkosConcept with 6 elements" + at(60)},
      {R"(["s",null,{"en":["v"]},{},{},"Collection",{},{},{}])",
       "invalid length 1, expected struct SkosValue with 2 elements" + at(21)},
      {R"(["s",null,{},{},{},"Collection",{},{},{},1])", "trailing characters" + at(42)},
      {R"("s")", R"(invalid type: string "s", expected struct SkosCollection)" + at(3)},
      {R"(["s",null,{"en":5},{},{},"Collection",{},{},{}])",
       "invalid type: integer `5`, expected struct SkosValue" + at(17)},
  };
  for (const auto& c : cases) {
    auto got = collection_from_json(c.json);
    if (c.want.empty()) {
      EXPECT_TRUE(got) << c.json << ": " << got.error();
    } else {
      // Fatal, because the error text read next exists only when the read failed.
      ASSERT_FALSE(got) << c.json;
      EXPECT_EQ(got.error(), c.want) << c.json;
    }
  }
}

TEST(SkosJson, ObjectFormErrors) {
  const std::string head = R"({"id":"s","prefLabels":{},"nodeType":)";
  const std::string tail = R"(,"concepts":{},"__allConcepts":{},"__values":{}})";
  const std::string variants = "expected `ConceptScheme` or `Collection`";
  struct Case {
    const char* node_type;
    std::string want;        // empty: reads
    // Zero is the last character before the node type, as for "[]", which is refused before its
    // bracket is consumed. In {"Collection":1} the 1 is the 15th character, so the column is 15.
    std::size_t column = 0;  // counted from the start of the node type
  } cases[] = {
      {R"("Collection")", ""},
      {R"({"Collection":null})", ""},
      {R"( { "ConceptScheme" : null } )", ""},
      {R"("conceptScheme")", "unknown variant `conceptScheme`, " + variants, 15},
      {R"("")", "unknown variant ``, " + variants, 2},
      {"5", "invalid type: integer `5`, expected variant identifier", 1},
      {"null", "invalid type: null, expected variant identifier", 4},
      {"[]", "invalid type: sequence, expected variant identifier", 0},
      {R"({"Other":null})", "unknown variant `Other`, " + variants, 8},
      {R"({"Collection":1})", "invalid type: integer `1`, expected unit", 15},
      {R"({"Collection":null,"x":1})", "expected value", 19},
      {"{}", "expected value", 2},
      {R"({ 5:null})", "key must be a string", 3},
  };
  for (const auto& c : cases) {
    auto got = collection_from_json(head + c.node_type + tail);
    if (c.want.empty()) {
      EXPECT_TRUE(got) << c.node_type << ": " << got.error();
    } else {
      ASSERT_FALSE(got) << c.node_type;
      EXPECT_EQ(got.error(), c.want + at(head.size() + c.column)) << c.node_type;
    }
  }

  // A missing field is reported at the closing brace of the object that lacks it, and a duplicate
  // right after the second key. 2147483648 is one more than an i32 holds, and its column is that
  // of its last digit.
  struct Other {
    std::string json;
    std::string want;
  } others[] = {
      {R"({"id":"s","prefLabels":{},"concepts":{},"__allConcepts":{}})", "missing field `__values`" + at(59)},
      {R"({"prefLabels":{},"concepts":{},"__allConcepts":{}})", "missing field `id`" + at(50)},
      {R"({"id":"s","id":"t"})", "duplicate field `id`" + at(14)},
      {R"({"id":"s","prefLabels":{},"concepts":{"c":{"id":"c","prefLabels":{},"sortOrder":2147483648}},"__allConcepts":{},"__values":{}})",
       "invalid value: integer `2147483648`, expected i32" + at(90)},
      {R"({"id":"s","prefLabels":{},"concepts":{"c":{"id":"c"}},"__allConcepts":{},"__values":{}})",
       "missing field `prefLabels`" + at(52)},
  };
  for (const auto& o : others) {
    auto got = collection_from_json(o.json);
    ASSERT_FALSE(got) << o.json;
    EXPECT_EQ(got.error(), o.want) << o.json;
  }
}

// Counting the collection, its concepts map, the leaf and the leaf's prefLabels, 61 levels nest 2
// + 122 + 2 = 126 deep and still read, while 100 levels reach 204 and must fail with an error.
TEST(SkosJson, DeepConceptTreesHitTheNestingLimit) {
  // Each tree level adds two JSON levels: the concept object and its children array.
  auto tree = [](int levels) {
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
      open += R"({"id":"c","prefLabels":{},"children":[)";
      close = "]}" + close;
    }
    return R"({"id":"s","prefLabels":{},"concepts":{"c":)" + open + R"({"id":"leaf","prefLabels":{}})" + close +
           R"(},"__allConcepts":{},"__values":{}})";
  };
  auto ok = collection_from_json(tree(61));
  EXPECT_TRUE(ok) << ok.error();
  auto deep = collection_from_json(tree(100));
  ASSERT_FALSE(deep);
  EXPECT_TRUE(deep.error().starts_with("recursion limit exceeded at line 1 column ")) << deep.error();
}

}  // namespace

namespace {

// The second argument says how many names to use. The wording changes with it: two are joined by
// "or", while three become a list after "one of".
TEST(UnitEnumCodec, ExpectedVariantsText) {
  const std::string_view names[] = {"A", "B", "C"};
  EXPECT_EQ(brintel::json::expected_variants(names, 0), "there are no variants");
  EXPECT_EQ(brintel::json::expected_variants(names, 1), "`A`");
  EXPECT_EQ(brintel::json::expected_variants(names, 2), "`A` or `B`");
  EXPECT_EQ(brintel::json::expected_variants(names, 3), "one of `A`, `B`, `C`");
}

// Reading from a value already in memory gives the same messages as reading text, but without a
// position. Both the plain text and the {"name": null} form are accepted, while writing gives the
// plain text.
TEST(UnitEnumCodec, ReadsFromValues) {
  using brintel::json::Value;
  using C = brintel::json::Codec<SkosNodeType>;
  EXPECT_EQ(brintel::json::from_value<SkosNodeType>(Value("Collection")), SkosNodeType::Collection);
  brintel::json::Object o;
  o.insert_or_assign("ConceptScheme", Value());
  EXPECT_EQ(brintel::json::from_value<SkosNodeType>(Value(o)), SkosNodeType::ConceptScheme);
  EXPECT_EQ(brintel::json::from_value<SkosNodeType>(Value("x")).error(),
            "unknown variant `x`, expected `ConceptScheme` or `Collection`");
  EXPECT_EQ(brintel::json::from_value<SkosNodeType>(Value(true)).error(),
            "invalid type: boolean `true`, expected variant identifier");
  EXPECT_EQ(brintel::json::to_string(C::to_value(SkosNodeType::Collection)), R"("Collection")");
}

}  // namespace
