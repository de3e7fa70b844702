// The UUID text forms: the lower-case hyphenated form written, and the forms
// parse_uuid accepts.
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>

#include "text/hex.hpp"
#include "text/uuid.hpp"

namespace brintel::text {

namespace {

std::string bad_char(char c, std::size_t pos) {
  std::string m = "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `";
  m.push_back(c);
  m += "` at " + std::to_string(pos);
  return m;
}

}  // namespace

std::string Uuid::to_string() const {
  std::string out(36, '-');
  write_text(out.data());
  return out;
}

void Uuid::write_text(char* out) const {
  // Two digits a byte from a table of the 256 pairs, each byte at its fixed
  // place between the hyphens.
  static constexpr auto kPairs = [] {
    std::array<char, 512> pairs{};
    for (std::size_t b = 0; b < 256; ++b) {
      pairs[2 * b] = kHexDigits[b >> 4];
      pairs[2 * b + 1] = kHexDigits[b & 15];
    }
    return pairs;
  }();
  static constexpr std::array<std::uint8_t, 16> kPlace{0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
  for (std::size_t i = 0; i < 16; ++i) std::memcpy(out + kPlace[i], &kPairs[2 * std::size_t{bytes[i]}], 2);
  out[8] = out[13] = out[18] = out[23] = '-';
}

namespace {

// Where the digits of `s` stand in one of the accepted forms: 32 digits, or
// 36 hyphenated, bare, in braces or after "urn:uuid:". None for any other
// length or frame.
struct UuidForm {
  std::string_view body;
  std::size_t offset;  // characters before the digits, for positions
  bool hyphenated;
};

std::optional<UuidForm> uuid_form(std::string_view s) {
  if (s.size() == 32) return UuidForm{s, 0, false};
  if (s.size() == 36) return UuidForm{s, 0, true};
  if (s.size() == 38 && s.front() == '{' && s.back() == '}') return UuidForm{s.substr(1, 36), 1, true};
  if (s.size() == 45 && s.substr(0, 9) == "urn:uuid:") return UuidForm{s.substr(9), 9, true};
  return std::nullopt;
}

bool is_hyphen_position(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

std::expected<Uuid, std::string> parse_uuid(std::string_view s) {
  const std::optional<UuidForm> form = uuid_form(s);
  if (!form) {
    if (s.size() == 38 && s.front() != '{') return std::unexpected(bad_char(s.front(), 1));
    return std::unexpected("invalid length: expected length 32 for simple format, found " + std::to_string(s.size()));
  }
  Uuid u;
  int nib = 0;
  for (std::size_t i = 0; i < form->body.size(); ++i) {
    char c = form->body[i];
    if (form->hyphenated && is_hyphen_position(i)) {
      if (c != '-') return std::unexpected(bad_char(c, form->offset + i + 1));
      continue;
    }
    int h = hex_digit_value(c);
    if (h < 0) return std::unexpected(bad_char(c, form->offset + i + 1));
    u.bytes[static_cast<std::size_t>(nib / 2)] |= static_cast<std::uint8_t>(nib % 2 == 0 ? h << 4 : h);
    ++nib;
  }
  return u;
}

bool is_uuid(std::string_view s) {
  // The check alone, without the value or a message: ids are checked by the
  // thousand when trees are read.
  static constexpr auto kIsHex = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = hex_digit_value(static_cast<char>(c)) >= 0;
    return t;
  }();
  const auto hex = [](const char* p, std::size_t n) {
    bool ok = true;
    for (std::size_t i = 0; i < n; ++i) ok &= kIsHex[static_cast<unsigned char>(p[i])];
    return ok;
  };
  if (s.size() == 36) {
    // The form ids are written in, its places fixed: no test per byte of
    // which kind it should be.
    const char* p = s.data();
    return p[8] == '-' && p[13] == '-' && p[18] == '-' && p[23] == '-' && hex(p, 8) && hex(p + 9, 4) &&
           hex(p + 14, 4) && hex(p + 19, 4) && hex(p + 24, 12);
  }
  const std::optional<UuidForm> form = uuid_form(s);
  if (!form) return false;
  bool ok = true;
  for (std::size_t i = 0; i < form->body.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(form->body[i]);
    ok &= form->hyphenated && is_hyphen_position(i) ? c == '-' : kIsHex[c];
  }
  return ok;
}

}  // namespace brintel::text
