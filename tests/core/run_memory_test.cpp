// The memory a worker keeps a batch's results in: each kept result an equal
// copy that stays in place while more are kept, whatever their sizes, and
// the memory reset once the thread keeps a result for another batch.

#include "util/run_memory.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using brintel::util::RunMemory;

TEST(RunMemory, KeptResultsStayInPlaceUntilTheNextBatch) {
  constexpr std::size_t kBlock = RunMemory::kKeptBytes;
  // Sizes of the results of one batch: none, small ones, one that just fills
  // a block, one larger than a block, then small ones again.
  const std::vector<std::vector<std::size_t>> cases = {
      {0, 1, 7}, {kBlock}, {kBlock - 3, 5, 3}, {100, kBlock * 2 + 1, 100}, std::vector<std::size_t>(1000, 1500),
  };
  for (const std::vector<std::size_t>& sizes : cases) {
    const std::uint64_t batch = RunMemory::new_batch();
    RunMemory& memory = RunMemory::of_thread(batch);
    std::vector<std::string> given;
    std::vector<std::string_view> kept;
    for (std::size_t k = 0; k < sizes.size(); ++k) {
      std::string text(sizes[k], '\0');
      for (std::size_t j = 0; j < text.size(); ++j) text[j] = static_cast<char>('a' + (j * 7 + k) % 26);
      kept.push_back(memory.keep(text));
      given.push_back(std::move(text));
      EXPECT_NE(kept.back().data(), given.back().data());
    }
    // Asked again for the same batch, the thread's memory keeps what it has.
    EXPECT_EQ(&RunMemory::of_thread(batch), &memory);
    for (std::size_t k = 0; k < kept.size(); ++k) EXPECT_EQ(kept[k], given[k]) << k;
    // Another batch finds the thread's memory reset to one block at most.
    EXPECT_EQ(&RunMemory::of_thread(RunMemory::new_batch()), &memory);
    EXPECT_LE(memory.held_bytes(), RunMemory::kKeptBytes);
  }
}
