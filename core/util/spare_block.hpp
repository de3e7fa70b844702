// Storage a thread keeps from one call to the next. A conversion fills a few
// large blocks (lists of tiles, of tokens, of values read ahead); a thread
// that converts resource after resource reuses the blocks the last one ended
// with instead of taking fresh pages from the system and faulting them in
// for each. Per kind of block, a thread keeps one: the largest handed back so
// far, emptied, up to that kind's cap; it is freed when the thread exits.
//
// The caps, all in one place: what one thread may keep in all is their sum,
// kThreadKeepsAtMost. A pool worker that once converted a very large resource
// holds up to that for the life of the process.
#pragma once

#include <cstddef>
#include <utility>

namespace brintel::util {

namespace spare_cap {
inline constexpr std::size_t kMiB = std::size_t{1} << 20;
// A tape of values read ahead (json::ValueTape).
inline constexpr std::size_t kValueTape = 128 * kMiB;
// The data members of one resource's tiles (DataTextStore).
inline constexpr std::size_t kDataMembers = 32 * kMiB;
// The tiles of one resource read for its tree.
inline constexpr std::size_t kTextTiles = 64 * kMiB;
// The lists of the tree-to-tiles walk.
inline constexpr std::size_t kTreeWalk = 64 * kMiB;
// The tokens of a tree read for the walk.
inline constexpr std::size_t kTreeTokens = 64 * kMiB;
// The stacks of the walk that renders a resource's tree from its tiles
// (4 to 32 bytes an element: millions of elements).
inline constexpr std::size_t kTreeProgramWalk = 16 * kMiB;
// The lists of a tile table and of its making (4 bytes a tile each, a few
// bytes a group or alias).
inline constexpr std::size_t kTileTable = 16 * kMiB;
// The containers open in the walk over a tree's labels past its first few
// (2,560 of up to 64 bytes), one stack for each form it walks: a tree read,
// a tree changed, a value on a tape.
inline constexpr std::size_t kLabelWalk = 160 * 1024;
inline constexpr std::size_t kLabelWalks = 3;
// Each list of graph records the mutator keeps between batches (nodes,
// nodegroups, edges, cards and their bindings: five lists).
inline constexpr std::size_t kGraphList = 16 * kMiB;
inline constexpr std::size_t kGraphLists = 5;
// The list a mutation request is read into.
inline constexpr std::size_t kMutations = 16 * kMiB;
// The tables of each lookup the mutator keeps over a list of graph records
// (seven lookups; eight bytes a slot, two slots a record and more, and an
// entry of 40 bytes a key).
inline constexpr std::size_t kWorkingLookup = 4 * kMiB;
inline constexpr std::size_t kWorkingLookups = 7;
// The short text a graph mutation puts together for each node it adds (the
// node's name as a translatable text, a widget's config with its label).
inline constexpr std::size_t kEditText = 4096;
}  // namespace spare_cap

inline constexpr std::size_t kThreadKeepsAtMost =
    spare_cap::kValueTape + spare_cap::kDataMembers + spare_cap::kTextTiles + spare_cap::kTreeWalk +
    spare_cap::kTreeTokens + spare_cap::kTreeProgramWalk + spare_cap::kTileTable +
    spare_cap::kLabelWalks * spare_cap::kLabelWalk + spare_cap::kGraphLists * spare_cap::kGraphList + spare_cap::kMutations +
    spare_cap::kWorkingLookups * spare_cap::kWorkingLookup + spare_cap::kEditText;

// The bytes a block holds: a container's capacity, or what a block of several
// containers says of itself (held_bytes()).
template <class Block>
std::size_t held_bytes(const Block& block) noexcept {
  if constexpr (requires { block.capacity(); })
    return block.capacity() * sizeof(typename Block::value_type);
  else
    return block.held_bytes();
}

// The thread's spare block of type `Block` (a container, or a struct of
// containers with held_bytes() and clear()), kept up to `kCap` bytes. Taking
// and handing back only move the containers: neither allocates.
template <class Block, std::size_t kCap>
class SpareBlock {
 public:
  static constexpr std::size_t kKeptBytes = kCap;

  // The spare (empty, with the room it had), leaving none behind: a block
  // taken meanwhile on the same thread starts empty.
  [[nodiscard]] static Block take() noexcept { return std::exchange(spare(), Block{}); }

  // Keeps `block`, emptied, for the thread's next take when it holds at most
  // kCap bytes and more than the spare kept now; `block` is then left with
  // the former spare, freed with it.
  static void give_back(Block& block) noexcept {
    const std::size_t bytes = held_bytes(block);
    Block& kept = spare();
    if (bytes > kCap || bytes <= held_bytes(kept)) return;
    block.clear();
    std::swap(kept, block);
  }

  // What the thread keeps now.
  static std::size_t kept_bytes() noexcept { return held_bytes(spare()); }

 private:
  static Block& spare() noexcept {
    thread_local Block block;
    return block;
  }
};

// A block taken from the thread's spare when made and handed back when
// destroyed: for a keeper whose storage is one block. Movable (a block moved
// from is empty and hands back nothing), not copyable.
template <class Block, std::size_t kCap>
class KeptBlock {
 public:
  using Spare = SpareBlock<Block, kCap>;
  KeptBlock() noexcept : block_(Spare::take()) {}
  ~KeptBlock() { Spare::give_back(block_); }
  KeptBlock(KeptBlock&&) noexcept = default;
  KeptBlock& operator=(KeptBlock&&) noexcept = default;
  KeptBlock(const KeptBlock&) = delete;
  KeptBlock& operator=(const KeptBlock&) = delete;

  Block& operator*() noexcept { return block_; }
  const Block& operator*() const noexcept { return block_; }
  Block* operator->() noexcept { return &block_; }
  const Block* operator->() const noexcept { return &block_; }

 private:
  Block block_;
};

}  // namespace brintel::util
