// Random bytes from the kernel's source (getrandom), drawn a block at a time
// into a pool per thread: one system call serves 256 version-4 UUIDs.
//
// Every byte is handed out once. A forked child starts with an empty pool, so
// that it never hands out bytes its parent drew (and may hand out too).
#pragma once

#include <cstddef>
#include <cstdint>

namespace brintel::text {

// The pool's size; a larger request is refused.
inline constexpr std::size_t kRandomPoolBytes = 4096;

// Fills out[0, n) from the calling thread's pool, renewing it when it holds
// fewer than n bytes. False, with `out` unspecified, when n exceeds the pool
// or the kernel's source fails.
[[nodiscard]] bool take_random_bytes(std::uint8_t* out, std::size_t n);

}  // namespace brintel::text
