// A tile's "provisionaledits" as the readers of tiles take it: a list, or the
// object keyed by user id that Arches stores, carried through unread and
// written back in the form it was read; null or a missing key for none. Every
// reader of tiles (the tile record from text and from a value, in both its
// forms, the resource readers of the fast route, the registry's stored form)
// reads the same texts alike and refuses the same texts with one message.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "graph/tile.hpp"
#include "json/reader.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "resources/conversion/tiles_to_tree.hpp"
#include "resources/merging/merging.hpp"
#include "resources/records/records.hpp"
#include "resources/registry/resource_registry.hpp"
#include "resources/registry/stored_resource.hpp"

namespace json = brintel::json;
namespace res = brintel::resources;
using brintel::graph::StaticTile;

namespace {

// Arches' pending edit of one user, keys in byte order as a JSON value
// writes them.
const std::string kUserEdit =
    R"({"action":"update","reviewer":null,"reviewtimestamp":null,"status":"review",)"
    R"("timestamp":"2024-05-01T10:00:00","value":{"n-name":{"en":{"direction":"ltr","value":"Ann"}}}})";

struct Shape {
  const char* label;
  std::optional<std::string> given;    // the member's text; none: no member
  std::optional<std::string> written;  // the member's text written back; none: left out
};

const std::vector<Shape>& shapes() {
  static const std::vector<Shape> all = {
      {"absent", std::nullopt, std::nullopt},
      {"null", "null", std::nullopt},
      {"empty list", "[]", "[]"},
      {"list", R"([{"b":1,"a":[null,true]},"x",2.5])", R"([{"a":[null,true],"b":1},"x",2.5])"},
      {"empty object", "{}", "{}"},
      {"object keyed by user id", R"({"6c6b6a50-1c1b-4bb0-9a5d-9e4a7b0d4f2e":)" + kUserEdit + "}",
       R"({"6c6b6a50-1c1b-4bb0-9a5d-9e4a7b0d4f2e":)" + kUserEdit + "}"},
      {"object of two users, spaced and out of order", R"( { "2" : { "status" : "review" } , "1" : [ ] } )",
       R"({"1":[],"2":{"status":"review"}})"},
      {"object with a repeated user, the later kept", R"({"1":{"a":1},"1":{"a":2}})", R"({"1":{"a":2}})"},
  };
  return all;
}

std::string tile_text(const Shape& s) {
  return R"({"tileid":"t","nodegroup_id":"ng","resourceinstance_id":"r","data":{"n":1})" +
         (s.given ? R"(,"provisionaledits":)" + *s.given : std::string()) + "}";
}

std::string resources_text(const std::string& tile) {
  return R"([{"resourceinstance":{"graph_id":"g","resourceinstanceid":"r"},"tiles":[)" + tile + "]}]";
}

std::optional<std::string> written(const std::optional<json::Value>& edits) {
  if (!edits) return std::nullopt;
  return json::to_string(*edits);
}

}  // namespace

TEST(ProvisionalEdits, EveryTileReaderReadsEachShapeAndWritesItBackAsRead) {
  for (const Shape& s : shapes()) {
    SCOPED_TRACE(s.label);
    const std::string text = tile_text(s);
    auto tile = json::from_text<StaticTile>(text);
    ASSERT_TRUE(tile) << tile.error();
    EXPECT_EQ(written(tile->provisionaledits), s.written);
    const std::string member = s.written ? R"(,"provisionaledits":)" + *s.written : std::string();
    EXPECT_EQ(json::to_text(*tile),
              R"({"data":{"n":1},"nodegroup_id":"ng","resourceinstance_id":"r","tileid":"t")" + member + "}");
    // Written whole and read again, from text and from a value.
    auto again = json::from_text<StaticTile>(json::to_text(*tile));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, *tile);
    auto value = json::parse(text);
    ASSERT_TRUE(value);
    auto from_value = json::from_value<StaticTile>(*value);
    ASSERT_TRUE(from_value) << from_value.error();
    EXPECT_EQ(*from_value, *tile);
    // The array form holds it sixth.
    auto array = json::from_text<StaticTile>(R"([{"n":1},"ng","r","t",null,)" + s.given.value_or("null") + ",null]");
    ASSERT_TRUE(array) << array.error();
    EXPECT_EQ(written(array->provisionaledits), s.written);

    const std::string resources = resources_text(text);
    auto records = json::from_text<std::vector<res::StaticResource>>(resources);
    ASSERT_TRUE(records) << records.error();
    EXPECT_EQ((*records)[0].tiles->at(0), *tile);
    const std::string one = resources.substr(1, resources.size() - 2);
    auto plain = res::read_plain_resource(one);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->tiles->at(0), *tile);
    auto text_resource = res::read_text_resource(one);
    ASSERT_TRUE(text_resource);
    EXPECT_EQ(written(text_resource->tiles->at(0).provisionaledits), s.written);

    // The registry's whole record, stored from text and from records, and
    // two pieces of the resource merged.
    res::StaticResourceRegistry from_text, from_records;
    ASSERT_TRUE(from_text.merge_from_text(resources, true, true));
    ASSERT_TRUE(from_records.merge_from_resources(*records, true, true));
    for (const res::StaticResourceRegistry* registry : {&from_text, &from_records}) {
      auto full = registry->get_full("r");
      ASSERT_TRUE(full);
      EXPECT_EQ(json::to_text(*full), json::to_text((*records)[0]));
    }
    auto merged = res::merge_resources({(*records)[0], (*records)[0]});
    ASSERT_TRUE(merged) << merged.error();
    EXPECT_EQ(merged->resource.tiles->at(0), *tile);
  }
}

TEST(ProvisionalEdits, OtherValuesAreRefusedAlikeByEveryReader) {
  struct Refused {
    const char* given;
    const char* from_text;   // the tile read alone from text
    const char* from_value;  // from its value; null when the text does not parse
  } const cases[] = {
      {R"("edits")", "invalid type: string \"edits\", expected a sequence at line 1 column 101",
       "invalid type: string \"edits\", expected a sequence"},
      {"7", "invalid type: integer `7`, expected a sequence at line 1 column 95",
       "invalid type: integer `7`, expected a sequence"},
      {"true", "invalid type: boolean `true`, expected a sequence at line 1 column 98",
       "invalid type: boolean `true`, expected a sequence"},
      {R"({"1":tru})", "expected ident at line 1 column 103", nullptr},
      {"[1,]", "trailing comma at line 1 column 98", nullptr},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.given);
    const std::string text = tile_text({"", c.given, std::nullopt});
    auto tile = json::from_text<StaticTile>(text);
    ASSERT_FALSE(tile);
    EXPECT_EQ(tile.error(), c.from_text);
    auto value = json::parse(text);
    ASSERT_EQ(value.has_value(), c.from_value != nullptr);
    if (value) {
      auto from_value = json::from_value<StaticTile>(*value);
      ASSERT_FALSE(from_value);
      EXPECT_EQ(from_value.error(), c.from_value);
    }
    const std::string resources = resources_text(text);
    auto records = json::from_text<std::vector<res::StaticResource>>(resources);
    ASSERT_FALSE(records);
    const std::string one = resources.substr(1, resources.size() - 2);
    EXPECT_FALSE(res::read_plain_resource(one));
    EXPECT_FALSE(res::read_text_resource(one));
    res::IdTable ids;
    for (bool store : {true, false}) {
      auto scanned = res::scan_resources(resources, ids, store);
      ASSERT_FALSE(scanned);
      EXPECT_EQ(scanned.error(), records.error());
    }
  }
}
