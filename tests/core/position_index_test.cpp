// The position indices: lookups, lists of positions, and what a stale index
// answers after its list changed.
#include "util/position_index.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using brintel::util::GroupMap;
using brintel::util::GroupMapView;
using brintel::util::PositionMap;
using brintel::util::PositionMapView;

namespace {

// An element keyed by `key`; "-" stands for no key (left out of the index).
struct Item {
  std::string key;
  std::string value;
};
struct KeyOf {
  std::optional<std::string_view> operator()(const Item& i) const {
    if (i.key == "-") return std::nullopt;
    return i.key;
  }
};
struct ValueOf {
  std::string_view operator()(const Item& i, std::size_t) const { return i.value; }
};

using Map = PositionMap<Item, KeyOf>;
using Groups = GroupMap<Item, KeyOf>;
using MapView = PositionMapView<Item, KeyOf>;
using GroupsView = GroupMapView<Item, KeyOf, ValueOf>;

// Items from "key=value" texts.
std::vector<Item> items(std::vector<std::string> pairs) {
  std::vector<Item> out;
  for (const std::string& s : pairs) {
    const std::size_t eq = s.find('=');
    out.push_back({s.substr(0, eq), s.substr(eq + 1)});
  }
  return out;
}

// The position found for `key`, or -1.
long position(const Map& m, const std::vector<Item>& list, std::string_view key) {
  const std::optional<std::size_t> p = MapView(m, list).find(key);
  return p ? static_cast<long>(*p) : -1;
}

// The values of the group found for `key`; {"none"} when there is no group.
std::vector<std::string> group(const Groups& g, const std::vector<Item>& list, std::string_view key) {
  const std::optional<GroupsView::Group> found = GroupsView(g, list).find(key);
  if (!found) return {"none"};
  std::vector<std::string> out;
  for (std::string_view v : *found) out.emplace_back(v);
  return out;
}

// Every (key, position) the view iterates.
std::vector<std::pair<std::string, std::size_t>> entries(const MapView& v) {
  std::vector<std::pair<std::string, std::size_t>> out;
  for (auto [key, p] : v) out.emplace_back(std::string(key), p);
  return out;
}

// Every (key, values) the view iterates.
std::vector<std::pair<std::string, std::vector<std::string>>> entries(const GroupsView& v) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (auto [key, values] : v) {
    out.emplace_back(std::string(key), std::vector<std::string>{});
    for (std::string_view s : values) out.back().second.emplace_back(s);
  }
  return out;
}

}  // namespace

TEST(PositionIndex, LookupsOnAFreshIndex) {
  const std::vector<Item> list = items({"a=1", "b=2", "a=3", "-=4", "=5", "c=6", "a=7", "=8"});
  const Map m(list);
  const Groups g(list);
  struct Case {
    const char* key;
    long position;                   // the later element wins
    std::vector<std::string> group;  // every element, in list order
  };
  const Case cases[] = {
      {"a", 6, {"1", "3", "7"}}, {"b", 1, {"2"}},
      {"c", 5, {"6"}},           {"", 7, {"5", "8"}},   // the empty key is a key like any other
      {"-", -1, {"none"}},                              // elements without a key are left out
      {"d", -1, {"none"}},       {"a ", -1, {"none"}},  // bytes compared exactly
      {"A", -1, {"none"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(position(m, list, c.key), c.position) << c.key;
    EXPECT_EQ(group(g, list, c.key), c.group) << c.key;
  }
  EXPECT_EQ(MapView(m, list).size(), 4u);
  EXPECT_EQ(GroupsView(g, list).size(), 4u);
  EXPECT_EQ(MapView(m, list).element("b")->value, "2");
  EXPECT_EQ(MapView(m, list).element("-"), nullptr);

  // Iteration: the map's entries in list order, the groups in the order of
  // their first elements.
  using E = std::pair<std::string, std::size_t>;
  EXPECT_EQ(entries(MapView(m, list)), (std::vector<E>{{"b", 1}, {"c", 5}, {"a", 6}, {"", 7}}));
  using G = std::pair<std::string, std::vector<std::string>>;
  EXPECT_EQ(entries(GroupsView(g, list)),
            (std::vector<G>{{"a", {"1", "3", "7"}}, {"b", {"2"}}, {"", {"5", "8"}}, {"c", {"6"}}}));
}

TEST(PositionIndex, EmptyListsAndManyKeys) {
  const std::vector<Item> none;
  EXPECT_EQ(position(Map(none), none, "a"), -1);
  EXPECT_EQ(group(Groups(none), none, "a"), std::vector<std::string>{"none"});
  EXPECT_TRUE(entries(MapView(Map(none), none)).empty());
  EXPECT_EQ(Map().size(), 0u);
  EXPECT_EQ(position(Map(), none, ""), -1);

  // Enough keys that probes run over each other: every key finds its own.
  std::vector<Item> list;
  for (int i = 0; i < 3000; ++i) list.push_back({std::to_string(i % 1000), std::to_string(i)});
  const Map m(list);
  const Groups g(list);
  for (int k : {0, 1, 499, 999}) {
    EXPECT_EQ(position(m, list, std::to_string(k)), 2000 + k) << k;
    EXPECT_EQ(group(g, list, std::to_string(k)),
              (std::vector<std::string>{std::to_string(k), std::to_string(1000 + k), std::to_string(2000 + k)}))
        << k;
  }
  EXPECT_EQ(position(m, list, "1000"), -1);
}

TEST(PositionIndex, StaleIndexFindsNoWrongElement) {
  const std::vector<Item> built = items({"a=1", "b=2", "a=3", "c=4", "b=5"});
  struct Case {
    const char* what;
    void (*change)(std::vector<Item>&);
    const char* key;
    long position;
    std::vector<std::string> group;
  };
  const Case cases[] = {
      {"shrunk: the later position is gone", [](std::vector<Item>& l) { l.resize(3); }, "b", -1, {"2"}},
      {"shrunk: the earlier entries remain", [](std::vector<Item>& l) { l.resize(3); }, "a", 2, {"1", "3"}},
      {"shrunk past a whole group", [](std::vector<Item>& l) { l.resize(3); }, "c", -1, {"none"}},
      {"emptied", [](std::vector<Item>& l) { l.clear(); }, "a", -1, {"none"}},
      {"key changed in place", [](std::vector<Item>& l) { l[4].key = "z"; }, "b", -1, {"2"}},
      {"changed to another indexed key", [](std::vector<Item>& l) { l[3].key = "a"; }, "c", -1, {"none"}},
      {"the other key is not found through it", [](std::vector<Item>& l) { l[3].key = "a"; }, "a", 2, {"1", "3"}},
      {"first of a group changed", [](std::vector<Item>& l) { l[0].key = "q"; }, "a", 2, {"none"}},
      {"key dropped", [](std::vector<Item>& l) { l[2].key = "-"; }, "a", -1, {"1"}},
      {"grown: the new element is not indexed",
       [](std::vector<Item>& l) { l.push_back({"a", "6"}); },
       "a",
       2,
       {"1", "3"}},
      {"grown with a new key", [](std::vector<Item>& l) { l.push_back({"n", "6"}); }, "n", -1, {"none"}},
      {"elements swapped", [](std::vector<Item>& l) { std::swap(l[3], l[4]); }, "c", -1, {"none"}},
  };
  for (const Case& c : cases) {
    const Map m(built);
    const Groups g(built);
    std::vector<Item> list = built;
    c.change(list);
    EXPECT_EQ(position(m, list, c.key), c.position) << c.what;
    EXPECT_EQ(group(g, list, c.key), c.group) << c.what;
    // Iteration hands out exactly what the lookups answer.
    for (auto [key, p] : MapView(m, list)) EXPECT_EQ(position(m, list, key), static_cast<long>(p)) << c.what;
    for (auto [key, values] : GroupsView(g, list)) {
      std::vector<std::string> seen;
      for (std::string_view v : values) seen.emplace_back(v);
      EXPECT_EQ(group(g, list, key), seen) << c.what;
    }
  }
}

TEST(PositionIndex, CopiesReferToTheListTheyAreUsedWith) {
  std::vector<Item> list = items({"a=1", "b=2", "a=3"});
  const Map m(list);
  const Groups g(list);
  const Map m_copy = m;
  const Groups g_copy = g;
  std::vector<Item> other = list;
  other[2].value = "changed";
  other.pop_back();
  // The original list is untouched; the copies answer for the other list.
  EXPECT_EQ(position(m, list, "a"), 2);
  EXPECT_EQ(group(g, list, "a"), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(position(m_copy, other, "a"), -1);
  EXPECT_EQ(group(g_copy, other, "a"), (std::vector<std::string>{"1"}));
  EXPECT_EQ(MapView(m_copy, other).element("b"), &other[1]);
}

TEST(PositionIndex, GroupOutlivesTheLookedUpText) {
  const std::vector<Item> list = items({"long key beyond any short buffer=1", "long key beyond any short buffer=2"});
  const Groups g(list);
  std::optional<GroupsView::Group> found;
  {
    std::string key = "long key beyond any short buffer";
    found = GroupsView(g, list).find(key);
    key.assign(key.size(), 'x');
  }
  ASSERT_TRUE(found);
  std::vector<std::string> values;
  for (std::string_view v : *found) values.emplace_back(v);
  EXPECT_EQ(values, (std::vector<std::string>{"1", "2"}));
}

// Every byte of a key counts in its hash: texts of each length that differ
// in one byte, at any place, hash apart (a hash that skipped bytes would
// pile such keys, ids and aliases that differ in one digit, into one probe
// run).
TEST(PositionIndex, EveryByteOfAKeyCountsInItsHash) {
  for (std::size_t n = 1; n <= 80; ++n) {
    std::string base(n, 'a');
    for (std::size_t i = 0; i < n; ++i) base[i] = static_cast<char>('a' + i % 26);
    const std::uint64_t h = brintel::util::hash_text(base);
    for (std::size_t at = 0; at < n; ++at) {
      std::string other = base;
      other[at] = static_cast<char>(other[at] ^ 1);
      EXPECT_NE(brintel::util::hash_text(other), h) << "length " << n << ", byte " << at;
    }
    EXPECT_NE(brintel::util::hash_text(base + '\0'), h) << "length " << n;
  }
}
