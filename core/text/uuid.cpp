#include "text/uuid.hpp"

#include <uuid/uuid.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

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

// The longest namespace and name laid out as at most two padded blocks.
constexpr std::size_t kShortMessage = 119;

// The namespace and the name laid out as the padded message of SHA-1 (one
// or two blocks, for at most kShortMessage bytes); the number of blocks.
std::size_t padded_message(const Uuid& ns, std::string_view name, std::uint8_t (&message)[128]) {
  const std::size_t size = ns.bytes.size() + name.size();
  std::memset(message, 0, sizeof message);
  std::memcpy(message, ns.bytes.data(), ns.bytes.size());
  std::memcpy(message + ns.bytes.size(), name.data(), name.size());
  message[size] = 0x80;
  const std::size_t blocks = size <= 55 ? 1 : 2;
  // The length in bits, big-endian, ends the last block.
  std::uint64_t bits = static_cast<std::uint64_t>(size) * 8;
  if constexpr (std::endian::native == std::endian::little) bits = __builtin_bswap64(bits);
  std::memcpy(message + blocks * 64 - 8, &bits, 8);
  return blocks;
}

// The UUID of the first four digest words.
Uuid from_state(const std::uint32_t* state) {
  std::uint8_t digest[16];
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<std::uint8_t>(state[i] >> (24 - 8 * j));
  return stamped(digest);
}

// Up to kSha1Lanes short names side by side.
void name_based_lanes(const Uuid& ns, const std::string_view* names, std::size_t n, Uuid* out) {
  alignas(32) std::uint8_t messages[detail::kSha1Lanes][128];
  std::uint8_t blocks[detail::kSha1Lanes] = {};
  for (std::size_t i = 0; i < n; ++i) blocks[i] = static_cast<std::uint8_t>(padded_message(ns, names[i], messages[i]));
  std::uint32_t states[detail::kSha1Lanes][5];
  detail::sha1_lanes(messages, blocks, n, states);
  for (std::size_t i = 0; i < n; ++i) out[i] = from_state(states[i]);
}

Uuid name_based(const Uuid& ns, std::string_view name, Sha1::Path path) {
  // RFC 4122 section 4.3: the first 16 bytes of the SHA-1 of the namespace
  // and the name, stamped with the version and the variant.
  if (path == Sha1::Path::Best && ns.bytes.size() + name.size() <= kShortMessage) {
    // The short names of generated ids: the padded message (one or two
    // blocks) laid out at once and compressed with the SHA instructions,
    // without a streaming digest's bookkeeping; without them, in vector
    // lanes, which take less time than the portable function even for one.
    if (detail::sha1_extensions_available()) {
      alignas(16) std::uint8_t message[128];
      const std::size_t blocks = padded_message(ns, name, message);
      std::uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
      for (std::size_t b = 0; b < blocks; ++b) detail::sha1_block_with_extensions(state, message + 64 * b);
      return from_state(state);
    }
    if (detail::sha1_lanes_available()) {
      Uuid out;
      name_based_lanes(ns, &name, 1, &out);
      return out;
    }
  }
  Sha1 h(path);
  h.update(ns.bytes.data(), ns.bytes.size());
  h.update(name.data(), name.size());
  const std::array<std::uint8_t, 20> digest = h.digest();
  return stamped(digest.data());
}

}  // namespace

namespace {

// Random bytes made a version-4 id.
void stamp_v4(Uuid& u) {
  u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0F) | 0x40);  // version 4
  u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
}

}  // namespace

Uuid uuid_v4() {
  Uuid u;
  // Where the kernel's source fails, libuuid's generator stands in.
  if (!take_random_bytes(u.bytes.data(), u.bytes.size())) {
    uuid_generate_random(u.bytes.data());
    return u;
  }
  stamp_v4(u);
  return u;
}

void uuid_v4_each(std::span<Uuid> out) {
  constexpr std::size_t kBytes = sizeof(Uuid::bytes);
  constexpr std::size_t kAtOnce = kRandomPoolBytes / kBytes;
  static_assert(sizeof(Uuid) == kBytes && std::is_trivially_copyable_v<Uuid>);
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t n = std::min(kAtOnce, out.size() - at);
    // The ids' bytes lie end to end: taken in one piece.
    if (!take_random_bytes(reinterpret_cast<std::uint8_t*>(out.data() + at), n * kBytes)) {
      for (; at < out.size(); ++at) out[at] = uuid_v4();
      return;
    }
    for (const std::size_t end = at + n; at < end; ++at) stamp_v4(out[at]);
  }
}

Uuid uuid_v5(const Uuid& ns, std::string_view name) { return name_based(ns, name, Sha1::Path::Best); }

void uuid_v5_each(const Uuid& ns, std::span<const std::string_view> names, Uuid* out) {
  // With the SHA instructions one name at a time is fastest; without them,
  // the short names side by side in vector lanes.
  if (detail::sha1_extensions_available() || !detail::sha1_lanes_available()) {
    for (std::size_t i = 0; i < names.size(); ++i) out[i] = uuid_v5(ns, names[i]);
    return;
  }
  detail::uuid_v5_in_lanes(ns, names, out);
}

namespace detail {
Uuid uuid_v5_portable(const Uuid& ns, std::string_view name) { return name_based(ns, name, Sha1::Path::Portable); }

void uuid_v5_in_lanes(const Uuid& ns, std::span<const std::string_view> names, Uuid* out) {
  std::string_view lane_names[kSha1Lanes];
  std::size_t lane_of[kSha1Lanes];
  std::size_t n = 0;
  auto flush = [&] {
    Uuid made[kSha1Lanes];
    name_based_lanes(ns, lane_names, n, made);
    for (std::size_t k = 0; k < n; ++k) out[lane_of[k]] = made[k];
    n = 0;
  };
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (ns.bytes.size() + names[i].size() > kShortMessage) {
      out[i] = name_based(ns, names[i], Sha1::Path::Portable);
      continue;
    }
    lane_names[n] = names[i];
    lane_of[n++] = i;
    if (n == kSha1Lanes) flush();
  }
  if (n) flush();
}
}  // namespace detail

}  // namespace brintel::text
