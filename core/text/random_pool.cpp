#include "text/random_pool.hpp"

#include <pthread.h>
#include <sys/random.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

namespace brintel::text {

namespace {

// Counts forks; a child process starts a new generation, and a pool filled in
// an older generation is dropped before its next use.
std::atomic<unsigned> g_fork_generation{0};
void new_generation_after_fork() { g_fork_generation.fetch_add(1, std::memory_order_relaxed); }

struct RandomPool {
  std::array<std::uint8_t, kRandomPoolBytes> bytes;
  std::size_t used = kRandomPoolBytes;
  unsigned generation = 0;
};

bool draw(std::uint8_t* out, std::size_t n) {
  while (n > 0) {
    const ssize_t got = getrandom(out, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

RandomPool& this_threads_pool() {
  static std::once_flag registered;
  std::call_once(registered, [] { pthread_atfork(nullptr, nullptr, new_generation_after_fork); });
  // Allocated on first use: a module loaded into a running interpreter has
  // little room for thread-local storage of its own.
  thread_local std::unique_ptr<RandomPool> pool;
  if (!pool) pool = std::make_unique<RandomPool>();
  return *pool;
}

}  // namespace

bool take_random_bytes(std::uint8_t* out, std::size_t n) {
  if (n > kRandomPoolBytes) return false;
  RandomPool& pool = this_threads_pool();
  const unsigned generation = g_fork_generation.load(std::memory_order_relaxed);
  if (pool.generation != generation) {
    pool.generation = generation;
    pool.used = pool.bytes.size();
  }
  if (pool.used + n > pool.bytes.size()) {
    if (!draw(pool.bytes.data(), pool.bytes.size())) return false;
    pool.used = 0;
  }
  std::memcpy(out, pool.bytes.data() + pool.used, n);
  std::memset(pool.bytes.data() + pool.used, 0, n);  // each draw is handed out once
  pool.used += n;
  return true;
}

}  // namespace brintel::text
