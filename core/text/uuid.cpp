#include "text/uuid.hpp"

#include <pthread.h>
#include <sys/random.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "text/hex.hpp"

namespace brintel::text {

namespace {

std::string bad_char(char c, std::size_t pos) {
  std::string m = "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `";
  m.push_back(c);
  m += "` at " + std::to_string(pos);
  return m;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define BRINTEL_SHA_EXTENSIONS 1

// Whether the processor has the SHA extensions (and SSE4.1, which they come with).
bool has_sha_extensions() {
  static const bool yes = __builtin_cpu_supports("sha") && __builtin_cpu_supports("sse4.1");
  return yes;
}

#define BRINTEL_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// Four message words, big-endian, in the order the SHA instructions take them.
BRINTEL_SHA_TARGET inline __m128i sha1_words(const std::uint8_t* p) {
  const __m128i byte_order = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), byte_order);
}

// The message steps a group of rounds takes part in: the first groups meet
// words not yet extended, the last ones extend words no group will use.
inline constexpr unsigned kMsg1 = 1, kXor = 2, kMsg2 = 4, kAllSteps = kMsg1 | kXor | kMsg2;

// Four rounds with round function F on message words `a`, whose E is made
// from `e`; meanwhile the next words are prepared from b, c, d (the steps
// Steps names).
template <int F, unsigned Steps = kAllSteps>
BRINTEL_SHA_TARGET inline void sha1_group(__m128i& abcd, __m128i& e_next, __m128i& e, __m128i a, __m128i& b,
                                          __m128i& c, __m128i& d) {
  e = _mm_sha1nexte_epu32(e, a);
  e_next = abcd;
  if constexpr ((Steps & kMsg2) != 0) b = _mm_sha1msg2_epu32(b, a);
  abcd = _mm_sha1rnds4_epu32(abcd, e, F);
  if constexpr ((Steps & kMsg1) != 0) d = _mm_sha1msg1_epu32(d, a);
  if constexpr ((Steps & kXor) != 0) c = _mm_xor_si128(c, a);
}

// One block of SHA-1 with the processor's SHA instructions: each
// sha1rnds4 makes four rounds, sha1msg1/sha1msg2 and xor extend the message
// four words at a time, sha1nexte derives the next E.
BRINTEL_SHA_TARGET void sha1_block_with_extensions(std::uint32_t* state, const std::uint8_t* p) {
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  const __m128i abcd_start = abcd;
  const __m128i e_start = e0;
  __m128i e1;
  __m128i m0 = sha1_words(p), m1 = sha1_words(p + 16), m2 = sha1_words(p + 32), m3 = sha1_words(p + 48);

  // Rounds 0-3 take E as it stands; every later group derives it.
  e0 = _mm_add_epi32(e0, m0);
  e1 = abcd;
  abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
  // Rounds 4-79 in groups of four, the first groups on the sixteen message
  // words, each group extending the message for the groups after it.
  sha1_group<0, kMsg1>(abcd, e0, e1, m1, m2, m3, m0);         // 4-7
  sha1_group<0, kMsg1 | kXor>(abcd, e1, e0, m2, m3, m0, m1);  // 8-11
  sha1_group<0>(abcd, e0, e1, m3, m0, m1, m2);                // 12-15
  sha1_group<0>(abcd, e1, e0, m0, m1, m2, m3);                // 16-19
  sha1_group<1>(abcd, e0, e1, m1, m2, m3, m0);                // 20-23
  sha1_group<1>(abcd, e1, e0, m2, m3, m0, m1);                // 24-27
  sha1_group<1>(abcd, e0, e1, m3, m0, m1, m2);                // 28-31
  sha1_group<1>(abcd, e1, e0, m0, m1, m2, m3);                // 32-35
  sha1_group<1>(abcd, e0, e1, m1, m2, m3, m0);                // 36-39
  sha1_group<2>(abcd, e1, e0, m2, m3, m0, m1);                // 40-43
  sha1_group<2>(abcd, e0, e1, m3, m0, m1, m2);                // 44-47
  sha1_group<2>(abcd, e1, e0, m0, m1, m2, m3);                // 48-51
  sha1_group<2>(abcd, e0, e1, m1, m2, m3, m0);                // 52-55
  sha1_group<2>(abcd, e1, e0, m2, m3, m0, m1);                // 56-59
  sha1_group<3>(abcd, e0, e1, m3, m0, m1, m2);                // 60-63
  sha1_group<3>(abcd, e1, e0, m0, m1, m2, m3);                // 64-67
  sha1_group<3, kMsg2 | kXor>(abcd, e0, e1, m1, m2, m3, m0);  // 68-71
  sha1_group<3, kMsg2>(abcd, e1, e0, m2, m3, m0, m1);         // 72-75
  sha1_group<3, 0>(abcd, e0, e1, m3, m0, m1, m2);             // 76-79

  e0 = _mm_sha1nexte_epu32(e0, e_start);
  abcd = _mm_add_epi32(abcd, abcd_start);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));
}
#endif

// SHA-1 (FIPS 180-4), for name-based UUIDs. Its own rather than libuuid's,
// whose digest pads the message one byte per call and so spends three
// quarters of a UUID's time on the padding.
class Sha1 {
 public:
  // `extensions`: use the processor's SHA instructions (where it has them).
  explicit Sha1(bool extensions) : extensions_(extensions) {}

  void update(const void* data, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    length_ += n;
    if (used_ > 0) {
      const std::size_t k = std::min(n, block_.size() - used_);
      std::memcpy(block_.data() + used_, p, k);
      used_ += k;
      p += k;
      n -= k;
      if (used_ < block_.size()) return;
      compress(block_.data());
      used_ = 0;
    }
    for (; n >= block_.size(); p += block_.size(), n -= block_.size()) compress(p);
    std::memcpy(block_.data(), p, n);
    used_ = n;
  }

  std::array<std::uint8_t, 20> digest() {
    const std::uint64_t bits = length_ * 8;
    // A 1 bit, zeros up to 8 bytes short of a block end, the length in bits.
    block_[used_++] = 0x80;
    if (used_ > 56) {
      std::fill(block_.begin() + static_cast<std::ptrdiff_t>(used_), block_.end(), 0);
      compress(block_.data());
      used_ = 0;
    }
    std::fill(block_.begin() + static_cast<std::ptrdiff_t>(used_), block_.begin() + 56, 0);
    for (int i = 0; i < 8; ++i) block_[56 + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
    compress(block_.data());
    std::array<std::uint8_t, 20> out{};
    for (std::size_t i = 0; i < 5; ++i)
      for (std::size_t j = 0; j < 4; ++j) out[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
    return out;
  }

 private:
  static std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

  // Five rounds. A round makes a new first word and shifts the five along;
  // here the words stay in place and their roles turn instead, back to the
  // start after five rounds.
  template <class F>
  static void rounds5(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d, std::uint32_t& e,
                      const std::uint32_t* w, std::uint32_t k, F f) {
    e += rotl(a, 5) + f(b, c, d) + k + w[0];
    b = rotl(b, 30);
    d += rotl(e, 5) + f(a, b, c) + k + w[1];
    a = rotl(a, 30);
    c += rotl(d, 5) + f(e, a, b) + k + w[2];
    e = rotl(e, 30);
    b += rotl(c, 5) + f(d, e, a) + k + w[3];
    d = rotl(d, 30);
    a += rotl(b, 5) + f(c, d, e) + k + w[4];
    c = rotl(c, 30);
  }

  void compress(const std::uint8_t* p) {
#ifdef BRINTEL_SHA_EXTENSIONS
    if (extensions_ && has_sha_extensions()) {
      sha1_block_with_extensions(state_.data(), p);
      return;
    }
#endif
    std::uint32_t w[80];
    for (int t = 0; t < 16; ++t)
      w[t] = (std::uint32_t{p[4 * t]} << 24) | (std::uint32_t{p[4 * t + 1]} << 16) |
             (std::uint32_t{p[4 * t + 2]} << 8) | std::uint32_t{p[4 * t + 3]};
    for (int t = 16; t < 80; ++t) w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
    // The four stages of 20 rounds, each with its own function and constant.
    auto choose = [](std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (~x & z); };
    auto parity = [](std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; };
    auto majority = [](std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (x & z) | (y & z); };
    for (int t = 0; t < 20; t += 5) rounds5(a, b, c, d, e, w + t, 0x5A827999, choose);
    for (int t = 20; t < 40; t += 5) rounds5(a, b, c, d, e, w + t, 0x6ED9EBA1, parity);
    for (int t = 40; t < 60; t += 5) rounds5(a, b, c, d, e, w + t, 0x8F1BBCDC, majority);
    for (int t = 60; t < 80; t += 5) rounds5(a, b, c, d, e, w + t, 0xCA62C1D6, parity);
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
  }

  std::array<std::uint32_t, 5> state_{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::array<std::uint8_t, 64> block_{};
  std::size_t used_ = 0;
  std::uint64_t length_ = 0;
  bool extensions_;
};

Uuid name_based(const Uuid& ns, std::string_view name, bool extensions) {
  // RFC 4122 section 4.3: the first 16 bytes of the SHA-1 of the namespace
  // and the name, stamped with the version and the variant.
  Sha1 h(extensions);
  h.update(ns.bytes.data(), ns.bytes.size());
  h.update(name.data(), name.size());
  const std::array<std::uint8_t, 20> digest = h.digest();
  Uuid u;
  std::copy_n(digest.begin(), 16, u.bytes.begin());
  u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0F) | 0x50);
  u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3F) | 0x80);
  return u;
}

}  // namespace

std::string Uuid::to_string() const {
  std::string out(36, '-');
  std::size_t k = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) ++k;  // past a '-'
    out[k++] = kHexDigits[bytes[i] >> 4];
    out[k++] = kHexDigits[bytes[i] & 15];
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

Uuid uuid_v5(const Uuid& ns, std::string_view name) { return name_based(ns, name, true); }

namespace detail {
Uuid uuid_v5_portable(const Uuid& ns, std::string_view name) { return name_based(ns, name, false); }
}  // namespace detail

}  // namespace brintel::text
