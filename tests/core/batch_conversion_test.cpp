// Batch conversions on the fixture graph: each element's outcome is the
// single conversion's with its position, failures never stop the others, the
// strict and lenient results, the duplicate-slug rule, per-tree id keys and
// scopes, and the tiled-resource readings of graph and resource ids.
#include "resources/conversion/batch_conversion.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "json/flat_objects.hpp"
#include "json/writer.hpp"
#include "registry/registry.hpp"
#include "resource_fixture.hpp"
#include "resources/conversion/tiles_to_tree.hpp"
#include "resources/conversion/tree_to_tiles.hpp"
#include "text/identifiers.hpp"
#include "text/uuid.hpp"
#include "util/worker_pool.hpp"

namespace json = brintel::json;
namespace res = brintel::resources;
using brintel::resources::PreparedGraph;
using brintel::resources::StaticResource;
using fixture::parse;

namespace {

// The fixture graph, registered (the tiled-resource batch looks graphs up).
const std::shared_ptr<const PreparedGraph>& prepared() {
  static const std::shared_ptr<const PreparedGraph> p = [] {
    EXPECT_TRUE(brintel::registry::register_graph_owned(fixture::graph()));
    return brintel::resources::prepared_graph_for(brintel::registry::get_graph(fixture::kGraphId));
  }();
  return p;
}

res::TreeBatch batch(bool strict = true) {
  res::TreeBatch b;
  b.graph = prepared().get();
  b.graph_id = fixture::kGraphId;
  b.options.strict = strict;
  return b;
}

std::string tree(const std::string& name) { return R"({"name":{"name_text":{"en":")" + name + R"("}}})"; }

json::Array trees(const std::vector<std::string>& texts) {
  json::Array out;
  for (const auto& t : texts) out.push_back(parse(t));
  return out;
}

// A resource value with its random tile ids named by their order.
std::string canonical(const json::Value& resource) {
  std::string text = json::to_string(resource);
  int n = 0;
  if (const json::Value* tiles = resource.get("tiles"); tiles && tiles->as_array())
    for (const json::Value& t : *tiles->as_array())
      if (const json::Value* id = t.get("tileid"); id && id->as_string()) {
        const std::string old = *id->as_string();
        const std::string name = "T" + std::to_string(n++);
        for (std::size_t at; (at = text.find(old)) != std::string::npos;) text.replace(at, old.size(), name);
      }
  return text;
}

// What the single conversion makes of a tree (graph id filled in as the batch
// does), as a value, or its message.
res::Outcome single(json::Value tree, const res::TreeToTilesOptions& options) {
  if (json::Object* o = tree.as_object(); o && !o->contains("graph_id"))
    o->insert_or_assign("graph_id", json::Value(fixture::kGraphId));
  auto wrapper = res::tree_to_tiles_with_options(tree, *prepared(), options);
  if (!wrapper) return std::unexpected(wrapper.error());
  return json::to_value(wrapper->business_data.resources.front());
}

std::string deep_tree(int levels) {
  std::string t = R"({"name":{"name_text":{"en":"Deep"},"x":)";
  for (int i = 0; i < levels; ++i) t += R"({"a":)";
  t += "1";
  for (int i = 0; i < levels; ++i) t += "}";
  return t + "}}";
}

TEST(BatchTrees, EachOutcomeIsTheSingleConversionsAtItsPosition) {
  const std::string huge(1 << 20, 'h');
  const std::vector<std::string> texts = {
      tree("Ann"),
      "5",                                               // not an object
      R"({"name":{"name_text":{"en":"Bo"}},"nope":1})",  // unknown alias
      R"([)" + tree("Cy") + "," + tree("Di") + "]",      // an array: the first resource only
      "[]",
      deep_tree(100),
      tree(huge),
      R"({"graph_id":"kept","name":{"name_text":{"en":"Ed"}}})",
  };
  for (bool strict : {true, false}) {
    auto b = batch(strict);
    auto outcomes = res::convert_trees(trees(texts), b);
    ASSERT_EQ(outcomes.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      json::Value element = parse(texts[i]);
      if (i == 3) element = element.as_array()->front();
      res::Outcome expected =
          i == 4 ? std::unexpected(std::string("No resources returned")) : single(element, b.options);
      if (expected) {
        ASSERT_TRUE(outcomes[i]) << i << ": " << outcomes[i].error();
        EXPECT_EQ(canonical(*outcomes[i]), canonical(*expected)) << i;
      } else {
        ASSERT_FALSE(outcomes[i]) << i;
        EXPECT_EQ(outcomes[i].error(), "Tree " + std::to_string(i) + ": " + expected.error()) << i;
      }
    }
    EXPECT_FALSE(outcomes[1]);
    EXPECT_EQ(*outcomes[7]->get("resourceinstance")->get("graph_id"), json::Value("kept"));
  }
}

TEST(BatchTrees, StrictAndLenientResults) {
  struct Case {
    std::vector<std::string> trees;
    bool strict;
    std::string expected;  // the raised message, or the result with "RES" per resource
  };
  const std::string bad = "7";
  const std::string bad_message = "Input must be array of tree objects or single tree object";
  const Case cases[] = {
      {{}, true, R"({"business_data":{"resources":[]},"error_count":0,"errors":[]})"},
      {{tree("a"), bad, tree("b")},
       false,
       R"({"business_data":{"resources":[RES,RES]},"error_count":1,"errors":["Tree 1: )" + bad_message + R"("]})"},
      // The first message in input order is raised, whatever fails later.
      {{tree("a"), R"({"nope":1})", bad},
       true,
       "Strict mode error: Tree 1: Unknown field 'nope' not found in graph aliases"},
      // Equal slugs: positions among the successful resources; each repeat
      // names the latest earlier one.
      {{bad, tree("s"), tree("s"), tree("t"), tree("s")},
       false,
       R"({"business_data":{"resources":[RES,RES,RES,RES]},"error_count":3,"errors":["Tree 0: )" + bad_message +
           R"(","Duplicate slug 's' on trees 0 and 1","Duplicate slug 's' on trees 1 and 3"]})"},
      {{tree("s"), tree("s")}, true, "Duplicate slug 's' on trees 0 and 1"},
  };
  for (const Case& c : cases) {
    auto b = batch(c.strict);
    auto result = res::trees_result(res::convert_trees(trees(c.trees), b), c.strict, true);
    if (!result) {
      EXPECT_EQ(result.error(), c.expected);
      continue;
    }
    // Resources are checked by the other tests; here they stand as RES.
    json::Value shape = *result;
    for (json::Value& r : *(*shape.as_object())["business_data"].as_object()->find("resources")->as_array()) r = "RES";
    std::string text = json::to_string(shape);
    for (std::size_t at; (at = text.find("\"RES\"")) != std::string::npos;) text.replace(at, 5, "RES");
    EXPECT_EQ(text, c.expected);
  }
}

TEST(BatchTrees, IdKeysScopesAndTheFinishingStep) {
  const std::vector<std::string> keys = {"k0", "k1", "k2"};
  const json::Value scopes = parse(R"({"s":[1]})");
  std::atomic<int> finished{0};
  auto b = batch(false);
  b.id_keys = &keys;
  b.scopes = &scopes;
  b.finish = [&](StaticResource& r, std::size_t i) -> std::optional<std::string> {
    finished.fetch_add(1);
    if (i == 1) return "Tree 1, Node x: refused";
    r.resourceinstance.legacyid = "finished " + std::to_string(i);
    return std::nullopt;
  };
  // Equal slugs do not matter once ids come from the keys.
  auto outcomes = res::convert_trees(trees({tree("S"), tree("S"), tree("S")}), b);
  EXPECT_EQ(finished.load(), 3);
  EXPECT_EQ(outcomes[1], res::Outcome(std::unexpected(std::string("Tree 1, Node x: refused"))));
  for (std::size_t i : {0u, 2u}) {
    ASSERT_TRUE(outcomes[i]);
    const json::Value& instance = *outcomes[i]->get("resourceinstance");
    EXPECT_EQ(*instance.get("resourceinstanceid"),
              json::Value(brintel::text::generate_uuid_v5("resource", fixture::kGraphId, keys[i])));
    EXPECT_EQ(*instance.get("legacyid"), json::Value("finished " + std::to_string(i)));
    EXPECT_EQ(*outcomes[i]->get("__scopes"), scopes);
  }
  auto result = res::trees_result(std::move(outcomes), false, false);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result->get("errors"), parse(R"(["Tree 1, Node x: refused"])"));
}

// A tree's text converted on its own, as an element of a batch array holds
// it or as a whole document (an iterator's tree): what the parsed value
// gives through the reference walk (its resource or message), or Unreadable
// when the reader refuses it where it stands (one level deep in an array, or
// at the top). Object texts are walked from their tokens; the parsed route
// here is the one the others still take.
TEST(BatchTreeTexts, EachTreeTextGivesWhatItsParsedValueGives) {
  auto nested = [](int levels) {
    return R"({"name":{"name_text":{"en":"N"}},"x":)" + std::string(levels, '[') + std::string(levels, ']') + "}";
  };
  const std::vector<std::string> texts = {
      tree("Ann"),
      R"({"graph_id":"kept","name":{"name_text":{"en":"Bo"}}})",
      R"({"graph_id":5,"name":{"name_text":{"en":"Cy"}}})",
      R"({"name":{"name_text":{"en":"Di"}},"graph_id":null})",
      R"({"resourceinstanceid":"own","name":{"name_text":{"en":"Ed"}}})",
      R"({"resourceinstanceid":7,"name":{"name_text":{"en":"Fy"}}})",
      R"({"resourceinstanceid":"a","name":1,"name":{"name_text":{"en":"Gu"}},"resourceinstanceid":"b"})",
      R"({"\u006eame":{"name_text":{"en":"H\u00e9 \"q\""}}})",
      R"({"nope":1,"name":{"name_text":{"en":"Io"}}})",
      R"({"name":{"name_text":{"en":"Jo"}},"part":[{"part_label":{"en":"p"}},{"part_label":{"en":"q"}}]})",
      R"({"name":{"name_text":{"en":"Ky"}},"part":{"part_label":{"en":1}}})",
      "[" + tree("Li") + "," + tree("Mo") + "]",
      "[]",
      "{}",
      "5",
      "\"t\"",
      "null",
      // Within the nesting limit, at it and past it, one level down and at the top.
      nested(124),
      nested(125),
      nested(126),
      nested(127),
      R"({"name":)",
      R"({"a":"\x"})",
      R"({"a":1,})",
  };
  const json::Value scopes = parse(R"({"s":[1]})");
  for (bool strict : {true, false}) {
    for (int variant = 0; variant < 4; ++variant) {
      // Plain; ids from keys and scopes; a finish hook (the converted form
      // is then made a StaticResource for it); camel-case keys (the element
      // parsed, then walked into the converted form).
      const std::vector<std::string> keys(texts.size(), "key");
      auto b = batch(strict);
      if (variant == 1) {
        b.id_keys = &keys;
        b.scopes = &scopes;
      }
      if (variant == 2)
        b.finish = [](StaticResource& r, std::size_t i) -> std::optional<std::string> {
          if (i % 2) return "Tree " + std::to_string(i) + ": refused";
          r.resourceinstance.legacyid = "finished";
          return std::nullopt;
        };
      b.options.from_camel = variant == 3;
      res::TreeBatch reference = b;
      reference.options.reference_walk = true;
      for (const res::TreeTextPlace place : {res::TreeTextPlace::ArrayElement, res::TreeTextPlace::Whole}) {
        const bool whole = place == res::TreeTextPlace::Whole;
        for (std::size_t i = 0; i < texts.size(); ++i) {
          SCOPED_TRACE(std::string(whole ? "whole: " : "element: ") + texts[i]);
          res::TreeElement got = res::convert_tree_text(texts[i], i, b, place);
          if (got.form) got.resource = got.form->take_static_resource();
          // The parse reports the keys it kept one of, which strict refuses.
          json::RepeatedKey repeats;
          json::Result<json::Value> parsed =
              whole ? json::parse(texts[i], &repeats) : json::parse_array_element(texts[i], &repeats);
          if (!parsed) {
            EXPECT_EQ(got.kind, res::TreeElement::Kind::Unreadable);
            continue;
          }
          const res::Outcome expected = res::convert_tree(std::move(*parsed), i, reference, &repeats);
          if (expected) {
            ASSERT_EQ(got.kind, res::TreeElement::Kind::Converted) << got.message;
            EXPECT_EQ(canonical(json::to_value(got.resource)), canonical(*expected));
          } else {
            ASSERT_EQ(got.kind, res::TreeElement::Kind::Failed);
            EXPECT_EQ(got.message, expected.error());
          }
        }
      }
    }
  }
  // Many at once on the pool's threads, each reading into its own token list.
  auto b = batch(false);
  const std::vector<res::TreeElement> many = brintel::util::worker_pool().parallel_map(
      texts.size() * 8, [&](std::size_t k) { return res::convert_tree_text(texts[k % texts.size()], k, b); });
  for (std::size_t k = 0; k < many.size(); ++k) {
    const res::TreeElement alone = res::convert_tree_text(texts[k % texts.size()], k, b);
    ASSERT_EQ(many[k].kind, alone.kind) << k;
    EXPECT_EQ(many[k].message, alone.message) << k;
    if (many[k].form) {
      EXPECT_EQ(many[k].form->tiles.size(), alone.form->tiles.size()) << k;
    }
  }
}

TEST(BatchTrees, RandomIdsDifferPerTree) {
  auto b = batch(true);
  b.options.random_ids = true;
  auto outcomes = res::convert_trees(trees({tree("S"), tree("S")}), b);
  ASSERT_TRUE(outcomes[0] && outcomes[1]);
  EXPECT_NE(*outcomes[0]->get("resourceinstance")->get("resourceinstanceid"),
            *outcomes[1]->get("resourceinstance")->get("resourceinstanceid"));
  EXPECT_TRUE(res::trees_result(std::move(outcomes), true, false));
}

TEST(BatchResources, OutcomesAndMessages) {
  prepared();
  const std::string g = fixture::kGraphId;
  const std::string tiles = R"([{"tileid":"t","nodegroup_id":"ng-name","resourceinstance_id":"r","sortorder":0,
                                "data":{"n-name-text":{"en":"Ann"}}}])";
  struct Case {
    std::string resource;
    std::string expected;  // the tree, or the message
  };
  const Case cases[] = {
      {fixture::kResource, fixture::kTree},
      {R"({"graph_id":")" + g + R"(","resourceinstanceid":"r","tiles":)" + tiles + "}",
       R"({"_name":"Ann","_slug":"ann","graph_id":")" + g +
           R"(","name":{"name_text":{"en":"Ann"}},"resourceinstanceid":"r"})"},
      // The ids set on the tree are the ones the input names.
      {R"({"resourceinstance":{"graph_id":")" + g + R"(","resourceinstanceid":"given"},"tiles":[]})",
       R"({"graph_id":")" + g + R"(","resourceinstanceid":"given"})"},
      {R"({"graph_id":")" + g + R"(","resourceinstanceid":"r","tiles":null})",
       R"({"graph_id":")" + g + R"(","resourceinstanceid":"r"})"},
      {R"({"resourceinstance":{"graph_id":null},"graph_id":")" + g + R"("})", "Resource 4: Missing graph_id"},
      {R"({"tiles":[]})", "Resource 5: Missing graph_id"},
      {"[1]", "Resource 6: Missing graph_id"},
      {R"({"graph_id":"nowhere"})", "Resource 7: Graph 'nowhere' not registered"},
      {R"({"graph_id":")" + g + R"(","tiles":[{"tileid":5}]})", "Resource 8: Failed to parse tiles: "},
      {R"({"resourceinstance":{"graph_id":")" + g + R"(","resourceinstanceid":"x"}})",
       "Resource 9: Resource has no tiles"},
  };
  json::Array input;
  for (const Case& c : cases) input.push_back(parse(c.resource));
  auto outcomes = res::convert_resources(std::move(input));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    if (cases[i].expected.starts_with("Resource ")) {
      ASSERT_FALSE(outcomes[i]) << i;
      EXPECT_TRUE(outcomes[i].error().starts_with(cases[i].expected)) << outcomes[i].error();
    } else {
      ASSERT_TRUE(outcomes[i]) << i << ": " << outcomes[i].error();
      EXPECT_EQ(json::to_string(*outcomes[i]), json::to_string(parse(cases[i].expected))) << i;
    }
  }
}

TEST(BatchResources, WithoutIdsTheTreeGetsARandomOne) {
  prepared();
  json::Array input;
  input.push_back(parse(R"({"graph_id":")" + fixture::kGraphId + R"(","tiles":[]})"));
  input.push_back(input.front());
  auto outcomes = res::convert_resources(std::move(input));
  ASSERT_TRUE(outcomes[0] && outcomes[1]);
  const std::string* a = outcomes[0]->get("resourceinstanceid")->as_string();
  const std::string* b = outcomes[1]->get("resourceinstanceid")->as_string();
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(brintel::text::is_uuid(*a));
  EXPECT_NE(*a, *b);
}

TEST(BatchResources, StrictAndLenientResults) {
  prepared();
  const std::string ok = R"({"graph_id":")" + fixture::kGraphId + R"(","resourceinstanceid":"r","tiles":[]})";
  const std::string tree = R"({"graph_id":")" + fixture::kGraphId + R"(","resourceinstanceid":"r"})";
  struct Case {
    std::vector<std::string> resources;
    bool strict;
    std::string expected;
  };
  const Case cases[] = {
      {{}, true, R"({"count":0,"results":[],"success":true})"},
      {{ok, ok}, false, R"({"count":2,"results":[)" + tree + "," + tree + R"(],"success":true})"},
      {{ok, "{}", ok, "2"},
       false,
       R"({"count":2,"error_count":2,"errors":["Resource 1: Missing graph_id","Resource 3: Missing graph_id"],)"
       R"("results":[)" +
           tree + "," + tree + R"(],"success":false})"},
      {{ok, "{}", "2"}, true, "Strict mode error: Resource 1: Missing graph_id"},
  };
  for (const Case& c : cases) {
    json::Array input;
    for (const auto& r : c.resources) input.push_back(parse(r));
    auto result = res::resources_result(res::convert_resources(std::move(input)), c.strict);
    EXPECT_EQ(result ? json::to_string(*result) : result.error(), c.expected);
  }
}

}  // namespace

TEST(BatchResourceTexts, ElementScanFindsTheElementsOrRefusesTheShape) {
  struct Case {
    std::string text;
    std::optional<std::vector<std::string>> elements;
  };
  using V = std::vector<std::string>;
  const Case cases[] = {
      {"[]", V{}},
      {" \n[ \t]\r ", V{}},
      {R"([1,"a,]b",{"x":[1,{"y":"}"}]},[[]],null, true ,-2.5e3])",
       V{"1", R"("a,]b")", R"({"x":[1,{"y":"}"}]})", "[[]]", "null", "true", "-2.5e3"}},
      {R"(["\"],[" , "\\"])", V{R"("\"],[")", R"("\\")"}},
      {"", std::nullopt},
      {"{}", std::nullopt},
      {"[", std::nullopt},
      {"[1,]", std::nullopt},
      {"[,1]", std::nullopt},
      {"[1 2]", std::nullopt},
      {"[1]x", std::nullopt},
      {"[{]", std::nullopt},
      {R"(["open])", std::nullopt},
      {"[1}", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = res::array_elements(c.text);
    ASSERT_EQ(got.has_value(), c.elements.has_value()) << c.text;
    if (!got) continue;
    EXPECT_EQ(V(got->begin(), got->end()), *c.elements) << c.text;
  }
}

// Long elements are scanned in blocks: escapes, quotes and brackets that sit
// on either side of a block's edge, or make the last bracket of a block
// close the element, find the same elements; an element that never closes
// (its close quoted or escaped away) refuses the text.
TEST(BatchResourceTexts, ElementScanAcrossBlockEdges) {
  using V = std::vector<std::string>;
  // Each made of a run of `n` filler bytes in the element's first string.
  auto elements = [](std::size_t n) {
    const std::string run(n, 'x');
    return V{
        R"({"k":")" + run + R"("})",
        R"({"k":")" + run + R"(\"]}\\","m":[1,{"n":"}"}]})",
        R"([")" + run + R"(\\\\\\",[[[{}]]],"\"\\"])",
        R"({"a":{"b":{"c":")" + run + R"("}},"d":[")" + run + R"("]})",
        R"({"k":")" + run + R"(\\"})",
        R"({"k":")" + run + R"(\u005d"})",
        // An escaped quote at a block's end, the next block free of backslashes.
        R"({"k":")" + run + R"(\"]}[","t":")" + std::string(70, 'y') + R"(","u":[1]})",
    };
  };
  for (std::size_t n = 0; n < 140; ++n) {
    const V want = elements(n);
    std::string text = "[";
    for (const std::string& e : want) text += (text.size() > 1 ? ", " : "") + e;
    text += "]";
    auto got = res::array_elements(text);
    ASSERT_TRUE(got) << n;
    EXPECT_EQ(V(got->begin(), got->end()), want) << n;
    ASSERT_TRUE(json::parse(text)) << n;
    for (const std::string& open :
         {R"([{"k":")" + std::string(n, 'x') + R"(\"}])", R"([{"k":[")" + std::string(n, 'x') + R"(]"}])",
          "[" + std::string(n + 1, '[') + std::string(n, ']') + "]"})
      EXPECT_FALSE(res::array_elements(open)) << open;
  }
}

TEST(BatchResourceTexts, EachElementGivesWhatItsValueGives) {
  prepared();
  const std::string g = fixture::kGraphId;
  const std::string texts[] = {
      fixture::kResource,
      R"({"resourceinstance":{"graph_id":")" + g +
          R"(","resourceinstanceid":"given","name":"n","descriptors":{}},"tiles":[]})",
      R"({"graph_id":")" + g + R"(","resourceinstanceid":"r","tiles":null})",
      R"({"resourceinstance":{"graph_id":"nowhere","resourceinstanceid":"x","name":"n","descriptors":{}},"tiles":[]})",
      R"({"resourceinstance":{"graph_id":")" + g + R"(","resourceinstanceid":"x","name":"n","descriptors":{}}})",
      R"({"tiles":[]})",
      "[1]",
      "7",
  };
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    res::ResourceElement e = res::convert_resource_text(texts[i], i);
    res::Outcome want = res::convert_resource(parse(texts[i]), i);
    ASSERT_NE(e.kind, res::ResourceElement::Kind::Unreadable) << i;
    if (!want) {
      EXPECT_EQ(e.kind, res::ResourceElement::Kind::Failed) << i;
      EXPECT_EQ(e.message, want.error()) << i;
    } else if (e.kind == res::ResourceElement::Kind::Rooted) {
      // A graph with a tree plan gives the tile table, any other the cache.
      ASSERT_EQ(e.table.has_value(), e.graph->tree_plan() != nullptr) << i;
      ASSERT_NE(e.table.has_value(), e.rooted.has_value()) << i;
      if (e.rooted) {
        json::Value tree = res::to_json_generic(e.rooted->root, res::VisitorContext::new_(e.rooted->cache, *e.graph));
        EXPECT_TRUE(tree.is_object()) << i;
      } else {
        // A bare resource's null tiles stand for none.
        const json::Value value = parse(texts[i]);
        const json::Array* listed = value.get("tiles")->as_array();
        EXPECT_EQ(e.table->tiles.size(), listed ? listed->size() : 0) << i;
      }
      EXPECT_EQ(e.meta.resourceinstanceid, *(*want).get("resourceinstanceid")->as_string()) << i;
    } else {
      ASSERT_EQ(e.kind, res::ResourceElement::Kind::Converted) << i;
      EXPECT_EQ(json::to_string(e.tree), json::to_string(*want)) << i;
    }
  }
  // Texts that are no JSON, or nest too deep for the array they sit in.
  for (std::string bad : {std::string(R"({"a": tru})"), std::string(127, '[') + std::string(127, ']')})
    EXPECT_EQ(res::convert_resource_text(bad, 0).kind, res::ResourceElement::Kind::Unreadable) << bad;
}

// The element texts of an array document, each read on its own, against the
// whole document read at once: the same values, or refusals wherever the
// whole read refuses (the scan may take more, the element read never does).
TEST(BatchResourceTexts, ElementTextsReadAsTheWholeArray) {
  struct Case {
    std::string text;
    std::vector<std::string> elements;  // expected texts; empty with `taken` false: refused
    bool taken;
  };
  const std::vector<Case> cases = {
      {"[]", {}, true},
      {" [ 1 , \"a,]\" ,{\"k\": [2, {}]},null ]\n", {"1", "\"a,]\"", "{\"k\": [2, {}]}", "null"}, true},
      {"[\"\\\"]\", -0.5e3]", {"\"\\\"]\"", "-0.5e3"}, true},
      {"{}", {}, false},
      {"[1,]", {}, false},
      {"[1] 2", {}, false},
      {"[1, {]", {}, false},
      {"[\"abc]", {}, false},
      {"", {}, false},
  };
  for (const Case& c : cases) {
    auto texts = res::array_elements(c.text);
    ASSERT_EQ(texts.has_value(), c.taken) << c.text;
    EXPECT_FALSE(c.taken && !json::parse(c.text)) << c.text;
    if (!texts) continue;
    ASSERT_EQ(texts->size(), c.elements.size()) << c.text;
    auto whole = json::parse(c.text);
    ASSERT_TRUE(whole) << c.text;
    for (std::size_t i = 0; i < texts->size(); ++i) {
      EXPECT_EQ((*texts)[i], c.elements[i]) << c.text;
      auto one = json::parse_array_element((*texts)[i]);
      ASSERT_TRUE(one) << (*texts)[i];
      EXPECT_EQ(json::to_string(*one), json::to_string((*whole->as_array())[i])) << c.text;
    }
  }
  // Nesting: an element counts the array around it, as in the whole text.
  const int limit = json::Reader::kDepthLimit;
  for (int inner : {limit - 2, limit - 1, limit}) {
    const std::string text = "[1," + std::string(static_cast<std::size_t>(inner), '[') +
                             std::string(static_cast<std::size_t>(inner), ']') + "]";
    auto texts = res::array_elements(text);
    ASSERT_TRUE(texts) << inner;  // skipping does not count nesting
    const bool whole = json::parse(text).has_value();
    EXPECT_EQ(json::parse_array_element((*texts)[1]).has_value(), whole) << inner;
    EXPECT_EQ(whole, inner < limit - 1) << inner;
  }
}

namespace {

// A tree program read back as the JSON value it stands for.
json::Value program_value(const res::TreeProgram& p, std::uint32_t i) {
  const res::TreeProgram::Node& n = p.nodes[i];
  using Kind = res::TreeProgram::Node::Kind;
  switch (n.kind) {
    case Kind::Value:
      return *n.value;
    case Kind::Text:
      return json::Value(p.texts[n.first]);
    case Kind::Json:
      return json::parse(p.json[n.first]).value();
    case Kind::Array: {
      json::Array a;
      for (std::uint32_t k = 0; k < n.count; ++k) a.push_back(program_value(p, p.children[n.first + k]));
      return json::Value(std::move(a));
    }
    case Kind::Object: {
      json::Object o;
      for (std::uint32_t k = 0; k < n.count; ++k) {
        const std::uint32_t child = p.children[n.first + k];
        const std::uint32_t key = p.nodes[child].key;
        const std::string name = key >= res::TreeProgram::kGiven ? std::string(p.given[key - res::TreeProgram::kGiven])
                                 : key >= res::TreeProgram::kFixed
                                     ? std::string(res::TreeProgram::kFixedKeys[key - res::TreeProgram::kFixed])
                                     : std::string(prepared()->alias_node(key).node->alias->view());
        o.insert_or_assign(name, program_value(p, child));
      }
      return json::Value(std::move(o));
    }
  }
  return json::Value();
}

// The value at the place of a run, read back as JSON: a flattened tree's
// (its KeyFixed keys the tree program's), or a resource's (`fixed` the
// resource run's keys; `held` the text of the HeldList being read).
json::Value flat_value(json::FlatReader& r, std::span<const std::string_view> fixed = res::TreeProgram::kFixedKeys,
                       const std::string* held = nullptr) {
  using Op = json::FlatOp;
  const auto members = [&](std::uint32_t n) {
    json::Object o;
    for (std::uint32_t k = 0; k < n; ++k) {
      std::string key;
      switch (r.op()) {
        case Op::KeyAlias:
          key = std::string(prepared()->alias_node(r.u32()).node->alias->view());
          break;
        case Op::KeyFixed:
          key = std::string(fixed[r.byte()]);
          break;
        case Op::KeyNodeAt:
          key = std::string(prepared()->alias_node(r.u32()).node->nodeid.view());
          break;
        case Op::KeyShared:
        case Op::KeyStr:
        case Op::KeyNodeId:
          key = std::string(r.text());
          break;
        default:
          ADD_FAILURE() << "not a key op";
          return json::Value();
      }
      // Members come in ascending key order, each key once.
      EXPECT_TRUE(o.empty() || (o.end() - 1)->key < key) << key;
      o.insert_or_assign(key, flat_value(r, fixed, held));
    }
    return json::Value(std::move(o));
  };
  const auto items = [&](std::uint32_t n, const std::string* items_held) {
    json::Array a;
    for (std::uint32_t k = 0; k < n; ++k) a.push_back(flat_value(r, fixed, items_held));
    return json::Value(std::move(a));
  };
  switch (r.op()) {
    case Op::Null:
      return json::Value();
    case Op::True:
      return json::Value(true);
    case Op::False:
      return json::Value(false);
    case Op::I64:
      return json::Value(r.eight<std::int64_t>());
    case Op::U64:
      return json::Value(r.eight<std::uint64_t>());
    case Op::F64:
      return json::Value(r.eight<double>());
    case Op::Str:
    case Op::SharedStr:
    case Op::NodeId:
      return json::Value(std::string(r.text()));
    case Op::List:
    case Op::RecordList:
      return items(r.u32(), held);
    case Op::HeldList: {
      const std::string text(r.text());
      return items(r.u32(), &text);
    }
    case Op::Held:
      if (held) return json::Value(*held);
      ADD_FAILURE() << "no list holds a text";
      return json::Value();
    case Op::Dict:
    case Op::Record:
    case Op::DataRecord:
      return members(r.u32());
    default:
      ADD_FAILURE() << "not a value op";
      return json::Value();
  }
}

}  // namespace

// A resource of the fixture graph with `parts` part tiles (more than a scan
// takes: the walk matches them through an index), each but every third with
// a reference tile below it, and tiles of the other groups, all interleaved
// with scattered sort orders. `part_id(i)` is part i's tile id (none when
// empty), `part_parent(i)` its parent tile id (none when empty).
template <class Id, class Parent>
std::string long_groups_resource(std::size_t parts, Id part_id, Parent part_parent) {
  const auto opt = [](const std::string& key, const std::string& v) {
    return v.empty() ? std::string() : "\"" + key + "\":\"" + v + "\",";
  };
  std::vector<std::string> tiles;
  for (std::size_t i = 0; i < parts; ++i) {
    tiles.push_back("{" + opt("tileid", part_id(i)) + opt("parenttile_id", part_parent(i)) +
                    R"("nodegroup_id":"ng-part","resourceinstance_id":"r","sortorder":)" + std::to_string(i * 7 % 5) +
                    R"(,"data":{"n-part-label":{"en":"L)" + std::to_string(i) + R"("}}})");
    if (i % 3 != 0 && !part_id(i).empty())
      tiles.push_back(R"({"tileid":"ref)" + std::to_string(i) + R"(","parenttile_id":")" + part_id(i) +
                      R"(","nodegroup_id":"ng-ref","resourceinstance_id":"r","sortorder":)" + std::to_string(i % 2) +
                      R"(,"data":{"ng-ref":[{"resourceId":"R)" + std::to_string(i) + R"("}]}})");
  }
  tiles.push_back(
      R"({"tileid":"t-name","nodegroup_id":"ng-name","resourceinstance_id":"r","data":{"n-name-text":{"en":"N"}}})");
  for (int y = 0; y < 20; ++y)
    tiles.push_back(R"({"tileid":"y)" + std::to_string(y) +
                    R"(","nodegroup_id":"ng-year","resourceinstance_id":"r","sortorder":)" + std::to_string(19 - y) +
                    R"(,"data":{"ng-year":)" + std::to_string(1900 + y) + "}}");
  tiles.push_back(R"({"tileid":"u","nodegroup_id":"ng-unknown","resourceinstance_id":"r","data":{"x":1}})");
  // Interleaved: every seventh tile in turn.
  std::string listed;
  for (std::size_t k = 0, i = 0; k < tiles.size(); ++k, i = (i + 7) % tiles.size()) {
    listed += k ? "," : "";
    listed += tiles[i];
  }
  return R"({"resourceinstance":{"graph_id":")" + fixture::kGraphId +
         R"(","resourceinstanceid":"r","name":"n","descriptors":{}},"tiles":[)" + listed + "]}";
}

namespace {

// The bare form of a plain resource text: its ids beside its tiles.
std::string bare_form(const std::string& text) {
  const json::Value v = parse(text);
  const json::Value* instance = v.get("resourceinstance");
  json::Object o;
  o.insert_or_assign("graph_id", *instance->get("graph_id"));
  o.insert_or_assign("resourceinstanceid", *instance->get("resourceinstanceid"));
  o.insert_or_assign("tiles", *v.get("tiles"));
  return json::to_string(json::Value(std::move(o)));
}

}  // namespace

TEST(BatchResourceTexts, TreeProgramsGiveTheTreeOfThePseudoCache) {
  ASSERT_NE(prepared()->tree_plan(), nullptr);
  const auto id = [](std::size_t i) { return "p" + std::to_string(i); };
  const auto none = [](std::size_t) { return std::string(); };
  // Long groups: ids all distinct; two parts with one id; a part whose parent
  // is another part (sorted before it); parts without ids; a part naming
  // itself as parent.
  const std::string cases[] = {
      fixture::kResource,
      long_groups_resource(40, id, none),
      long_groups_resource(
          40, [&](std::size_t i) { return i == 9 ? id(4) : id(i); }, none),
      long_groups_resource(40, id, [&](std::size_t i) { return i == 11 ? id(2) : std::string(); }),
      long_groups_resource(
          40, [&](std::size_t i) { return i % 4 == 0 ? std::string() : id(i); }, none),
      long_groups_resource(40, id, [&](std::size_t i) { return i == 6 ? id(6) : std::string(); }),
  };
  std::vector<std::string> texts;
  for (const std::string& text : cases) {
    texts.push_back(text);
    // The bare form, whose descriptors are made from its tiles.
    texts.push_back(bare_form(text));
  }
  for (const std::string& text : texts) {
    res::ResourceElement e = res::convert_resource_text(text, 0);
    ASSERT_EQ(e.kind, res::ResourceElement::Kind::Rooted) << text;
    ASSERT_TRUE(e.program);
    res::Outcome want = res::convert_resource(parse(text), 0);
    ASSERT_TRUE(want) << want.error();
    EXPECT_EQ(json::to_string(program_value(*e.program, e.program->root)), json::to_string(*want)) << text;
    // Flattened, the element holds the same tree as one run and nothing of
    // what it was made from.
    const std::size_t nodes = e.program->nodes.size();
    res::flatten_tree(e, brintel::util::RunMemory::of_thread(brintel::util::RunMemory::new_batch()));
    EXPECT_FALSE(e.program || e.table) << text;
    EXPECT_EQ(e.flat_nodes, nodes);
    json::FlatReader r(e.flat);
    EXPECT_EQ(json::to_string(flat_value(r)), json::to_string(*want)) << text;
    EXPECT_EQ(r.at(), e.flat.data() + e.flat.size()) << text;
  }
  const std::string text = fixture::kResource;
  res::ResourceElement e = res::convert_resource_text(text, 0);
  // The value that starts at the program's entry for text i of the tile
  // table's tape is the value of that text.
  ASSERT_TRUE(e.table);
  ASSERT_FALSE(e.program->json.empty());
  ASSERT_EQ(e.program->entries.size(), e.program->json.size());
  const json::ValueTape& tape = e.table->values;
  std::vector<std::size_t> starts;
  for (std::size_t n = 0; n < tape.size(); ++n) starts.push_back(tape.start(n));
  for (std::size_t n = 0; n < e.program->json.size(); ++n) {
    ASSERT_TRUE(std::binary_search(starts.begin(), starts.end(), e.program->entries[n])) << e.program->json[n];
    const json::ValueTape::Entry& first = tape.entry(e.program->entries[n]);
    const json::Value value = parse(std::string(e.program->json[n]));
    EXPECT_EQ(first.kind == json::ValueTape::Entry::Kind::String, value.is_string()) << e.program->json[n];
    if (value.is_string()) {
      EXPECT_EQ(tape.text(first), *value.as_string()) << e.program->json[n];
    }
  }
}

namespace {

// The fixture graph under another id with a root of a datatype that has a
// value of its own, registered.
const std::shared_ptr<const PreparedGraph>& valued_root() {
  static const std::shared_ptr<const PreparedGraph> p = [] {
    const std::string id = "6f1c2d3e-0000-4000-8000-0000000000f1";
    brintel::graph::StaticGraph g = fixture::graph();
    g.graphid = id;
    g.root.datatype = "string";
    g.nodes.front().datatype = "string";
    g.build_indices();
    EXPECT_TRUE(brintel::registry::register_graph_owned(std::move(g)));
    return brintel::resources::prepared_graph_for(brintel::registry::get_graph(id));
  }();
  return p;
}

}  // namespace

// The program of a rooted pseudo cache gives the tree the reference walk
// gives for it, as a program and as a flat run: over a semantic root, and
// over a root with a value of its own whose object (the walk's, or its own
// value when no child shows) takes the resource-level members beside its
// members, which keep their keys.
TEST(BatchResourceTexts, ProgramsOfARootedCacheGiveItsTree) {
  const auto id = [](std::size_t i) { return "p" + std::to_string(i); };
  const auto none = [](std::size_t) { return std::string(); };
  const std::string empty = R"({"resourceinstance":{"graph_id":"g","resourceinstanceid":"res-2","name":"n",)"
                            R"("descriptors":{"name":"N"}},"tiles":[]})";
  const std::string own_values[] = {"", R"({"en":{"value":"v","direction":"ltr"}})",
                                    R"({"graph_id":"own","part":5,"zz":null,"é":[1,{"b":2}],"_":"x"})"};
  bool own_members = false;  // a root's own value's members met
  for (const PreparedGraph* graph : {prepared().get(), valued_root().get()}) {
    for (const std::string& text : {fixture::kResource, long_groups_resource(40, id, none), empty}) {
      for (const std::string& own : own_values) {
        std::optional<res::StaticResource> records = res::read_plain_resource(text);
        ASSERT_TRUE(records && records->tiles) << text;
        res::RootedCache rooted = res::rooted_pseudo_cache(std::move(*records->tiles), *graph);
        if (!own.empty()) rooted.root.tile_data = std::make_shared<const json::Value>(parse(own));
        const res::StaticResourceMetadata& meta = records->resourceinstance;
        const json::Result<json::Value> want = res::rooted_tree(rooted, *graph, meta, false);
        ASSERT_TRUE(want) << want.error();
        const res::TreeProgram program = res::tree_program(rooted, *graph, meta);
        own_members |= !program.given.empty();
        const std::string shown = program.root == res::TreeProgram::kNone
                                      ? std::string("null")
                                      : json::to_string(program_value(program, program.root));
        EXPECT_EQ(shown, json::to_string(*want)) << text << own;
        std::string run;
        std::size_t containers = 0;
        ASSERT_TRUE(res::flat_tree(program, json::ValueTape(json::ValueTape::Bare{}), run, containers));
        json::FlatReader r(run);
        EXPECT_EQ(json::to_string(flat_value(r)), json::to_string(*want)) << text << own;
      }
    }
  }
  EXPECT_TRUE(own_members);
  // A resource text of such a graph gives an element whose program, made
  // on the thread that read it, points into the cache it holds: moved about
  // with it, it gives the tree of the resource's value.
  std::string text = fixture::kResource;
  text.replace(text.find(fixture::kGraphId), fixture::kGraphId.size(), valued_root()->graph().graphid);
  std::vector<res::ResourceElement> held;
  held.push_back(res::convert_resource_text(text, 0));
  held.emplace_back();
  std::swap(held.front(), held.back());
  const res::ResourceElement& e = held.back();
  ASSERT_EQ(e.kind, res::ResourceElement::Kind::Rooted);
  ASSERT_TRUE(e.rooted && e.program && !e.table);
  const res::Outcome want = res::convert_resource(parse(text), 0);
  ASSERT_TRUE(want) << want.error();
  EXPECT_EQ(json::to_string(program_value(*e.program, e.program->root)), json::to_string(*want));
}

// A converted tree flattened on its thread: its run reads back as the value
// of the resource its form makes (keys in ascending order at every level,
// each tile naming the resource's id), and the form is let go of, its slug
// kept for the duplicate check.
TEST(BatchTreeTexts, FlattenedResourceRunsHoldTheResourceValue) {
  const std::vector<std::string> texts = {
      tree("Ann"),
      R"({"resourceinstanceid":"own","name":{"name_text":{"en":"Ed \"q\" \u00e9"}}})",
      R"({"name":{"name_text":{"en":"Jo"}},"part":[{"part_label":{"en":"p"}},{"part_label":{"en":"q"}}]})",
      R"({"name":{"name_text":{"en":"Ky"}},"part":{"part_label":{"en":1}}})",
      R"({"nope":1,"year":1999,"name":{"name_text":{"en":"Io"}}})",
  };
  const json::Value scopes = parse(R"({"s":[1,{"b":null,"a":2.5}]})");
  const std::vector<std::string> keys(texts.size(), "key");
  brintel::util::RunMemory& memory = brintel::util::RunMemory::of_thread(brintel::util::RunMemory::new_batch());
  for (bool keyed : {false, true}) {
    auto b = batch(false);
    if (keyed) {
      b.id_keys = &keys;
      b.scopes = &scopes;
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
      SCOPED_TRACE(texts[i]);
      res::TreeElement e = res::convert_tree_text(texts[i], i, b);
      ASSERT_EQ(e.kind, res::TreeElement::Kind::Converted) << e.message;
      ASSERT_TRUE(e.form);
      res::TreeElement copy = res::convert_tree_text(texts[i], i, b);
      const StaticResource want = copy.form->take_static_resource();
      res::flatten_resource(e, *prepared(), memory);
      EXPECT_FALSE(e.form);
      ASSERT_FALSE(e.flat.empty());
      EXPECT_EQ(e.flat_counts.tiles, want.tiles->size());
      const std::string* slug = res::resource_slug(want);
      EXPECT_EQ(e.flat_slug.has_value(), slug != nullptr);
      if (slug && e.flat_slug) {
        EXPECT_EQ(*e.flat_slug, *slug);
      }
      json::FlatReader r(e.flat);
      const json::Value got = flat_value(r, res::resource_run_keys());
      EXPECT_EQ(r.at(), e.flat.data() + e.flat.size());
      EXPECT_EQ(canonical(got), canonical(json::to_value(want)));
    }
  }
}

// Tiles keep their data members in their resource's store: each member is
// found with its own value whatever the number a tile holds (none, a few,
// thousands) and however many tiles there are (the store's block moves as
// it grows while they are read), once the tiles and the store have moved
// into their table and the resource read is gone, and in resources read one
// after another on one thread (which reuse the block the last one left).
TEST(BatchResourceTexts, TileDataMembersStayWithTheirTiles) {
  const res::TreePlan* plan = prepared()->tree_plan();
  ASSERT_NE(plan, nullptr);
  const std::vector<std::vector<std::size_t>> cases = {
      {}, {0}, {3}, {0, 2, 0, 5}, {1023, 1, 1}, {1024, 1024}, {1025, 3}, {3000, 2}, std::vector<std::size_t>(700, 4),
  };
  const auto key = [](std::size_t i, std::size_t m) { return "k" + std::to_string(i) + "-" + std::to_string(m); };
  const auto value = [](std::size_t i, std::size_t m) { return "v" + std::to_string(i) + "-" + std::to_string(m); };
  for (int round = 0; round < 2; ++round) {
    for (const std::vector<std::size_t>& sizes : cases) {
      std::string tiles;
      for (std::size_t i = 0; i < sizes.size(); ++i) {
        tiles += i ? "," : "";
        tiles +=
            R"({"tileid":"t)" + std::to_string(i) + R"(","nodegroup_id":"ng-part","resourceinstance_id":"r","data":{)";
        // Written in descending key order, so that they are put in order.
        for (std::size_t m = sizes[i]; m-- > 0;)
          tiles += "\"" + key(i, m) + "\":\"" + value(i, m) + "\"" + (m ? "," : "");
        tiles += "}}";
      }
      const std::string text = R"({"resourceinstance":{"graph_id":")" + fixture::kGraphId +
                               R"(","resourceinstanceid":"r","name":"n","descriptors":{}},"tiles":[)" + tiles + "]}";
      const res::TileTable table = [&] {
        std::optional<res::TextResource> read = res::read_text_resource(text);
        EXPECT_TRUE(read && read->tiles) << text.substr(0, 200);
        if (!read || !read->tiles) return res::TileTable();
        return res::tile_table(std::move(*read->tiles), *plan, std::move(read->values), std::move(read->members));
      }();
      ASSERT_EQ(table.tiles.size(), sizes.size());
      for (std::size_t i = 0; i < sizes.size(); ++i) {
        const res::DataTexts& data = table.tiles[i].data;
        ASSERT_EQ(data.members().size(), sizes[i]) << i;
        for (std::size_t m = 0; m < sizes[i]; ++m) {
          const res::DataText* found = data.find(key(i, m));
          ASSERT_NE(found, nullptr) << key(i, m);
          EXPECT_EQ(found->value, "\"" + value(i, m) + "\"");
          const json::ValueTape::Entry& entry = table.values.entry(found->entry);
          EXPECT_EQ(table.values.text(entry), value(i, m));
        }
        EXPECT_EQ(data.find(key(i, sizes[i])), nullptr);
      }
    }
  }
}

// The tile table orders the tiles by ascending sort order, a missing one
// counting as the largest, ties in input order, and each group's run lists
// its tiles in that order: orders already sorted, one cycle, several cycles,
// ties and missing ones, negative orders, orders far apart and at the ends of
// their range, tiles of several groups and of a nodegroup the graph lacks.
TEST(BatchResourceTexts, TileTableHoldsTheTilesInSortOrder) {
  const res::TreePlan* plan = prepared()->tree_plan();
  ASSERT_NE(plan, nullptr);
  // Per tile: its nodegroup and sort order.
  using Tiles = std::vector<std::pair<std::string, std::optional<int>>>;
  const auto parts = [](std::vector<std::optional<int>> orders) {
    Tiles out;
    for (const std::optional<int>& o : orders) out.emplace_back("ng-part", o);
    return out;
  };
  const std::vector<Tiles> cases = {
      parts({}),
      parts({0}),
      parts({0, 1, 2}),
      parts({2, 1, 0}),
      parts({1, 2, 3, 0}),
      parts({1, 0, 3, 2, 5, 4}),
      parts({1, 0, 1, 0}),
      parts({std::nullopt, 0, std::nullopt, 1}),
      parts({3, 3, 1, 2, 0, 1, std::nullopt, 0}),
      parts({-2, 5, -7, 0, -2, 5}),
      parts({1000000, -1000000, 3, 1000000, 0}),
      parts({INT32_MIN, INT32_MAX - 1, 0, INT32_MIN}),
      {{"ng-year", 2},
       {"ng-part", 1},
       {"ng-unknown", 0},
       {"ng-part", 0},
       {"ng-year", std::nullopt},
       {"ng-name", 5},
       {"ng-year", 0},
       {"ng-unknown", std::nullopt},
       {"ng-part", 1}},
  };
  for (const Tiles& listed : cases) {
    std::string tiles;
    std::vector<std::optional<int>> orders;
    for (std::size_t i = 0; i < listed.size(); ++i) {
      orders.push_back(listed[i].second);
      tiles += i ? "," : "";
      tiles += R"({"tileid":"t)" + std::to_string(i) + R"(","nodegroup_id":")" + listed[i].first +
               R"(","resourceinstance_id":"r",)";
      if (orders[i]) tiles += R"("sortorder":)" + std::to_string(*orders[i]) + ",";
      tiles += R"("data":{"n-part-label":{"en":")" + std::to_string(i) + R"("}}})";
    }
    const std::string text = R"({"resourceinstance":{"graph_id":")" + fixture::kGraphId +
                             R"(","resourceinstanceid":"r","name":"n","descriptors":{}},"tiles":[)" + tiles + "]}";
    std::optional<res::TextResource> read = res::read_text_resource(text);
    ASSERT_TRUE(read && read->tiles) << text;
    const res::TileTable table = res::tile_table(std::move(*read->tiles), *plan, std::move(read->values));
    std::vector<std::size_t> want(orders.size());
    for (std::size_t i = 0; i < want.size(); ++i) want[i] = i;
    std::stable_sort(want.begin(), want.end(), [&](std::size_t a, std::size_t b) {
      return orders[a].value_or(INT32_MAX) < orders[b].value_or(INT32_MAX);
    });
    std::vector<std::string> got, expected;
    ASSERT_EQ(table.order.size(), table.tiles.size());
    for (const std::uint32_t i : table.order) {
      const res::TextTile& t = table.tiles[i];
      got.push_back(t.tileid->str());
      // Each tile keeps its own data, and the entry its value starts at in the tape.
      const res::DataText* label = t.data.find("n-part-label");
      ASSERT_NE(label, nullptr);
      const json::ValueTape::Entry& object = table.values.entry(label->entry);
      ASSERT_EQ(object.kind, json::ValueTape::Entry::Kind::Object);
      EXPECT_EQ("t" + std::string(table.values.text(table.values.entry(label->entry + 2))), got.back());
    }
    for (std::size_t i : want) expected.push_back("t" + std::to_string(i));
    EXPECT_EQ(got, expected) << text;
    // Each group's run: the tiles of its nodegroup, in the same order.
    for (const auto& [nodegroup, group] : plan->group_index) {
      std::vector<std::string> run, in_order;
      for (const std::uint32_t i : table.group(group)) run.push_back(table.tiles[i].tileid->str());
      for (std::size_t i : want)
        if (listed[i].first == nodegroup) in_order.push_back("t" + std::to_string(i));
      EXPECT_EQ(run, in_order) << nodegroup << " in " << text;
    }
  }
}

namespace {

res::ResourceElement tiles_call(const std::string& text, res::TilesCaller caller) {
  res::TilesCall call;
  call.text = text;
  call.caller = caller;
  call.index = 4;
  return res::tiles_to_tree_call(call);
}

}  // namespace

// The single call and a batch element take the same routes and differ in
// what they make of a bare resource's "tiles" that is not a list (no tiles,
// or a failure), and in their messages.
TEST(TilesToTreeCall, SingleAndBatchElementReadTheirOwnWay) {
  prepared();
  const std::string g = fixture::kGraphId;
  const std::string ids = R"({"graph_id":")" + g + R"(","resourceinstanceid":"r")";
  using Kind = res::ResourceElement::Kind;
  struct Case {
    std::string text;
    Kind single;
    std::string single_message;  // or the tree's text when converted
    Kind batch;
    std::string batch_message;
  };
  const std::string empty_tree = R"({"graph_id":")" + g + R"(","resourceinstanceid":"r"})";
  const Case cases[] = {
      {ids + R"(,"tiles":5})", Kind::Converted, empty_tree, Kind::Failed,
       "Resource 4: Failed to parse tiles: invalid type: integer `5`, expected a sequence"},
      {ids + R"(,"tiles":{"a":1}})", Kind::Converted, empty_tree, Kind::Failed,
       "Resource 4: Failed to parse tiles: invalid type: map, expected a sequence"},
      {ids + R"(,"tiles":"x"})", Kind::Converted, empty_tree, Kind::Failed,
       "Resource 4: Failed to parse tiles: invalid type: string \"x\", expected a sequence"},
      {ids + R"(,"tiles":[5]})", Kind::Failed,
       "Failed to parse tiles: invalid type: integer `5`, expected struct StaticTile", Kind::Failed,
       "Resource 4: Failed to parse tiles: invalid type: integer `5`, expected struct StaticTile"},
      {ids + "}", Kind::Rooted, "", Kind::Rooted, ""},
      {ids + R"(,"tiles":null})", Kind::Rooted, "", Kind::Rooted, ""},
      {ids + R"(,"tiles":[]})", Kind::Rooted, "", Kind::Rooted, ""},
      {R"({"tiles":[]})", Kind::Failed, "Missing graph_id in resource", Kind::Failed, "Resource 4: Missing graph_id"},
      {R"({"graph_id":"nowhere","tiles":[]})", Kind::Failed, "nowhere", Kind::Failed,
       "Resource 4: Graph 'nowhere' not registered"},
      {R"({"resourceinstance":{"graph_id":"nowhere","resourceinstanceid":"x","name":"n"},"tiles":[]})", Kind::Failed,
       "nowhere", Kind::Failed, "Resource 4: Graph 'nowhere' not registered"},
      {ids + R"(,"tiles":[)", Kind::Failed,
       "Failed to parse resource: EOF while parsing a list at line 1 column " + std::to_string(ids.size() + 10),
       Kind::Unreadable, ""},
  };
  for (const Case& c : cases) {
    const res::ResourceElement single = tiles_call(c.text, res::TilesCaller::Single);
    const res::ResourceElement batch = tiles_call(c.text, res::TilesCaller::BatchElement);
    ASSERT_EQ(single.kind, c.single) << c.text;
    ASSERT_EQ(batch.kind, c.batch) << c.text;
    if (c.single == Kind::Converted) {
      EXPECT_EQ(json::to_string(single.tree), c.single_message) << c.text;
    } else if (c.single == Kind::Failed) {
      EXPECT_EQ(single.message, c.single_message) << c.text;
    }
    // Only the single call marks a graph that is not registered: its message is the id.
    EXPECT_EQ(single.unregistered, c.single_message == "nowhere") << c.text;
    EXPECT_FALSE(batch.unregistered) << c.text;
    if (c.batch == Kind::Failed) {
      EXPECT_EQ(batch.message, c.batch_message) << c.text;
    }
    if (c.single == Kind::Rooted) {
      ASSERT_TRUE(single.program && batch.program) << c.text;
      EXPECT_EQ(json::to_string(program_value(*single.program, single.program->root)),
                json::to_string(program_value(*batch.program, batch.program->root)))
          << c.text;
    }
  }
}
