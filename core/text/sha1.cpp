/*
 * Computes SHA-1 over input that may arrive in pieces of any size. update compresses whole blocks
 * straight from the caller's memory and keeps the rest in block_, so used_ is below 64 between
 * calls. digest pads that rest, compresses it and reads the state out big-endian.
 */
#include "text/sha1.hpp"

#include <algorithm>
#include <cstring>

namespace brintel::text {

namespace {

// n must lie in 1 to 31, as a shift by 32 is undefined.
std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Five rounds. A round makes a new first word and shifts the five along;
// here the words stay in place and their roles turn instead, back to the
// start after five rounds.
template <class F>
void rounds5(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d, std::uint32_t& e,
             const std::uint32_t* w, std::uint32_t k, F f) {
  // e now holds the new first word, so the next round reads e where this one read a.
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

}  // namespace

Sha1::Sha1(Path path) : extensions_(path == Path::Best && detail::sha1_extensions_available()) {}

void Sha1::update(const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  length_ += n;
  if (used_ > 0) {
    // With 60 bytes held and 10 given, 4 complete the block and 6 are left for the code below.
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

std::array<std::uint8_t, 20> Sha1::digest() {
  // The padding is written directly into block_, so length_ counts message bytes alone.
  const std::uint64_t bits = length_ * 8;
  // A 1 bit, zeros up to 8 bytes short of a block end, the length in bits.
  block_[used_++] = 0x80;
  // The length needs the last 8 bytes. A rest of 55 bytes plus the marker makes 56 and still fits;
  // 56 bytes need a second block.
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

void Sha1::compress(const std::uint8_t* p) {
  if (extensions_) {
    detail::sha1_block_with_extensions(state_.data(), p);
    return;
  }
  std::uint32_t w[80];
  for (int t = 0; t < 16; ++t)
    w[t] = (std::uint32_t{p[4 * t]} << 24) | (std::uint32_t{p[4 * t + 1]} << 16) | (std::uint32_t{p[4 * t + 2]} << 8) |
           std::uint32_t{p[4 * t + 3]};
  // Each later word mixes four earlier ones, so the words must be filled in ascending order.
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
  // Adding to the old state, not replacing it, chains each block to those before it.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
}

}  // namespace brintel::text
