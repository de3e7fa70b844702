#include "text/uuid.hpp"

#include <uuid/uuid.h>

#include <algorithm>

#include "text/random_pool.hpp"
#include "text/sha1.hpp"

namespace brintel::text {

namespace {

Uuid name_based(const Uuid& ns, std::string_view name, Sha1::Path path) {
  // RFC 4122 section 4.3: the first 16 bytes of the SHA-1 of the namespace
  // and the name, stamped with the version and the variant.
  Sha1 h(path);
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
