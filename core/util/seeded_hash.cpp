#include "util/seeded_hash.hpp"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace brintel::util {

namespace {

// Spreads the bits of a word (the finaliser of splitmix64).
std::uint64_t spread(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

}  // namespace

HashSecret draw_hash_secret() noexcept {
  HashSecret k{};
  auto* out = reinterpret_cast<unsigned char*>(&k);
  std::size_t left = sizeof k;
  while (left > 0) {
    const ssize_t got = getrandom(out, left, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    out += got;
    left -= static_cast<std::size_t>(got);
  }
  if (left > 0) {
    // No kernel source: the clock, the process and where things lie in
    // memory, which an input cannot see either.
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::uint64_t x = now ^ static_cast<std::uint64_t>(getpid()) << 32 ^ reinterpret_cast<std::uintptr_t>(&k);
    k = HashSecret{spread(x), spread(x + 1), spread(x + 2)};
  }
  return k;
}

}  // namespace brintel::util
