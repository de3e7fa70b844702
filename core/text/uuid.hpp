// UUIDs: parsing of the accepted text forms, lower-case hyphenated text
// (uuid_text.cpp), random version 4 and name-based (SHA-1) version 5
// (uuid.cpp, over random_pool and sha1).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace brintel::text {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // Lower-case hyphenated form, 36 characters.
  std::string to_string() const;
  // The same form written to out[0..36).
  void write_text(char* out) const;
  auto operator<=>(const Uuid&) const = default;
};

// Accepts 32 hexadecimal digits; the hyphenated 8-4-4-4-12 form; that form in
// braces; that form after "urn:uuid:". Digits of either case. On failure the
// message describes the fault (wrong length, or the invalid character and its
// 1-based position).
[[nodiscard]] std::expected<Uuid, std::string> parse_uuid(std::string_view s);
// Whether parse_uuid accepts `s`; callers that only check keep the text as given.
bool is_uuid(std::string_view s);

// A random version-4 UUID from the kernel's random source (getrandom),
// drawn in blocks per thread; a forked child never reuses its parent's block.
Uuid uuid_v4();
// uuid_v4 for each of `out`: the bytes of many taken from the thread's block
// at once rather than one id a call.
void uuid_v4_each(std::span<Uuid> out);
Uuid uuid_v5(const Uuid& ns, std::string_view name);
// uuid_v5 of each of the names, into out[0 .. names.size()): the same ids,
// short names hashed several at once where that is faster.
void uuid_v5_each(const Uuid& ns, std::span<const std::string_view> names, Uuid* out);

namespace detail {
// uuid_v5 with the portable SHA-1 alone, where uuid_v5 uses the processor's
// SHA instructions or vector lanes when it has them; for tests that compare
// the ways.
Uuid uuid_v5_portable(const Uuid& ns, std::string_view name);
// uuid_v5_each with the short names always in vector lanes (longer ones one
// by one); only where sha1_lanes_available(). For tests.
void uuid_v5_in_lanes(const Uuid& ns, std::span<const std::string_view> names, Uuid* out);
}  // namespace detail

// Well-known namespace of RFC 4122 for URLs.
inline constexpr Uuid kUrlNamespace{
    {0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1, 0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8}};

}  // namespace brintel::text
