// The one hash of texts for tables that input fills (ids, keys, aliases,
// IRIs): keyed by a secret drawn from the kernel's random source once per
// process, so that no input can pick texts that share a slot. A forked child
// keeps its parent's secret. Tables built with it serve lookups only: no
// output order may follow it, since it differs from run to run.
//
// The text is read eight bytes at a time (a 36-byte id in three
// multiplications, the last sixteen bytes overlapping what came before),
// each step a 64x64 to 128-bit product folded to 64 bits, which spreads
// every input bit over both halves (open-addressing tables probe with the
// low bits and compare the high ones). Every step mixes in secret words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace brintel::util {

struct HashSecret {
  std::uint64_t k0, k1, k2;
};

// A fresh secret from the kernel's random source (or, should that fail, from
// the clock and addresses): called once per process by hash_secret.
HashSecret draw_hash_secret() noexcept;

// The process's secret, drawn on first use (thread-safe).
inline const HashSecret& hash_secret() noexcept {
  static const HashSecret secret = draw_hash_secret();
  return secret;
}

// The hash of `s` under secret `k` (hash_text uses the process's).
inline std::uint64_t hash_text_with(const HashSecret& k, std::string_view s) noexcept {
  auto mix = [](std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(r) ^ static_cast<std::uint64_t>(r >> 64);
  };
  auto word = [](const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  const char* p = s.data();
  const std::size_t n = s.size();
  std::uint64_t h = k.k0 ^ n;
  if (n > 16) {
    std::size_t i = 0;
    for (; i + 16 < n; i += 16) h = mix(word(p + i) ^ k.k1 ^ h, word(p + i + 8) ^ k.k2);
    h = mix(word(p + n - 16) ^ k.k1 ^ h, word(p + n - 8) ^ k.k2);
  } else if (n >= 8) {
    h = mix(word(p) ^ k.k1 ^ h, word(p + n - 8) ^ k.k2);
  } else if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    h = mix(a ^ k.k1 ^ h, b ^ k.k2);
  } else if (n > 0) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])); };
    h = mix((byte(0) << 16 | byte(n >> 1) << 8 | byte(n - 1)) ^ k.k1 ^ h, k.k2);
  }
  return mix(h ^ k.k0, k.k1 ^ n);
}

inline std::uint64_t hash_text(std::string_view s) noexcept { return hash_text_with(hash_secret(), s); }

}  // namespace brintel::util
