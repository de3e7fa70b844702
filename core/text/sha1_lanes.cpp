// SHA-1 of several short messages side by side, one in each 32-bit lane of
// the processor's 256-bit vectors (x86-64): eight blocks for the
// instructions of about two with AVX2, fewer still where AVX-512 adds
// rotations and three-input logic to those vectors. For processors without
// the SHA instructions, where a block costs some hundreds of cycles in the
// portable function. Elsewhere the lanes are never available and never taken.
#include "text/sha1.hpp"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include <cstring>
#include <utility>

namespace brintel::text::detail {

// Each instruction set's copy of the block function (sha1_lanes_rounds.hpp)
// is compiled under its own target options, so that neither copy uses
// instructions of the other (clang takes them as an attribute on every
// function of the block, g++ as a pragma).
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace lanes_avx2 {

using Lanes = __m256i;

template <int N>
[[gnu::always_inline]] inline Lanes rotl(Lanes x) {
  return _mm256_or_si256(_mm256_slli_epi32(x, N), _mm256_srli_epi32(x, 32 - N));
}
[[gnu::always_inline]] inline Lanes choose(Lanes b, Lanes c, Lanes d) {
  return _mm256_xor_si256(d, _mm256_and_si256(b, _mm256_xor_si256(c, d)));
}
[[gnu::always_inline]] inline Lanes parity(Lanes b, Lanes c, Lanes d) {
  return _mm256_xor_si256(_mm256_xor_si256(b, c), d);
}
[[gnu::always_inline]] inline Lanes majority(Lanes b, Lanes c, Lanes d) {
  return _mm256_or_si256(_mm256_and_si256(b, c), _mm256_and_si256(d, _mm256_or_si256(b, c)));
}
[[gnu::always_inline]] inline Lanes xor4(Lanes a, Lanes b, Lanes c, Lanes d) {
  return _mm256_xor_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(c, d));
}

// The eight words from byte `offset` on of each message (the first or the
// second half of a block), lane by lane (lanes from n on: zero). The rows of
// eight words are turned into columns in registers: pairs of rows
// interleaved by words and then by pairs of words give each 128-bit half k
// of u[g + j] the column 4k + j of rows g .. g + 3; the halves of rows 0-3
// and 4-7 are then put side by side. Each word is then made big-endian.
inline void load_columns(const std::uint8_t (*messages)[128], std::size_t n, std::size_t offset, Lanes* w) {
  Lanes r[kSha1Lanes];
  for (std::size_t lane = 0; lane < kSha1Lanes; ++lane)
    r[lane] =
        lane < n ? _mm256_loadu_si256(reinterpret_cast<const Lanes*>(messages[lane] + offset)) : _mm256_setzero_si256();
  Lanes u[kSha1Lanes];
  for (int g = 0; g < 8; g += 4) {
    const Lanes t0 = _mm256_unpacklo_epi32(r[g], r[g + 1]), t1 = _mm256_unpackhi_epi32(r[g], r[g + 1]);
    const Lanes t2 = _mm256_unpacklo_epi32(r[g + 2], r[g + 3]), t3 = _mm256_unpackhi_epi32(r[g + 2], r[g + 3]);
    u[g] = _mm256_unpacklo_epi64(t0, t2);
    u[g + 1] = _mm256_unpackhi_epi64(t0, t2);
    u[g + 2] = _mm256_unpacklo_epi64(t1, t3);
    u[g + 3] = _mm256_unpackhi_epi64(t1, t3);
  }
  const Lanes big_endian = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6, 5,
                                            4, 11, 10, 9, 8, 15, 14, 13, 12);
  for (int j = 0; j < 4; ++j) {
    w[j] = _mm256_shuffle_epi8(_mm256_permute2x128_si256(u[j], u[4 + j], 0x20), big_endian);
    w[4 + j] = _mm256_shuffle_epi8(_mm256_permute2x128_si256(u[j], u[4 + j], 0x31), big_endian);
  }
}

// The sixteen words of block `block` of each message, lane by lane.
inline void load_block(const std::uint8_t (*messages)[128], std::size_t n, std::size_t block, Lanes* w) {
  load_columns(messages, n, 64 * block, w);
  load_columns(messages, n, 64 * block + 32, w + 8);
}

#include "text/sha1_lanes_rounds.hpp"

}  // namespace lanes_avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,avx512f,avx512vl"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512vl")
#endif
namespace lanes_avx512 {

using Lanes = __m256i;
using lanes_avx2::load_block;

template <int N>
[[gnu::always_inline]] inline Lanes rotl(Lanes x) {
  return _mm256_rol_epi32(x, N);
}
// The three-input functions by their truth tables over (b, c, d).
[[gnu::always_inline]] inline Lanes choose(Lanes b, Lanes c, Lanes d) {
  return _mm256_ternarylogic_epi32(b, c, d, 0xCA);
}
[[gnu::always_inline]] inline Lanes parity(Lanes b, Lanes c, Lanes d) {
  return _mm256_ternarylogic_epi32(b, c, d, 0x96);
}
[[gnu::always_inline]] inline Lanes majority(Lanes b, Lanes c, Lanes d) {
  return _mm256_ternarylogic_epi32(b, c, d, 0xE8);
}
[[gnu::always_inline]] inline Lanes xor4(Lanes a, Lanes b, Lanes c, Lanes d) {
  return _mm256_xor_si256(_mm256_ternarylogic_epi32(a, b, c, 0x96), d);
}

#include "text/sha1_lanes_rounds.hpp"

}  // namespace lanes_avx512
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace {

bool has_avx512() {
  static const bool yes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
  return yes;
}

}  // namespace

bool sha1_lanes_available() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

void sha1_lanes(const std::uint8_t (*messages)[128], const std::uint8_t* blocks, std::size_t n,
                std::uint32_t (*states)[5]) {
  if (has_avx512())
    lanes_avx512::hash(messages, blocks, n, states);
  else
    lanes_avx2::hash(messages, blocks, n, states);
}

void sha1_lanes_avx2(const std::uint8_t (*messages)[128], const std::uint8_t* blocks, std::size_t n,
                     std::uint32_t (*states)[5]) {
  lanes_avx2::hash(messages, blocks, n, states);
}

}  // namespace brintel::text::detail

#else

namespace brintel::text::detail {
bool sha1_lanes_available() { return false; }
void sha1_lanes(const std::uint8_t (*)[128], const std::uint8_t*, std::size_t, std::uint32_t (*)[5]) {}
void sha1_lanes_avx2(const std::uint8_t (*)[128], const std::uint8_t*, std::size_t, std::uint32_t (*)[5]) {}
}  // namespace brintel::text::detail

#endif
