// Name-based UUIDs: known values, and the same bytes as libuuid's for names
// of every length around the SHA-1 block and padding boundaries, with and
// without the processor's SHA instructions or vector lanes, one name at a
// time or several at once.
#include <gtest/gtest.h>
#include <uuid/uuid.h>

#include <string>
#include <string_view>
#include <vector>

#include "text/sha1.hpp"
#include "text/uuid.hpp"

namespace {

using brintel::text::is_uuid;
using brintel::text::kUrlNamespace;
using brintel::text::parse_uuid;
using brintel::text::Uuid;
using brintel::text::uuid_v5;

TEST(UuidV5, KnownValues) {
  const Uuid dns = *parse_uuid("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  EXPECT_EQ(uuid_v5(dns, "python.org").to_string(), "886313e1-3b8a-5372-9b90-0c9aee199e5d");
  const std::pair<std::string, const char*> cases[] = {
      {"http://www.archesproject.org/x", "df06327a-2523-59b0-ba4f-0a3ec10ddbff"},
      {"", "1b4db7eb-4057-5ddf-91e0-36dec72071f5"},
      {std::string(40, 'a'), "c5c985c8-6875-5a42-b6e3-2872703afed4"},
      {"\xC3\xA9t\xC3\xA9", "6a279c39-2375-5c04-8e66-4905c47645de"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(uuid_v5(kUrlNamespace, name).to_string(), want) << name;
}

TEST(UuidV5, SameAsLibuuid) {
  std::string name;
  for (std::size_t n = 0; n <= 300; ++n) {
    Uuid want;
    uuid_generate_sha1(want.bytes.data(), kUrlNamespace.bytes.data(), name.data(), name.size());
    ASSERT_EQ(uuid_v5(kUrlNamespace, name), want) << "length " << n;
    ASSERT_EQ(brintel::text::detail::uuid_v5_portable(kUrlNamespace, name), want) << "length " << n;
    name.push_back(static_cast<char>('!' + (n * 7) % 90));
  }
  name.assign(10000, '\xFF');
  Uuid want;
  uuid_generate_sha1(want.bytes.data(), kUrlNamespace.bytes.data(), name.data(), name.size());
  EXPECT_EQ(uuid_v5(kUrlNamespace, name), want);
  EXPECT_EQ(brintel::text::detail::uuid_v5_portable(kUrlNamespace, name), want);
}

// Several names at once give each name's own id, whatever the mix of
// lengths (one block, two, too long for two) and the count (fewer lanes than
// the vectors hold, exactly as many, more).
TEST(UuidV5, EachSameAsOneByOne) {
  const std::size_t lengths[] = {0, 1, 39, 40, 47, 48, 55, 70, 103, 104, 105, 200, 20, 88};
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < 40; ++i) {
    std::string name;
    for (std::size_t k = 0; k < lengths[i % std::size(lengths)]; ++k)
      name.push_back(static_cast<char>('!' + (i * 31 + k * 7) % 200));
    texts.push_back(std::move(name));
  }
  for (std::size_t count : {0, 1, 3, 8, 9, 17, 40}) {
    const std::vector<std::string_view> names(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(count));
    std::vector<Uuid> each(count), lanes(count);
    brintel::text::uuid_v5_each(kUrlNamespace, names, each.data());
    const bool has_lanes = brintel::text::detail::sha1_lanes_available();
    if (has_lanes) brintel::text::detail::uuid_v5_in_lanes(kUrlNamespace, names, lanes.data());
    for (std::size_t i = 0; i < count; ++i) {
      Uuid want;
      uuid_generate_sha1(want.bytes.data(), kUrlNamespace.bytes.data(), names[i].data(), names[i].size());
      EXPECT_EQ(each[i], want) << "count " << count << ", name " << i;
      if (has_lanes) {
        EXPECT_EQ(lanes[i], want) << "count " << count << ", name " << i;
      }
    }
  }
}

// The check alone accepts exactly what the reading accepts, and the reading
// gives the same value for each form of one id.
TEST(UuidText, CheckAgreesWithReading) {
  const std::string id = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
  const struct {
    std::string text;
    bool accepted;
  } cases[] = {
      {id, true},
      {"6BA7B810-9DAD-11D1-80B4-00C04FD430C8", true},
      {"6ba7b8109dad11d180b400c04fd430c8", true},
      {"{" + id + "}", true},
      {"urn:uuid:" + id, true},
      {"", false},
      {id.substr(1), false},
      {id + "0", false},
      {"6ba7b810-9dad-11d1-80b4-00c04fd430cg", false},  // not a digit, last place
      {"6ba7b810x9dad-11d1-80b4-00c04fd430c8", false},  // not a hyphen
      {"6ba7b810-9dad-11d1-80b400-c04fd430c8", false},  // hyphen out of place
      {"6ba7b8109dad11d180b400c04fd430c-", false},      // hyphen in the simple form
      {"(" + id + ")", false},
      {"{" + id + ")", false},
      {"urn:uuid:" + id.substr(0, 35) + "z", false},
      {"URN:UUID:" + id, false},
      {"6ba7b810-9dad-11d1-80b4-00c04fd430c\xC3", false},
      {std::string("6ba7b810-9dad-11d1-80b4-00c04fd430c") + '\0', false},
      {std::string(36, '-'), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_uuid(c.text), c.accepted) << c.text;
    auto read = parse_uuid(c.text);
    EXPECT_EQ(read.has_value(), c.accepted) << c.text;
    if (read) {
      EXPECT_EQ(read->to_string(), id) << c.text;
    }
  }
}

}  // namespace
