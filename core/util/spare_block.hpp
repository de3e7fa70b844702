// Storage a thread keeps from one call to the next. A conversion fills a few
// blocks (lists of tiles, of tokens, of values read ahead); a thread that
// converts resource after resource reuses the blocks the last one ended with
// instead of taking fresh pages from the system and faulting them in for
// each. Per kind of block, a thread keeps one: the largest handed back so
// far, emptied, up to that kind's cap (SpareBlock), or the one it uses in
// place with its room held to the cap after each use (ThreadBlock); it is
// freed when the thread exits.
//
// Every block a thread keeps between calls is one of these, its cap listed
// below with its reason. The caps fit ordinary resources and graphs (a few
// thousand tiles or nodes) with room to spare; a block grown past its cap by
// a larger one is freed when that call is done, so that after any call a
// thread keeps at most kThreadKeepsAtMost, the sum of the caps, and a pool
// worker no more than the conversions' part of it. The module's other
// thread-locals hold a few bytes of state, not a call's storage: the
// interrupt check, the stack's limit, the scopes' pointers, the random pool
// (4 KiB, fixed).
#pragma once

#include <cstddef>
#include <utility>

namespace brintel::util {

namespace spare_cap {
inline constexpr std::size_t kKiB = 1024;
inline constexpr std::size_t kMiB = kKiB * kKiB;
// A tape of values read ahead (json::ValueTape): some 1.4 bytes a byte of a
// resource's text, so a resource of some 700 KiB of text.
inline constexpr std::size_t kValueTape = 1 * kMiB;
// The data members of one resource's tiles (DataTextStore, 64 bytes a
// member): some 8,000 members.
inline constexpr std::size_t kDataMembers = 512 * kKiB;
// The members of the one tile's data being read, before they join the
// others (64 bytes a member).
inline constexpr std::size_t kTileMembers = 64 * kKiB;
// The tiles of one resource read for its tree (320 bytes a tile): some 1,600
// tiles.
inline constexpr std::size_t kTextTiles = 512 * kKiB;
// The lists of the tree-to-tiles walk.
inline constexpr std::size_t kTreeWalk = 512 * kKiB;
// The tokens of a tree read for the walk.
inline constexpr std::size_t kTreeTokens = 512 * kKiB;
// The stacks of the walk that renders a resource's tree from its tiles
// (4 to 32 bytes an element).
inline constexpr std::size_t kTreeProgramWalk = 256 * kKiB;
// The lists of a tile table and of its making (4 bytes a tile each, a few
// bytes a group or alias).
inline constexpr std::size_t kTileTable = 256 * kKiB;
// The containers open in the walk over a tree's labels past its first few
// (2,560 of up to 64 bytes), one stack for each form it walks: a tree read,
// a tree changed, a value on a tape.
inline constexpr std::size_t kLabelWalk = 160 * kKiB;
inline constexpr std::size_t kLabelWalks = 3;
// The elements and members of the containers a JSON reader has open (40 and
// 72 bytes each), shared by the readers nested on the thread: a list of some
// 10,000 resources, or a graph's nodes, read whole.
inline constexpr std::size_t kReaderStacks = 1 * kMiB;
// The compact text of one value read as it stands (a widget's or node's
// config, a tile's value) before it is handed on in one piece.
inline constexpr std::size_t kCompactText = 256 * kKiB;
// A translatable text with escapes, decoded before it is copied.
inline constexpr std::size_t kDecodedText = 64 * kKiB;
// The objects of one resource's tree written as one run before it is
// copied out to the element that carries it to the thread making them (some
// 2 bytes a byte of the resource's text).
inline constexpr std::size_t kFlatTree = 256 * kKiB;
// The block a pool worker keeps the objects of a batch's elements in, each
// one run, while the batch runs (util/run_memory.hpp): some hundred trees or
// resources of the corpus before a further block is taken.
inline constexpr std::size_t kRunMemory = 512 * kKiB;
// The text of a result handed to Python in one piece (a graph's JSON: the
// largest graphs in use write some 1 MB).
inline constexpr std::size_t kResultText = 2 * kMiB;
// Each list of graph records the mutator keeps between batches (nodes,
// nodegroups, edges, cards and their bindings: five lists; a node takes 672
// bytes, so some 780 nodes).
inline constexpr std::size_t kGraphList = 512 * kKiB;
inline constexpr std::size_t kGraphLists = 5;
// The text of the thread's last written mutation batch and the same text
// with its record lists left empty, kept so that a batch given that text
// back copies the lists it leaves alone (graph_mutator/written_batch.hpp).
inline constexpr std::size_t kBatchOutput = 2 * kMiB;
// The list a mutation request is read into.
inline constexpr std::size_t kMutations = 256 * kKiB;
// The tables of each lookup the mutator keeps over a list of graph records
// (seven lookups; eight bytes a slot, two slots a record and more, and an
// entry of 40 bytes a key: some 2,000 keys).
inline constexpr std::size_t kWorkingLookup = 128 * kKiB;
inline constexpr std::size_t kWorkingLookups = 7;
// The short text a graph mutation puts together for each node it adds (the
// node's name as a translatable text, a widget's config with its label).
inline constexpr std::size_t kEditText = 4096;
// The last few widget configs a mutation labelled, each split where the
// label goes (graph_mutator::labelled_config).
inline constexpr std::size_t kWidgetSplits = 64 * kKiB;
}  // namespace spare_cap

// What a pool worker may keep: the blocks of the conversions and the reading
// and label walks under them.
inline constexpr std::size_t kConversionKeepsAtMost =
    spare_cap::kValueTape + spare_cap::kDataMembers + spare_cap::kTileMembers + spare_cap::kTextTiles +
    spare_cap::kTreeWalk + spare_cap::kTreeTokens + spare_cap::kTreeProgramWalk + spare_cap::kTileTable +
    spare_cap::kLabelWalks * spare_cap::kLabelWalk + spare_cap::kReaderStacks + spare_cap::kCompactText +
    spare_cap::kDecodedText + spare_cap::kFlatTree + spare_cap::kRunMemory;

// What any thread may keep: the above, and the results and graph mutations
// of the calling threads.
inline constexpr std::size_t kThreadKeepsAtMost =
    kConversionKeepsAtMost + spare_cap::kResultText + spare_cap::kBatchOutput +
    spare_cap::kGraphLists * spare_cap::kGraphList + spare_cap::kMutations +
    spare_cap::kWorkingLookups * spare_cap::kWorkingLookup + spare_cap::kEditText + spare_cap::kWidgetSplits;

// A few MiB: more is not kept for the next call but taken afresh.
static_assert(kThreadKeepsAtMost <= 14 * spare_cap::kMiB);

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

// The thread's own block of type `Block`, used in place rather than taken
// and handed back: by users that nest strictly on the thread (each adds past
// what the one outside it holds and takes it off again), or that tell from
// the block whether it is in use, or that keep contents in it (a cache).
// When the outermost is done with it, hold_to_cap frees its room if it has
// grown past kCap. `Tag` is the user's own type: each user keeps its own
// block, whatever type of block another keeps.
template <class Tag, class Block, std::size_t kCap>
class ThreadBlock {
 public:
  static constexpr std::size_t kKeptBytes = kCap;

  static Block& get() noexcept {
    thread_local Block block;
    return block;
  }

  // `block` is get()'s answer, found once by the caller.
  static void hold_to_cap(Block& block) noexcept {
    if (held_bytes(block) <= kCap) return;
    // Moved out, room and all, and freed here (a string assigned an empty
    // one would keep its room).
    Block gone(std::move(block));
    block = Block{};
  }

  // What the thread keeps now.
  static std::size_t kept_bytes() noexcept { return held_bytes(get()); }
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
