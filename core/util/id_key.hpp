// Keys compared without their texts: a key in the lower-case hyphenated form
// of a UUID (as node ids are written) is held as its 32 digits, packed into
// two words, so two such keys are equal exactly when their words are. Other
// keys keep their order prefix (util::order_prefix) and are told apart by
// their texts when the prefixes are equal.
#pragma once

#include <cstdint>
#include <string_view>

#include "util/same_bytes.hpp"

namespace brintel::util {

struct IdKey {
  std::uint64_t hi = 0;  // packed: digits 1-16; else the order prefix
  std::uint64_t lo = 0;  // packed: digits 17-32; else 0
  bool packed = false;

  static IdKey of(std::string_view key) {
    IdKey out;
    if (key.size() == 36 && key[8] == '-' && key[13] == '-' && key[18] == '-' && key[23] == '-') {
      const char* p = key.data();
      std::uint32_t a, b, c, d;
      if (digits(load8(p), a) && digits(std::uint64_t{load4(p + 9)} | std::uint64_t{load4(p + 14)} << 32, b) &&
          digits(std::uint64_t{load4(p + 19)} | std::uint64_t{load4(p + 24)} << 32, c) && digits(load8(p + 28), d)) {
        out.hi = std::uint64_t{a} << 32 | b;
        out.lo = std::uint64_t{c} << 32 | d;
        out.packed = true;
        return out;
      }
    }
    out.hi = order_prefix(key);
    return out;
  }

  // Whether the keys `a` (of text `ta`) and `b` (of text `tb`) are the same
  // text. A packed key and one that is not never are: the form is a property
  // of the text.
  static bool same(const IdKey& a, std::string_view ta, const IdKey& b, std::string_view tb) {
    if (a.hi != b.hi || a.lo != b.lo || a.packed != b.packed) return false;
    return a.packed || (ta.size() == tb.size() && same_bytes(ta.data(), tb.data(), ta.size()));
  }

 private:
  // Eight bytes that are all lower-case hexadecimal digits, as their eight
  // digit values packed into 32 bits (distinct digits give distinct words).
  static bool digits(std::uint64_t x, std::uint32_t& out) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    if (x & kHigh) return false;
    // Bytes below 0x80: adding 0x80 - k sets a byte's high bit exactly when
    // the byte is at least k, with no carry into the next byte.
    const auto at_least = [x](unsigned k) { return (x + (0x80 - k) * kOnes) & kHigh; };
    const std::uint64_t digit = at_least('0') & ~at_least('9' + 1);
    const std::uint64_t letter = at_least('a') & ~at_least('f' + 1);
    if ((digit | letter) != kHigh) return false;
    std::uint64_t v = (x & 0x0F0F0F0F0F0F0F0Fu) + (letter >> 7) * 9;
    v = (v | v >> 4) & 0x00FF00FF00FF00FFu;
    v = (v | v >> 8) & 0x0000FFFF0000FFFFu;
    v = (v | v >> 16) & 0x00000000FFFFFFFFu;
    out = static_cast<std::uint32_t>(v);
    return true;
  }
};

}  // namespace brintel::util
