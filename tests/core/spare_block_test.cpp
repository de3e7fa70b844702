// The storage a thread keeps between calls: the largest block handed back so
// far up to the cap, handed out again emptied with its room, one per thread.
#include "util/spare_block.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace util = brintel::util;

namespace {

using Words = std::vector<std::uint64_t>;
// 1 KiB: 128 words.
using SpareWords = util::SpareBlock<Words, 1024>;

Words block_of(std::size_t capacity) {
  Words w;
  w.reserve(capacity);
  w.assign(capacity / 2, 7);
  return w;
}

// A block of two containers, which tells its own size.
struct Pair {
  std::vector<std::uint32_t> numbers;
  std::string text;
  std::size_t held_bytes() const noexcept { return util::held_bytes(numbers) + text.capacity(); }
  void clear() noexcept {
    numbers.clear();
    text.clear();
  }
};
using SparePair = util::SpareBlock<Pair, 4096>;

}  // namespace

// Blocks handed back in turn (by capacity in words): the spare is the largest
// so far within the cap; a block over the cap, or no larger than the spare,
// is not kept.
TEST(SpareBlock, KeepsTheLargestWithinTheCap) {
  struct Case {
    std::size_t given;  // capacity in words
    std::size_t kept;   // the spare's capacity afterwards
  };
  const std::vector<Case> cases = {
      {10, 10},    // the first
      {5, 10},     // smaller: not kept
      {10, 10},    // as large: not kept
      {50, 50},    // larger
      {129, 50},   // one word over the cap
      {128, 128},  // exactly the cap
      {1000, 128},
  };
  (void)SpareWords::take();
  for (const Case& c : cases) {
    Words block = block_of(c.given);
    SpareWords::give_back(block);
    EXPECT_EQ(SpareWords::kept_bytes(), c.kept * sizeof(std::uint64_t)) << "given " << c.given;
  }
  (void)SpareWords::take();
}

// A take hands the spare back empty with its room (the same storage, so no
// allocation), and leaves none behind for a second take.
TEST(SpareBlock, HandsBackTheSameRoomEmptied) {
  (void)SpareWords::take();
  Words block = block_of(64);
  const std::uint64_t* storage = block.data();
  SpareWords::give_back(block);
  Words again = SpareWords::take();
  EXPECT_TRUE(again.empty());
  EXPECT_EQ(again.capacity(), 64u);
  EXPECT_EQ(again.data(), storage);
  EXPECT_EQ(SpareWords::kept_bytes(), 0u);
  EXPECT_EQ(SpareWords::take().capacity(), 0u);

  (void)SparePair::take();
  Pair pair;
  pair.numbers.assign(100, 1);
  pair.text.assign(1000, 'x');
  const std::size_t held = pair.held_bytes();
  SparePair::give_back(pair);
  EXPECT_EQ(SparePair::kept_bytes(), held);
  const Pair back = SparePair::take();
  EXPECT_TRUE(back.numbers.empty());
  EXPECT_TRUE(back.text.empty());
  EXPECT_EQ(back.held_bytes(), held);
}

// A kept block starts with the spare and hands its storage back when it
// goes; one moved from hands back nothing (the spare stays the moved one's).
TEST(SpareBlock, KeptBlockTakesAndHandsBack) {
  using Kept = util::KeptBlock<Words, 1024>;
  (void)SpareWords::take();
  const std::uint64_t* storage = nullptr;
  {
    Kept kept;
    EXPECT_EQ(kept->capacity(), 0u);
    kept->assign(40, 3);
    storage = kept->data();
  }
  EXPECT_EQ(SpareWords::kept_bytes(), 40 * sizeof(std::uint64_t));
  {
    Kept first;
    EXPECT_TRUE(first->empty());
    EXPECT_EQ(first->data(), storage);
    Kept second(std::move(first));
    EXPECT_EQ(second->data(), storage);
  }
  Words back = SpareWords::take();
  EXPECT_EQ(back.data(), storage);
}

// Each thread keeps its own spare: one handed back on another thread is not
// seen here, and one kept here is not seen there.
TEST(SpareBlock, OnePerThread) {
  (void)SpareWords::take();
  Words mine = block_of(32);
  SpareWords::give_back(mine);
  std::size_t seen_there = 1;
  std::thread([&] {
    seen_there = SpareWords::kept_bytes();
    Words theirs = block_of(100);
    SpareWords::give_back(theirs);
  }).join();
  EXPECT_EQ(seen_there, 0u);
  EXPECT_EQ(SpareWords::kept_bytes(), 32 * sizeof(std::uint64_t));
  (void)SpareWords::take();
}

// A block used in place keeps what it holds while within its cap and is
// freed once grown past it; two users of one type of block keep one each.
TEST(ThreadBlock, HeldToItsCapInPlace) {
  struct First;
  struct Second;
  using FirstWords = util::ThreadBlock<First, Words, 1024>;
  using SecondWords = util::ThreadBlock<Second, Words, 1024>;
  Words& first = FirstWords::get();
  first.assign(100, 5);
  FirstWords::hold_to_cap(first);
  EXPECT_EQ(first.size(), 100u);
  EXPECT_EQ(&FirstWords::get(), &first);
  EXPECT_TRUE(SecondWords::get().empty());
  first.assign(129, 5);
  FirstWords::hold_to_cap(first);
  EXPECT_EQ(FirstWords::kept_bytes(), 0u);
  EXPECT_TRUE(first.empty());
}
