#include "util/seeded_hash.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "util/position_index.hpp"
#include "util/text_map.hpp"

using brintel::util::hash_secret;
using brintel::util::hash_text;
using brintel::util::hash_text_with;
using brintel::util::HashSecret;

namespace {

// A secret anyone can know, as a hash without one has.
constexpr HashSecret kKnown{0xa0761d6478bd642fULL, 0xe7037ed1a0b428dbULL, 0x8ebc6af09c88c6e3ULL};

// `n` UUID texts whose hash under `secret` has its low `bits` bits zero:
// under that secret they all share the first slot of any table of up to
// 2^bits slots.
std::vector<std::string> aimed_at(const HashSecret& secret, std::size_t n, unsigned bits) {
  std::vector<std::string> out;
  char key[37];
  for (std::uint64_t i = 0; out.size() < n; ++i) {
    std::snprintf(key, sizeof key, "6a1c0e2f-5b3d-4c7e-8f90-%012llx", static_cast<unsigned long long>(i));
    if ((hash_text_with(secret, key) & ((1u << bits) - 1)) == 0) out.emplace_back(key);
  }
  return out;
}

}  // namespace

// Texts chosen to collide under a known secret are spread by the process's
// (drawn from the kernel's source, never the known one): the slots they take
// in a table of 256 are about as many as random texts take. And every text
// table's hash is that one hash.
TEST(SeededHash, KeysAimedAtAKnownSecretSpreadUnderTheProcesssOwn) {
  const HashSecret& own = hash_secret();
  EXPECT_FALSE(own.k0 == kKnown.k0 && own.k1 == kKnown.k1 && own.k2 == kKnown.k2);
  const std::vector<std::string> keys = aimed_at(kKnown, 64, 8);
  std::set<std::uint64_t> known_slots, own_slots;
  for (const std::string& k : keys) {
    known_slots.insert(hash_text_with(kKnown, k) & 255);
    own_slots.insert(hash_text(k) & 255);
    EXPECT_EQ(hash_text(k), hash_text_with(own, k));
    EXPECT_EQ(brintel::util::TextHash{}(k), hash_text(k));
  }
  EXPECT_EQ(known_slots.size(), 1u);
  // 64 random draws from 256 slots miss 40 distinct ones with a chance far
  // below one in a million million.
  EXPECT_GT(own_slots.size(), 40u);
}

// Two secrets give unrelated hashes of one text, at every length the hash
// reads differently (short, one word, two, several).
TEST(SeededHash, TheSecretChangesEveryHash) {
  const HashSecret other{kKnown.k0 ^ 1, kKnown.k1, kKnown.k2};
  const HashSecret third{kKnown.k0, kKnown.k1, kKnown.k2 ^ (std::uint64_t{1} << 40)};
  for (std::size_t n : {1u, 3u, 4u, 7u, 8u, 16u, 17u, 36u, 100u}) {
    const std::string text(n, 'k');
    SCOPED_TRACE(n);
    EXPECT_NE(hash_text_with(kKnown, text), hash_text_with(other, text));
    EXPECT_NE(hash_text_with(kKnown, text), hash_text_with(third, text));
  }
}

// A table over texts aimed at one slot still finds each of them (and not
// a text it does not hold): the index is right whatever the spread.
TEST(SeededHash, AnIndexOverAimedKeysFindsEachOne) {
  const std::vector<std::string> keys = aimed_at(kKnown, 300, 10);
  struct KeyOf {
    std::optional<std::string_view> operator()(const std::string& s) const { return s; }
  };
  const std::span<const std::string> list(keys);
  const brintel::util::PositionMap<std::string, KeyOf> map(list);
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(map.find(list, keys[i]), i);
  EXPECT_EQ(map.find(list, "6a1c0e2f-5b3d-4c7e-8f90-ffffffffffff"), std::nullopt);
}
