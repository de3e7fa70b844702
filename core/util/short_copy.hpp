// Copies of short texts (keys, ids, indentation) done inline with a few
// overlapping word moves instead of a library call, which costs more than
// the copy itself at these sizes.
#pragma once

#include <cstddef>
#include <cstring>

namespace brintel::util {

namespace detail {
// Copies the first and the last W bytes of `n` (W <= n <= 2W), which together
// cover them all. Both are loaded before either is stored, so the source and
// the destination may overlap.
template <std::size_t W>
inline void copy_ends(char* dst, const char* src, std::size_t n) {
  char head[W], tail[W];
  std::memcpy(head, src, W);
  std::memcpy(tail, src + n - W, W);
  std::memcpy(dst, head, W);
  std::memcpy(dst + n - W, tail, W);
}
}  // namespace detail

// Copies `n` bytes from `src` to `dst`, which may overlap.
inline void copy_short(char* dst, const char* src, std::size_t n) {
  if (n > 64)
    std::memmove(dst, src, n);
  else if (n >= 32)
    detail::copy_ends<32>(dst, src, n);
  else if (n >= 16)
    detail::copy_ends<16>(dst, src, n);
  else if (n >= 8)
    detail::copy_ends<8>(dst, src, n);
  else if (n >= 4)
    detail::copy_ends<4>(dst, src, n);
  else if (n > 0) {
    // One to three bytes: the first, the middle and the last cover them all.
    const char a = src[0], b = src[n / 2], c = src[n - 1];
    dst[0] = a;
    dst[n / 2] = b;
    dst[n - 1] = c;
  }
}

}  // namespace brintel::util
