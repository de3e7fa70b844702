#include "text/uuid.hpp"

#include <pthread.h>
#include <sys/random.h>
#include <uuid/uuid.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "text/hex.hpp"

namespace brintel::text {

namespace {

std::string bad_char(char c, std::size_t pos) {
  std::string m = "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `";
  m.push_back(c);
  m += "` at " + std::to_string(pos);
  return m;
}

}  // namespace

std::string Uuid::to_string() const {
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHexDigits[bytes[static_cast<std::size_t>(i)] >> 4]);
    out.push_back(kHexDigits[bytes[static_cast<std::size_t>(i)] & 15]);
  }
  return out;
}

std::expected<Uuid, std::string> parse_uuid(std::string_view s) {
  std::size_t offset = 0;  // characters before the digits, for positions
  std::string_view body = s;
  bool hyphenated;
  if (s.size() == 32) {
    hyphenated = false;
  } else if (s.size() == 36) {
    hyphenated = true;
  } else if (s.size() == 38 && s.front() == '{' && s.back() == '}') {
    body = s.substr(1, 36);
    offset = 1;
    hyphenated = true;
  } else if (s.size() == 45 && s.substr(0, 9) == "urn:uuid:") {
    body = s.substr(9);
    offset = 9;
    hyphenated = true;
  } else {
    if (s.size() == 38 && s.front() != '{') return std::unexpected(bad_char(s.front(), 1));
    return std::unexpected("invalid length: expected length 32 for simple format, found " + std::to_string(s.size()));
  }
  Uuid u;
  int nib = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (c != '-') return std::unexpected(bad_char(c, offset + i + 1));
      continue;
    }
    int h = hex_digit_value(c);
    if (h < 0) return std::unexpected(bad_char(c, offset + i + 1));
    u.bytes[static_cast<std::size_t>(nib / 2)] |= static_cast<std::uint8_t>(nib % 2 == 0 ? h << 4 : h);
    ++nib;
  }
  return u;
}

bool is_uuid(std::string_view s) { return parse_uuid(s).has_value(); }

namespace {

// Counts forks; a child process starts a new generation, so that it never
// hands out random bytes its parent drew (and may hand out too).
std::atomic<unsigned> g_fork_generation{0};
void new_generation_after_fork() { g_fork_generation.fetch_add(1, std::memory_order_relaxed); }

// Random bytes drawn from the kernel a block at a time: one system call
// serves 256 identifiers instead of one.
struct RandomPool {
  std::array<std::uint8_t, 4096> bytes;
  std::size_t used = 4096;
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

}  // namespace

Uuid uuid_v4() {
  static std::once_flag registered;
  std::call_once(registered, [] { pthread_atfork(nullptr, nullptr, new_generation_after_fork); });
  // Allocated on first use: a module loaded into a running interpreter has
  // little room for thread-local storage of its own.
  thread_local std::unique_ptr<RandomPool> pool_storage;
  if (!pool_storage) pool_storage = std::make_unique<RandomPool>();
  RandomPool& pool = *pool_storage;
  Uuid u;
  const unsigned generation = g_fork_generation.load(std::memory_order_relaxed);
  if (pool.generation != generation) {
    pool.generation = generation;
    pool.used = pool.bytes.size();
  }
  if (pool.used + u.bytes.size() > pool.bytes.size()) {
    if (!draw(pool.bytes.data(), pool.bytes.size())) {
      uuid_generate_random(u.bytes.data());
      return u;
    }
    pool.used = 0;
  }
  std::memcpy(u.bytes.data(), pool.bytes.data() + pool.used, u.bytes.size());
  std::memset(pool.bytes.data() + pool.used, 0, u.bytes.size());  // each draw is handed out once
  pool.used += u.bytes.size();
  u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0F) | 0x40);  // version 4
  u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return u;
}

Uuid uuid_v5(const Uuid& ns, std::string_view name) {
  Uuid u;
  uuid_generate_sha1(u.bytes.data(), ns.bytes.data(), name.data(), name.size());
  return u;
}

}  // namespace brintel::text
