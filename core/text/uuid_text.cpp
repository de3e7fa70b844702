// The UUID text forms: the lower-case hyphenated form written, and the forms
// parse_uuid accepts.
#include "text/uuid.hpp"

#include "text/hex.hpp"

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

}  // namespace brintel::text
