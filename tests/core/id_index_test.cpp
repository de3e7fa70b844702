// Places by id: each id's places, ascending, whatever the ids share (a
// bucket, a long beginning, a place), against a plain map of the same ids.
#include "resources/conversion/id_index.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using brintel::resources::IdIndex;

namespace {

std::vector<std::uint32_t> found(const IdIndex& index, const std::string& id) {
  const auto places = index.find(id);
  return std::vector<std::uint32_t>(places.begin(), places.end());
}

}  // namespace

TEST(IdIndex, EmptyAndAbsent) {
  IdIndex unbuilt;
  EXPECT_TRUE(unbuilt.find("a").empty());
  IdIndex empty;
  empty.build({});
  EXPECT_TRUE(empty.find("").empty());
  IdIndex one;
  one.build({IdIndex::keyed("a", 3)});
  EXPECT_EQ(found(one, "a"), std::vector<std::uint32_t>{3});
  EXPECT_TRUE(one.find("b").empty());
  EXPECT_TRUE(one.find("").empty());
}

TEST(IdIndex, AgreesWithAMapOnGeneratedIds) {
  std::mt19937 random(7);
  // Ids that share long beginnings and differ in their last bytes, few
  // enough that many places share one, many enough that buckets hold several.
  const std::string prefix(40, 'p');
  for (const std::size_t distinct : {1u, 2u, 5u, 64u, 700u}) {
    SCOPED_TRACE(distinct);
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < distinct; ++i) ids.push_back(prefix + std::to_string(i));
    std::vector<std::string> at;  // the id at each place
    std::vector<IdIndex::Keyed> keyed;
    std::map<std::string, std::vector<std::uint32_t>> expected;
    for (std::uint32_t place = 0; place < 1000; ++place) {
      if (random() % 4 == 0) continue;  // a place without an id
      at.push_back(ids[random() % ids.size()]);
    }
    std::uint32_t place = 0;
    for (const std::string& id : at) {
      keyed.push_back(IdIndex::keyed(id, place));
      expected[id].push_back(place);
      place += 1 + random() % 3;
    }
    IdIndex index;
    index.build(keyed);
    std::size_t keys = 0;
    index.each([&](std::uint64_t, std::string_view key, std::span<const std::uint32_t> places) {
      ++keys;
      EXPECT_EQ(std::vector<std::uint32_t>(places.begin(), places.end()), expected[std::string(key)]);
    });
    EXPECT_EQ(keys, expected.size());
    for (const std::string& id : ids) EXPECT_EQ(found(index, id), expected[id]) << id;
    EXPECT_TRUE(index.find(prefix).empty());
  }
}
