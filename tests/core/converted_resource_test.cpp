// The converted form of a tree's resource: a tile's data put in key order
// with the last of equal keys kept (as a json::Object made from members
// keeps them), and the StaticTiles made from the form.
#include "resources/conversion/converted_resource.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "json/reader.hpp"
#include "json/value_tape.hpp"

namespace json = brintel::json;
namespace res = brintel::resources;
using brintel::graph::StaticNode;

namespace {

// One prepared node per id, kept for the test's life.
const res::PreparedNode* node(const std::string& id) {
  static std::vector<std::unique_ptr<res::PreparedNode>> made;
  for (const auto& n : made)
    if (n->node->nodeid == id) return n.get();
  auto s = std::make_shared<StaticNode>();
  s->nodeid = id;
  auto n = std::make_unique<res::PreparedNode>();
  n->node = std::move(s);
  made.push_back(std::move(n));
  return made.back().get();
}

TEST(ConvertedResource, TileDataInKeyOrderWithTheLastOfEqualKeys) {
  struct Case {
    std::vector<std::pair<std::string, int>> given;  // (key, value) in the order reached
    std::vector<std::pair<std::string, int>> kept;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{{"a", 1}}, {{"a", 1}}},
      {{{"a", 1}, {"b", 2}, {"c", 3}}, {{"a", 1}, {"b", 2}, {"c", 3}}},
      {{{"c", 1}, {"a", 2}, {"b", 3}}, {{"a", 2}, {"b", 3}, {"c", 1}}},
      {{{"a", 1}, {"a", 2}}, {{"a", 2}}},
      {{{"b", 1}, {"a", 2}, {"b", 3}, {"a", 4}, {"b", 5}}, {{"a", 4}, {"b", 5}}},
      // Byte order: an upper-case letter before a lower-case one, a prefix first.
      {{{"ab", 1}, {"a", 2}, {"B", 3}, {"ab", 4}}, {{"B", 3}, {"a", 2}, {"ab", 4}}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Behind an entry of another tile, which must stay as it is.
    std::vector<res::ConvertedDatum> data;
    data.push_back(res::ConvertedDatum{node("z"), json::Value(99)});
    for (const auto& [k, v] : cases[i].given) data.push_back(res::ConvertedDatum{node(k), json::Value(v)});
    const std::size_t end = res::order_tile_data(data, 1, data.size());
    ASSERT_EQ(end - 1, cases[i].kept.size()) << i;
    EXPECT_EQ(data[0].key(), "z") << i;
    EXPECT_EQ(data[0].value, json::Value(99)) << i;
    for (std::size_t k = 0; k < cases[i].kept.size(); ++k) {
      EXPECT_EQ(data[1 + k].key(), cases[i].kept[k].first) << i;
      EXPECT_EQ(data[1 + k].value, json::Value(cases[i].kept[k].second)) << i;
    }
    // The same members as a json::Object made from them keeps.
    std::vector<json::Member> members;
    for (const auto& [k, v] : cases[i].given) members.push_back(json::Member{k, json::Value(v)});
    const json::Object expected = json::Object::from_members(std::move(members));
    ASSERT_EQ(expected.size(), cases[i].kept.size()) << i;
    std::size_t k = 0;
    for (const json::Member& m : expected) {
      EXPECT_EQ(m.key, cases[i].kept[k].first) << i;
      EXPECT_EQ(m.value, json::Value(cases[i].kept[k].second)) << i;
      ++k;
    }
  }
}

TEST(ConvertedResource, StaticTilesCarryTheIdsParentsAndData) {
  res::ConvertedResource r;
  r.resource.resourceinstance.resourceinstanceid = "res-1";
  const brintel::text::Uuid a = brintel::text::uuid_v4(), b = brintel::text::uuid_v4();
  r.data.push_back(res::ConvertedDatum{node("n1"), json::Value("x")});
  r.data.push_back(res::ConvertedDatum{node("n2"), json::Value(2)});
  r.tiles.push_back(res::ConvertedTile{"ng-1", a, {}, 0, false, 0, 1});
  r.tiles.push_back(res::ConvertedTile{"ng-2", b, a, 3, true, 1, 2});
  r.tiles.push_back(res::ConvertedTile{"ng-2", a, b, 4, true, 2, 2});
  const res::StaticResource s = r.take_static_resource();
  ASSERT_TRUE(s.tiles);
  const auto& tiles = *s.tiles;
  ASSERT_EQ(tiles.size(), 3u);
  EXPECT_EQ(s.resourceinstance.resourceinstanceid, "res-1");
  EXPECT_EQ(tiles[0].nodegroup_id, "ng-1");
  EXPECT_EQ(tiles[0].tileid, a.to_string());
  EXPECT_FALSE(tiles[0].parenttile_id);
  EXPECT_EQ(tiles[0].sortorder, 0);
  EXPECT_EQ(tiles[0].resourceinstance_id, "res-1");
  EXPECT_EQ(tiles[0].data.size(), 1u);
  EXPECT_EQ(*tiles[0].data.find("n1"), json::Value("x"));
  EXPECT_EQ(tiles[1].parenttile_id, a.to_string());
  EXPECT_EQ(tiles[1].sortorder, 3);
  EXPECT_EQ(*tiles[1].data.find("n2"), json::Value(2));
  EXPECT_EQ(tiles[2].parenttile_id, b.to_string());
  EXPECT_TRUE(tiles[2].data.empty());
  EXPECT_FALSE(tiles[2].provisionaledits);
}

}  // namespace

// Data put onto the tape: strings, arrays and objects are there, each the
// value it was, numbered in turn; scalars are not (they stay json::Values);
// without such values no tape is made.
TEST(ConvertedResource, DataPutOntoTheTapeKeepTheirValues) {
  const std::vector<std::string> texts = {
      "null",
      "true",
      "-3",
      "18446744073709551615",
      "2.5",
      R"("")",
      R"("caf\u00e9 \"q\"")",
      "[]",
      "{}",
      R"(["c4b2f0b2-6f10-4a7e-9a52-0d5b5f6a7e11"])",
      R"({"en":{"direction":"ltr","value":"v"},"de":{"direction":"ltr","value":"w"}})",
      R"([{"resourceId":"r","ontologyProperty":"","inverseOntologyProperty":"","resourceXresourceId":"x"}])",
      R"({"type":"FeatureCollection","features":[{"geometry":{"coordinates":[[1.5,-2],[3,4e-7]]}}]})",
  };
  res::ConvertedResource scalars_only;
  EXPECT_EQ(scalars_only.put_on_tape(json::Value(1)), res::ConvertedDatum::kNotOnTape);
  EXPECT_EQ(scalars_only.put_on_tape(json::Value(nullptr)), res::ConvertedDatum::kNotOnTape);
  EXPECT_EQ(scalars_only.tape, nullptr);

  res::ConvertedResource form;
  std::vector<json::Value> given;
  std::uint32_t next = 0;
  for (const std::string& t : texts) {
    auto v = json::parse(t);
    ASSERT_TRUE(v) << t;
    given.push_back(*v);
    const std::uint32_t n = form.put_on_tape(*v);
    const bool put = v->is_string() || v->is_array() || v->is_object();
    if (!put) {
      EXPECT_EQ(n, res::ConvertedDatum::kNotOnTape) << t;
      form.data.push_back(res::ConvertedDatum{node(t), std::move(*v)});
      continue;
    }
    ASSERT_EQ(n, next++) << t;
    ASSERT_NE(form.tape, nullptr);
    EXPECT_EQ(form.tape->to_value(n), given.back()) << t;
    form.data.push_back(res::ConvertedDatum{node(t), json::Value(), n});
  }
  // Taken as StaticTiles (a tile per value, keys in order), each value is
  // the one given, from the tape or not.
  for (std::size_t k = 0; k < texts.size(); ++k)
    form.tiles.push_back(res::ConvertedTile{"ng",
                                            brintel::text::uuid_v4(),
                                            {},
                                            0,
                                            false,
                                            static_cast<std::uint32_t>(k),
                                            static_cast<std::uint32_t>(k + 1)});
  const std::vector<brintel::graph::StaticTile> tiles = form.take_static_tiles();
  ASSERT_EQ(tiles.size(), texts.size());
  for (std::size_t k = 0; k < texts.size(); ++k) {
    ASSERT_EQ(tiles[k].data.size(), 1u) << texts[k];
    EXPECT_EQ(*tiles[k].data.find(texts[k]), given[k]) << texts[k];
  }
}
