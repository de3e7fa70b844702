// Messages hashed side by side in vector lanes give each message the digest
// the portable SHA-1 gives it alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "text/sha1.hpp"

namespace {

using brintel::text::Sha1;
namespace detail = brintel::text::detail;

// `size` bytes of message `seed`, padded as SHA-1 pads it (at most two
// blocks); the number of blocks.
std::uint8_t padded(std::size_t seed, std::size_t size, std::uint8_t (&message)[128],
                    std::vector<std::uint8_t>& bytes) {
  bytes.reserve(128);  // never a null pointer, even when empty
  bytes.resize(size);
  for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<std::uint8_t>(seed * 131 + k * 29 + 7);
  std::memset(message, 0xA5, sizeof message);  // the padding must not depend on what was there
  std::copy(bytes.begin(), bytes.end(), message);
  message[size] = 0x80;
  const std::size_t blocks = size <= 55 ? 1 : 2;
  std::memset(message + size + 1, 0, blocks * 64 - size - 1);
  std::uint64_t bits = static_cast<std::uint64_t>(size) * 8;
  if constexpr (std::endian::native == std::endian::little) bits = __builtin_bswap64(bits);
  std::memcpy(message + blocks * 64 - 8, &bits, 8);
  return static_cast<std::uint8_t>(blocks);
}

using LanesFunction = void (*)(const std::uint8_t (*)[128], const std::uint8_t*, std::size_t, std::uint32_t (*)[5]);

// Every fill of the lanes (1 .. 8 messages), with one-block and two-block
// messages mixed in different lanes, and the lengths at the edges of the
// blocks (55/56: the length no longer fits the first block; 119: the
// longest of two).
TEST(Sha1Lanes, SameAsPortable) {
  if (!detail::sha1_lanes_available()) GTEST_SKIP() << "no vector lanes on this processor";
  const std::size_t sizes[] = {0, 1, 3, 4, 19, 31, 32, 54, 55, 56, 57, 63, 64, 65, 100, 118, 119};
  const struct {
    const char* name;
    LanesFunction hash;
  } ways[] = {{"best", detail::sha1_lanes}, {"avx2", detail::sha1_lanes_avx2}};
  for (const auto& way : ways)
    for (std::size_t n = 1; n <= detail::kSha1Lanes; ++n)
      for (std::size_t shift = 0; shift < std::size(sizes); ++shift) {
        alignas(64) std::uint8_t messages[detail::kSha1Lanes][128];
        std::uint8_t blocks[detail::kSha1Lanes];
        std::vector<std::uint8_t> bytes[detail::kSha1Lanes];
        for (std::size_t lane = 0; lane < n; ++lane)
          blocks[lane] = padded(lane + n, sizes[(lane + shift) % std::size(sizes)], messages[lane], bytes[lane]);
        std::uint32_t states[detail::kSha1Lanes][5];
        way.hash(messages, blocks, n, states);
        for (std::size_t lane = 0; lane < n; ++lane) {
          Sha1 portable(Sha1::Path::Portable);
          portable.update(bytes[lane].data(), bytes[lane].size());
          const std::array<std::uint8_t, 20> want = portable.digest();
          std::uint8_t got[20];
          for (std::size_t i = 0; i < 20; ++i)
            got[i] = static_cast<std::uint8_t>(states[lane][i / 4] >> (24 - 8 * (i % 4)));
          ASSERT_EQ(std::memcmp(got, want.data(), 20), 0)
              << way.name << ": " << n << " messages, lane " << lane << ", " << bytes[lane].size() << " bytes";
        }
      }
}

}  // namespace
