// Memory a pool worker writes the results of one batch's elements into, for
// the thread making their objects to read while the batch runs: each result
// one contiguous piece, taken in order from blocks the worker owns, never
// freed one result at a time and never by another thread. The worker resets
// it itself when it first keeps a result for a later batch: by then every
// result of the earlier batch has been read (a batch ends only once its
// elements are all taken, and a worker serves one batch at a time).
//
// Threading: each thread has its own (of_thread); a result kept there is
// read by another thread only after the element carrying it is published
// to that thread (the pipeline's release and acquire).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "util/spare_block.hpp"

namespace brintel::util {

class RunMemory {
 public:
  // A mark for a new batch, different from every earlier one.
  [[nodiscard]] static std::uint64_t new_batch() noexcept;
  // The calling thread's memory for the batch of mark `batch`: reset first
  // when it last kept results for another batch.
  [[nodiscard]] static RunMemory& of_thread(std::uint64_t batch) noexcept;

  // A copy of `bytes`, valid until the memory is reset.
  [[nodiscard]] std::string_view keep(std::string_view bytes);

  // What the thread keeps between batches: one block of kKeptBytes at most.
  static constexpr std::size_t kKeptBytes = spare_cap::kRunMemory;
  std::size_t held_bytes() const noexcept;

 private:
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
  };
  void reset() noexcept;

  std::vector<Block> blocks_;
  std::size_t used_ = 0;  // of the last block
  std::uint64_t batch_ = 0;
};

}  // namespace brintel::util
