#include "util/insertion_map.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using brintel::util::InsertionMap;

std::vector<std::string> keys(const InsertionMap<int>& m) {
  std::vector<std::string> out;
  for (const auto& [k, v] : m) out.push_back(k + "=" + std::to_string(v));
  return out;
}

// Erasing leaves holes that iteration passes over and that are squeezed out
// later; order, lookups and replacement in place hold throughout.
TEST(InsertionMap, EraseKeepsOrderAcrossSqueezes) {
  InsertionMap<int> m;
  for (int i = 0; i < 6; ++i) m.insert_or_assign(std::string(1, static_cast<char>('a' + i)), i);
  struct Step {
    const char* erase;  // nullptr: insert `put`
    const char* put;
    int value;
    bool erased;
    std::vector<std::string> want;
  } steps[] = {
      {"b", nullptr, 0, true, {"a=0", "c=2", "d=3", "e=4", "f=5"}},
      {"b", nullptr, 0, false, {"a=0", "c=2", "d=3", "e=4", "f=5"}},
      {"a", nullptr, 0, true, {"c=2", "d=3", "e=4", "f=5"}},
      {"f", nullptr, 0, true, {"c=2", "d=3", "e=4"}},
      {"d", nullptr, 0, true, {"c=2", "e=4"}},   // holes outnumber entries: squeezed
      {nullptr, "c", 7, false, {"c=7", "e=4"}},  // replaced in place
      {nullptr, "a", 8, false, {"c=7", "e=4", "a=8"}},
      {"e", nullptr, 0, true, {"c=7", "a=8"}},
      {"c", nullptr, 0, true, {"a=8"}},
      {"a", nullptr, 0, true, {}},
      {nullptr, "z", 1, false, {"z=1"}},
  };
  for (const Step& s : steps) {
    if (s.erase)
      EXPECT_EQ(m.erase(s.erase), s.erased) << s.erase;
    else
      m.insert_or_assign(s.put, s.value);
    EXPECT_EQ(keys(m), s.want) << (s.erase ? s.erase : s.put);
    EXPECT_EQ(m.size(), s.want.size());
    for (const std::string& kv : s.want) {
      const std::string k = kv.substr(0, 1);
      ASSERT_TRUE(m.find(k)) << k;
      EXPECT_EQ(std::to_string(*m.find(k)), kv.substr(2));
      EXPECT_EQ(&m.at_position(m.position(k)).second, m.find(k));
      EXPECT_EQ(m.at_position(m.position(k)).first, k);
    }
  }
  EXPECT_FALSE(m.contains("a"));
  EXPECT_EQ(m.position("a"), InsertionMap<int>::npos);
  m.clear();
  EXPECT_TRUE(m.empty());
  EXPECT_EQ(m.begin(), m.end());
}

// Exchanging gives back what a key held; truncating to an end position
// removes what was appended since, holes included, and leaves the rest as a
// lookup, an append and an erase find it.
TEST(InsertionMap, ExchangeThenTruncateUndoesAppends) {
  InsertionMap<int> m;
  for (int i = 0; i < 3; ++i) m.insert_or_assign(std::string(1, static_cast<char>('a' + i)), i);
  m.erase("b");
  const std::size_t end = m.end_position();
  int value = 9;
  EXPECT_EQ(m.exchange("c", value), std::make_pair(std::size_t{2}, true));
  EXPECT_EQ(value, 2);
  value = 5;
  EXPECT_EQ(m.exchange("d", value), std::make_pair(end, false));
  value = 6;
  EXPECT_EQ(m.exchange("e", value), std::make_pair(end + 1, false));
  m.erase("d");
  EXPECT_EQ(keys(m), (std::vector<std::string>{"a=0", "c=9", "e=6"}));
  m.truncate(end);
  EXPECT_EQ(keys(m), (std::vector<std::string>{"a=0", "c=9"}));
  EXPECT_EQ(m.size(), 2u);
  EXPECT_EQ(m.end_position(), end);
  EXPECT_FALSE(m.contains("e"));
  EXPECT_FALSE(m.contains("d"));
  m.insert_or_assign("e", 7);
  EXPECT_EQ(m.position("e"), end);
  // The hole left before the end still counts toward a squeeze.
  EXPECT_TRUE(m.erase("a"));
  EXPECT_TRUE(m.erase("c"));
  EXPECT_EQ(keys(m), (std::vector<std::string>{"e=7"}));
  EXPECT_EQ(m.position("e"), 0u);
}

}  // namespace
