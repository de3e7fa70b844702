// Large blocks a thread keeps and reads out of order (the tape of a large
// resource's values, read again in the order of its tree) are asked to be
// backed by 2 MiB pages where the system offers them on request: with 4 KiB
// pages nearly every read far from the last one also misses the address
// translation caches, whose reach is a few MiB, and, under virtualisation,
// each such miss walks two page tables. Only advice: where it is refused the
// block works as before.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace brintel::util {

// Below this, a block gains little from whole 2 MiB pages.
inline constexpr std::size_t kHugePageAdviceFrom = std::size_t{4} << 20;

// Advises the whole 2 MiB pages inside [data, data + bytes), best before any
// of them is written (pages already in use stay as they are).
inline void advise_huge_pages(const void* data, std::size_t bytes) noexcept {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (bytes < kHugePageAdviceFrom) return;
  const auto first = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const auto last = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHuge - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// Reserves room for `n` elements in `block` (a vector or a string); storage
// newly taken for a large block is advised as above (an empty block's before
// any of it is written).
template <class Block>
void reserve_advised(Block& block, std::size_t n) {
  if (n <= block.capacity()) return;
  block.reserve(n);
  advise_huge_pages(block.data(), block.capacity() * sizeof(*block.data()));
}

}  // namespace brintel::util
