// The SHA-1 block function with the processor's SHA instructions (x86-64).
// Elsewhere the processor path is never available and never taken.
#include "text/sha1.hpp"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#define BRINTEL_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

namespace brintel::text::detail {

namespace {

// Four message words, big-endian, in the order the SHA instructions take them.
BRINTEL_SHA_TARGET inline __m128i sha1_words(const std::uint8_t* p) {
  const __m128i byte_order = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), byte_order);
}

// The message steps a group of rounds takes part in: the first groups meet
// words not yet extended, the last ones extend words no group will use.
inline constexpr unsigned kMsg1 = 1, kXor = 2, kMsg2 = 4, kAllSteps = kMsg1 | kXor | kMsg2;

// Four rounds with round function F on message words `a`, whose E is made
// from `e`; meanwhile the next words are prepared from b, c, d (the steps
// Steps names).
template <int F, unsigned Steps = kAllSteps>
BRINTEL_SHA_TARGET inline void sha1_group(__m128i& abcd, __m128i& e_next, __m128i& e, __m128i a, __m128i& b, __m128i& c,
                                          __m128i& d) {
  e = _mm_sha1nexte_epu32(e, a);
  e_next = abcd;
  if constexpr ((Steps & kMsg2) != 0) b = _mm_sha1msg2_epu32(b, a);
  abcd = _mm_sha1rnds4_epu32(abcd, e, F);
  if constexpr ((Steps & kMsg1) != 0) d = _mm_sha1msg1_epu32(d, a);
  if constexpr ((Steps & kXor) != 0) c = _mm_xor_si128(c, a);
}

}  // namespace

bool sha1_extensions_available() {
  static const bool yes = __builtin_cpu_supports("sha") && __builtin_cpu_supports("sse4.1");
  return yes;
}

// One block of SHA-1 with the processor's SHA instructions: each
// sha1rnds4 makes four rounds, sha1msg1/sha1msg2 and xor extend the message
// four words at a time, sha1nexte derives the next E.
BRINTEL_SHA_TARGET void sha1_block_with_extensions(std::uint32_t* state, const std::uint8_t* p) {
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  const __m128i abcd_start = abcd;
  const __m128i e_start = e0;
  __m128i e1;
  __m128i m0 = sha1_words(p), m1 = sha1_words(p + 16), m2 = sha1_words(p + 32), m3 = sha1_words(p + 48);

  // Rounds 0-3 take E as it stands; every later group derives it.
  e0 = _mm_add_epi32(e0, m0);
  e1 = abcd;
  abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
  // Rounds 4-79 in groups of four, the first groups on the sixteen message
  // words, each group extending the message for the groups after it.
  sha1_group<0, kMsg1>(abcd, e0, e1, m1, m2, m3, m0);         // 4-7
  sha1_group<0, kMsg1 | kXor>(abcd, e1, e0, m2, m3, m0, m1);  // 8-11
  sha1_group<0>(abcd, e0, e1, m3, m0, m1, m2);                // 12-15
  sha1_group<0>(abcd, e1, e0, m0, m1, m2, m3);                // 16-19
  sha1_group<1>(abcd, e0, e1, m1, m2, m3, m0);                // 20-23
  sha1_group<1>(abcd, e1, e0, m2, m3, m0, m1);                // 24-27
  sha1_group<1>(abcd, e0, e1, m3, m0, m1, m2);                // 28-31
  sha1_group<1>(abcd, e1, e0, m0, m1, m2, m3);                // 32-35
  sha1_group<1>(abcd, e0, e1, m1, m2, m3, m0);                // 36-39
  sha1_group<2>(abcd, e1, e0, m2, m3, m0, m1);                // 40-43
  sha1_group<2>(abcd, e0, e1, m3, m0, m1, m2);                // 44-47
  sha1_group<2>(abcd, e1, e0, m0, m1, m2, m3);                // 48-51
  sha1_group<2>(abcd, e0, e1, m1, m2, m3, m0);                // 52-55
  sha1_group<2>(abcd, e1, e0, m2, m3, m0, m1);                // 56-59
  sha1_group<3>(abcd, e0, e1, m3, m0, m1, m2);                // 60-63
  sha1_group<3>(abcd, e1, e0, m0, m1, m2, m3);                // 64-67
  sha1_group<3, kMsg2 | kXor>(abcd, e0, e1, m1, m2, m3, m0);  // 68-71
  sha1_group<3, kMsg2>(abcd, e1, e0, m2, m3, m0, m1);         // 72-75
  sha1_group<3, 0>(abcd, e0, e1, m3, m0, m1, m2);             // 76-79

  e0 = _mm_sha1nexte_epu32(e0, e_start);
  abcd = _mm_add_epi32(abcd, abcd_start);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));
}

}  // namespace brintel::text::detail

#else

namespace brintel::text::detail {
bool sha1_extensions_available() { return false; }
void sha1_block_with_extensions(std::uint32_t*, const std::uint8_t*) {}
}  // namespace brintel::text::detail

#endif
