// Keys of tile data compared without their texts (util::IdKey), and the
// lookup of tile data members by them: equal exactly when the texts are.

#include "util/id_key.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "json/reader.hpp"
#include "resources/conversion/text_tile.hpp"

namespace {

using brintel::util::IdKey;

constexpr const char* kId = "0a1b2c3d-4e5f-4678-9abc-def012345678";

bool same(const std::string& a, const std::string& b) { return IdKey::same(IdKey::of(a), a, IdKey::of(b), b); }

TEST(IdKey, KeysAreTheSameExactlyWhenTheirTextsAre) {
  struct Case {
    std::string key;
    bool packed;  // held as digits
  };
  std::string upper = kId;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string moved = kId;  // a hyphen one place on
  std::swap(moved[8], moved[9]);
  const std::vector<Case> cases = {
      {kId, true},
      {"00000000-0000-0000-0000-000000000000", true},
      {"ffffffff-ffff-ffff-ffff-ffffffffffff", true},
      {upper, false},
      {moved, false},
      {std::string(kId).substr(0, 35), false},
      {std::string(kId) + "0", false},
      {"0a1b2c3d04e5f-4678-9abc-def012345678", false},
      {"0a1b2c3g-4e5f-4678-9abc-def012345678", false},  // a byte past 'f'
      {"0a1b2c3:-4e5f-4678-9abc-def012345678", false},  // past '9'
      {"0a1b2c3`-4e5f-4678-9abc-def012345678", false},  // before 'a'
      {"0a1b2c3/-4e5f-4678-9abc-def012345678", false},  // before '0'
      {"0a1b2c3d-4e5f-4678-9abc-def01234567\xe6", false},
      {"0a1b2c3d-4e5f-4678-9abc-\xc3\xa9"
       "ef01234567",
       false},
      {"0a1b2c3d-4e5f-4678-9abc-def0123456 8", false},
      {"", false},
      {"a", false},
      {"name", false},
      {"0a1b2c3d", false},
      {"0a1b2c3d-4e5f", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IdKey::of(c.key).packed, c.packed) << c.key;
  for (const Case& a : cases)
    for (const Case& b : cases) EXPECT_EQ(same(a.key, b.key), a.key == b.key) << a.key << " / " << b.key;
}

TEST(IdKey, EveryDigitOfAnIdCounts) {
  // Each digit replaced by each other digit, and two digits swapped: never
  // the same key as the id, and the same as its own copy.
  const std::string digits = "0123456789abcdef";
  const std::string id = kId;
  for (std::size_t i = 0; i < id.size(); ++i) {
    if (id[i] == '-') continue;
    for (char d : digits) {
      std::string other = id;
      other[i] = d;
      ASSERT_TRUE(IdKey::of(other).packed);
      EXPECT_EQ(same(id, other), d == id[i]) << other;
      EXPECT_TRUE(same(other, std::string(other)));
    }
    for (std::size_t j = i + 1; j < id.size(); ++j) {
      if (id[j] == '-') continue;
      std::string swapped = id;
      std::swap(swapped[i], swapped[j]);
      EXPECT_EQ(same(id, swapped), swapped == id) << swapped;
    }
  }
  // Random ids against copies with one byte changed to any byte.
  std::mt19937 rng(7);
  for (int n = 0; n < 20000; ++n) {
    std::string a = id;
    for (char& c : a)
      if (c != '-') c = digits[rng() % 16];
    std::string b = a;
    b[rng() % b.size()] = static_cast<char>(rng() % 256);
    EXPECT_EQ(same(a, b), a == b) << a << " / " << b;
  }
}

TEST(IdKey, TileDataMembersAreFoundByTheirKeys) {
  // Members keyed by ids, by an id in capitals, by an id written with an
  // escape, and by other texts; each found under its own key only, with its
  // value's text and first byte.
  const std::string text =
      R"({"0a1b2c3d-4e5f-4678-9abc-def012345678": {"en": "x"}, "0A1B2C3D-4E5F-4678-9ABC-DEF012345678": [1],)"
      R"( "\u0030a1b2c3d-4e5f-4678-9abc-def012345679": "s", "name": null, "0a1b2c3d": 12,)"
      R"( "0a1b2c3d-4e5f-4678-9abc-def01234567": true})";
  brintel::json::Reader r(text);
  brintel::resources::DataTexts data;
  data.read(r);
  const struct {
    std::string key;
    const char* value;  // null: not there
  } cases[] = {
      {"0a1b2c3d-4e5f-4678-9abc-def012345678", R"({"en": "x"})"},
      {"0A1B2C3D-4E5F-4678-9ABC-DEF012345678", "[1]"},
      {"0a1b2c3d-4e5f-4678-9abc-def012345679", R"("s")"},
      {"name", "null"},
      {"0a1b2c3d", "12"},
      {"0a1b2c3d-4e5f-4678-9abc-def01234567", "true"},
      {"0a1b2c3d-4e5f-4678-9abc-def012345670", nullptr},
      {"0a1b2c3D-4e5f-4678-9abc-def012345678", nullptr},
      {"Name", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const brintel::resources::DataText* found = data.find(c.key);
    if (!c.value) {
      EXPECT_EQ(found, nullptr) << c.key;
      continue;
    }
    ASSERT_NE(found, nullptr) << c.key;
    EXPECT_EQ(found->value, c.value) << c.key;
    EXPECT_EQ(found->first, c.value[0]) << c.key;
    EXPECT_EQ(found->key, c.key);
  }
}

}  // namespace
