#include "text/uuid.hpp"

#include <pthread.h>
#include <sys/random.h>
#include <uuid/uuid.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>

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

// Random ids come from one engine per thread, seeded from the operating
// system, so that worker threads never share an unsynchronised generator and
// need no system call per id. Every child process bumps the fork generation,
// and a thread that sees a new generation reseeds: a forked child never
// repeats its parent's ids.
std::atomic<unsigned> g_fork_generation{0};
void bump_fork_generation() { g_fork_generation.fetch_add(1, std::memory_order_relaxed); }
const bool g_fork_handler = pthread_atfork(nullptr, nullptr, &bump_fork_generation) == 0;

struct RandomSource {
  std::mt19937_64 engine;
  unsigned generation = 0;

  void seed() {
    std::array<std::uint32_t, 16> words{};
    auto* out = reinterpret_cast<unsigned char*>(words.data());
    std::size_t got = 0;
    while (got < sizeof words) {
      const ssize_t r = getrandom(out + got, sizeof words - got, 0);
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    if (got < sizeof words) {
      std::random_device device;
      for (auto& w : words) w = device();
    }
    std::seed_seq seq(words.begin(), words.end());
    engine.seed(seq);
  }
};

std::mt19937_64& thread_engine() {
  // The engine's state lives on the heap: the module's thread-local block must
  // stay small, since a module loaded at run time gets only a little of it.
  thread_local std::unique_ptr<RandomSource> source;
  const unsigned generation = g_fork_generation.load(std::memory_order_relaxed);
  if (!source || source->generation != generation) {
    if (!source) source = std::make_unique<RandomSource>();
    source->seed();
    source->generation = generation;
  }
  return source->engine;
}

}  // namespace

Uuid uuid_v4() {
  (void)g_fork_handler;
  Uuid u;
  auto& engine = thread_engine();
  for (std::size_t half = 0; half < 2; ++half) {
    std::uint64_t bits = engine();
    for (std::size_t i = 0; i < 8; ++i) u.bytes[half * 8 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
  }
  u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0f) | 0x40);  // version 4
  u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return u;
}

Uuid uuid_v5(const Uuid& ns, std::string_view name) {
  Uuid u;
  uuid_generate_sha1(u.bytes.data(), ns.bytes.data(), name.data(), name.size());
  return u;
}

}  // namespace brintel::text
