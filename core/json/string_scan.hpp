// The block scan shared by the reader and the writer: finds the next byte
// that ends a plain run of string text ('"', '\\' or a control character
// below 0x20), sixteen bytes at a time where SSE2 is at hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brintel::json::detail {

// Whether a byte ends a plain run: '"', '\\' and the controls below 0x20.
constexpr auto make_string_stop() {
  struct T {
    bool v[256];
  } t{};
  for (int c = 0; c < 0x20; ++c) t.v[c] = true;
  t.v['"'] = true;
  t.v['\\'] = true;
  return t;
}
inline constexpr auto kStringStop = make_string_stop();

#if defined(__SSE2__)
// The stops among the sixteen bytes of `x`, one bit a byte.
inline unsigned stop_mask(__m128i x) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i max_control = _mm_set1_epi8(0x1F);
  const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                                    _mm_cmpeq_epi8(_mm_max_epu8(x, max_control), max_control));
  return static_cast<unsigned>(_mm_movemask_epi8(stop));
}

// The bytes among the sixteen at `p` that end a run of plain ASCII string
// text: the stops above and every byte above 0x7F (below 0x20 as a signed
// byte), one bit a byte.
inline std::uint64_t ascii_stop_mask(const char* p) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i stop =
      _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'))),
                   _mm_cmplt_epi8(x, _mm_set1_epi8(0x20)));
  return static_cast<unsigned>(_mm_movemask_epi8(stop));
}
#endif

// Index of the first stop byte at or after `i` (`n` when there is none).
// With TrackHigh, bytes passed over with the high bit set make `high`
// non-zero (the reader checks such text for valid UTF-8).
template <bool TrackHigh>
inline std::size_t find_string_stop(const char* base, std::size_t i, std::size_t n, unsigned& high) {
#if defined(__SSE2__)
  const std::size_t from = i;
  // The stops of the sixteen bytes at `at`, and their high bytes.
  auto block = [&](std::size_t at, unsigned& h) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at));
    h = TrackHigh ? static_cast<unsigned>(_mm_movemask_epi8(x)) : 0u;
    return stop_mask(x);
  };
  while (i + 16 <= n) {
    unsigned h;
    unsigned m = block(i, h);
    if (m) {
      if constexpr (TrackHigh) high |= h & ((m & (0u - m)) - 1);  // high bytes before the lowest stop
      return i + static_cast<std::size_t>(__builtin_ctz(m));
    }
    if constexpr (TrackHigh) high |= h;
    i += 16;
  }
  if (i < n && n - from >= 16) {
    // The last sixteen bytes at once: those before `i` among them were passed
    // over already and are no stops.
    const std::size_t at = n - 16;
    unsigned h;
    unsigned m = block(at, h);
    if (m) {
      if constexpr (TrackHigh) high |= h & ((m & (0u - m)) - 1);
      return at + static_cast<std::size_t>(__builtin_ctz(m));
    }
    if constexpr (TrackHigh) high |= h;
    return n;
  }
#else
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  // Eight bytes at a time while none of them is '"', '\\' or a control.
  while (i + 8 <= n) {
    std::uint64_t w;
    std::memcpy(&w, base + i, 8);
    std::uint64_t q = w ^ (kOnes * '"');
    std::uint64_t b = w ^ (kOnes * '\\');
    // A byte is flagged when it is zero (q, b) or below 0x20 (w); bytes with the
    // high bit set are masked out by ~w, so non-ASCII never stops the scan.
    std::uint64_t stop = ((q - kOnes) & ~q) | ((b - kOnes) & ~b) | ((w - kOnes * 0x20) & ~w);
    if (stop & kHighs) break;
    if (TrackHigh && (w & kHighs)) high = 1;
    i += 8;
  }
#endif
  while (i < n && !kStringStop.v[static_cast<unsigned char>(base[i])]) {
    if constexpr (TrackHigh) high |= static_cast<unsigned char>(base[i]) & 0x80u;
    ++i;
  }
  return i;
}

}  // namespace brintel::json::detail
