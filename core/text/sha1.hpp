// SHA-1 (FIPS 180-4), the digest of name-based (version 5) UUIDs. Our own
// rather than libuuid's, whose digest pads the message one byte per call and
// so spends three quarters of a UUID's time on the padding.
//
// Two ways to compress a block give the same digest: the processor's SHA
// instructions where it has them (sha1_x86.cpp), and a portable one (sha1.cpp).
// Short messages can also be hashed several at once in vector lanes
// (sha1_lanes.cpp), for processors without the SHA instructions.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace brintel::text {

class Sha1 {
 public:
  // Best: the processor's SHA instructions where it has them, else portable.
  enum class Path : std::uint8_t { Best, Portable };

  explicit Sha1(Path path = Path::Best);

  void update(const void* data, std::size_t n);
  // The digest of everything given; the object is spent afterwards.
  std::array<std::uint8_t, 20> digest();

 private:
  void compress(const std::uint8_t* block);

  std::array<std::uint32_t, 5> state_{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::array<std::uint8_t, 64> block_{};
  std::size_t used_ = 0;
  std::uint64_t length_ = 0;
  bool extensions_;
};

namespace detail {
// Whether this processor has the SHA extensions (and SSE4.1, which they come with).
bool sha1_extensions_available();
// One 64-byte block into the five state words with the SHA instructions; only
// where sha1_extensions_available().
void sha1_block_with_extensions(std::uint32_t* state, const std::uint8_t* block);

// Messages hashed side by side, at most this many at once.
inline constexpr std::size_t kSha1Lanes = 8;
// Whether this processor can hash messages side by side (AVX2).
bool sha1_lanes_available();
// The digests (as the five state words) of `n` <= kSha1Lanes messages, each
// already padded to `blocks[i]` (one or two) 64-byte blocks of
// messages[i]; only where sha1_lanes_available().
void sha1_lanes(const std::uint8_t (*messages)[128], const std::uint8_t* blocks, std::size_t n,
                std::uint32_t (*states)[5]);
// sha1_lanes with AVX2 alone, where sha1_lanes may take AVX-512; for tests.
void sha1_lanes_avx2(const std::uint8_t (*messages)[128], const std::uint8_t* blocks, std::size_t n,
                     std::uint32_t (*states)[5]);
}  // namespace detail

}  // namespace brintel::text
