#include "text/uuid.hpp"

#include <uuid/uuid.h>

#include <algorithm>
#include <cstring>

#include "text/hex.hpp"

namespace brintel::text {

namespace {

std::string bad_char(char c, std::size_t pos) {
  std::string m = "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `";
  m.push_back(c);
  m += "` at " + std::to_string(pos);
  return m;
}

// SHA-1 (FIPS 180-4), for name-based UUIDs. Its own rather than libuuid's,
// whose digest pads the message one byte per call and so spends three
// quarters of a UUID's time on the padding.
class Sha1 {
 public:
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
};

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

Uuid uuid_v4() {
  Uuid u;
  uuid_generate_random(u.bytes.data());
  return u;
}

Uuid uuid_v5(const Uuid& ns, std::string_view name) {
  // RFC 4122 section 4.3: the first 16 bytes of the SHA-1 of the namespace
  // and the name, stamped with the version and the variant.
  Sha1 h;
  h.update(ns.bytes.data(), ns.bytes.size());
  h.update(name.data(), name.size());
  const std::array<std::uint8_t, 20> digest = h.digest();
  Uuid u;
  std::copy_n(digest.begin(), 16, u.bytes.begin());
  u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0F) | 0x50);
  u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3F) | 0x80);
  return u;
}

}  // namespace brintel::text
