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

}  // namespace brintel::text::detail

#else

namespace brintel::text::detail {
bool sha1_lanes_available() { return false; }
void sha1_lanes(const std::uint8_t (*)[128], const std::uint8_t*, std::size_t, std::uint32_t (*)[5]) {}
}  // namespace brintel::text::detail

#endif
