#include "text/uuid.hpp"

#include <uuid/uuid.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "text/random_pool.hpp"
#include "text/sha1.hpp"

namespace brintel::text {

namespace {

// The version and the variant stamped on a name-based UUID's digest bytes.
Uuid stamped(const std::uint8_t* digest) {
  Uuid u;
  std::copy_n(digest, 16, u.bytes.begin());
  u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0F) | 0x50);
  u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3F) | 0x80);
  return u;
}

Uuid name_based(const Uuid& ns, std::string_view name, Sha1::Path path) {
  // RFC 4122 section 4.3: the first 16 bytes of the SHA-1 of the namespace
  // and the name, stamped with the version and the variant.
  const std::size_t size = ns.bytes.size() + name.size();
  if (path == Sha1::Path::Best && size <= 119 && detail::sha1_extensions_available()) {
    // The short names of generated ids: the padded message (one or two
    // blocks) laid out at once and compressed with the SHA instructions,
    // without a streaming digest's bookkeeping.
    alignas(16) std::uint8_t message[128] = {};
    std::memcpy(message, ns.bytes.data(), ns.bytes.size());
    std::memcpy(message + ns.bytes.size(), name.data(), name.size());
    message[size] = 0x80;
    const std::size_t blocks = size <= 55 ? 1 : 2;
    // The length in bits, big-endian, ends the last block.
    std::uint64_t bits = static_cast<std::uint64_t>(size) * 8;
    if constexpr (std::endian::native == std::endian::little) bits = __builtin_bswap64(bits);
    std::memcpy(message + blocks * 64 - 8, &bits, 8);
    std::uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    for (std::size_t b = 0; b < blocks; ++b) detail::sha1_block_with_extensions(state, message + 64 * b);
    std::uint8_t digest[16];
    for (std::size_t i = 0; i < 4; ++i)
      for (std::size_t j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<std::uint8_t>(state[i] >> (24 - 8 * j));
    return stamped(digest);
  }
  Sha1 h(path);
  h.update(ns.bytes.data(), ns.bytes.size());
  h.update(name.data(), name.size());
  const std::array<std::uint8_t, 20> digest = h.digest();
  return stamped(digest.data());
}

}  // namespace

Uuid uuid_v4() {
  Uuid u;
  // Where the kernel's source fails, libuuid's generator stands in.
  if (!take_random_bytes(u.bytes.data(), u.bytes.size())) {
    uuid_generate_random(u.bytes.data());
    return u;
  }
  u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0F) | 0x40);  // version 4
  u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return u;
}

Uuid uuid_v5(const Uuid& ns, std::string_view name) { return name_based(ns, name, Sha1::Path::Best); }

namespace detail {
Uuid uuid_v5_portable(const Uuid& ns, std::string_view name) { return name_based(ns, name, Sha1::Path::Portable); }
}  // namespace detail

}  // namespace brintel::text
