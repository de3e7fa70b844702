// Hexadecimal digits, as UUIDs and JSON escapes write and read them.
#pragma once

namespace brintel::text {

// Lower-case digits by value.
inline constexpr char kHexDigits[] = "0123456789abcdef";

// The value of one digit of either case; -1 for any other character.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace brintel::text
