// Equality of two short texts of a length known to be the same, in a few word
// compares instead of a library call: names and JSON keys are short.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace brintel::util {

inline std::uint64_t load8(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  return x;
}
inline std::uint32_t load4(const char* p) {
  std::uint32_t x;
  std::memcpy(&x, p, 4);
  return x;
}

// Whether the `n` bytes at `a` and at `b` are the same: whole words, the last
// one overlapping the one before. Usable in constant expressions too.
constexpr bool same_bytes(const char* a, const char* b, std::size_t n) noexcept {
  if consteval {
    return std::string_view(a, n) == std::string_view(b, n);
  } else {
    if (n >= 8) {
      for (std::size_t k = 0; k + 8 < n; k += 8)
        if (load8(a + k) != load8(b + k)) return false;
      return load8(a + n - 8) == load8(b + n - 8);
    }
    if (n >= 4) return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
    // Up to three bytes: the first, the middle and the last cover them all.
    return n == 0 || (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);
  }
}

// The first eight bytes of a text as a number that orders as the bytes do
// (a shorter text padded with zero bytes): two texts whose prefixes differ
// compare as their prefixes do; equal prefixes leave it to the texts.
inline std::uint64_t order_prefix(std::string_view text) {
  if (text.size() >= 8) {
    std::uint64_t v;
    std::memcpy(&v, text.data(), 8);
    return std::endian::native == std::endian::little ? __builtin_bswap64(v) : v;
  }
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) v = (v << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
  return v;
}

// a < b by bytes, given their order prefixes.
inline bool less_by_prefix(std::uint64_t pa, std::string_view a, std::uint64_t pb, std::string_view b) {
  return pa != pb ? pa < pb : a < b;
}

}  // namespace brintel::util
