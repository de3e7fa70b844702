#include "util/run_memory.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace brintel::util {

std::uint64_t RunMemory::new_batch() noexcept {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

RunMemory& RunMemory::of_thread(std::uint64_t batch) noexcept {
  thread_local RunMemory memory;
  if (memory.batch_ != batch) {
    memory.reset();
    memory.batch_ = batch;
  }
  return memory;
}

std::string_view RunMemory::keep(std::string_view bytes) {
  const std::size_t n = bytes.size();
  if (blocks_.empty() || blocks_.back().size - used_ < n) {
    // A result larger than a block gets a block of its own.
    const std::size_t size = std::max(kKeptBytes, n);
    blocks_.push_back(Block{std::make_unique_for_overwrite<char[]>(size), size});
    used_ = 0;
  }
  char* at = blocks_.back().bytes.get() + used_;
  if (n) std::memcpy(at, bytes.data(), n);
  used_ += n;
  return std::string_view(at, n);
}

std::size_t RunMemory::held_bytes() const noexcept {
  std::size_t bytes = 0;
  for (const Block& b : blocks_) bytes += b.size;
  return bytes;
}

void RunMemory::reset() noexcept {
  // The first block is kept for the next batch when it is of the usual
  // size; the others are freed here, on the thread that made them.
  if (!blocks_.empty() && blocks_.front().size > kKeptBytes) blocks_.clear();
  if (blocks_.size() > 1) blocks_.resize(1);
  used_ = 0;
}

}  // namespace brintel::util
