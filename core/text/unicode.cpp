/*
 * Lower-cases, trims, validates and decodes UTF-8 text, with ICU supplying the character
 * properties and case mappings. Positions are byte offsets, and trim's forward scan steps through
 * the text with the same decoder that callers use. Ill-formed bytes make is_valid_utf8 fail, while
 * trim treats them as text to keep.
 */
#include "text/unicode.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace brintel::text {

std::string to_lower(std::string_view s) {
  bool ascii = true;
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  // For ASCII text the root-locale mapping changes only A-Z, so the round trip through ICU's
  // UTF-16 string can be skipped.
  if (ascii) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  // The root locale keeps the result independent of the process's own: a Turkish locale would turn
  // "I" into a dotless i.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

char32_t next_code_point(std::string_view s, std::size_t& i) {
  UChar32 c;
  int32_t idx = static_cast<int32_t>(i);
  // Needs i < s.size(). For the bytes C3 A9 at i = 0, c becomes U+00E9 and i ends at 2; an
  // ill-formed sequence gives a negative c but still moves forward, so loops end.
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), idx, static_cast<int32_t>(s.size()), c);
  i = static_cast<std::size_t>(idx);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

bool is_valid_utf8(std::string_view s) {
  // ICU's macros index with int32_t, so longer text is refused before the size is narrowed.
  if (s.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  const auto n = static_cast<int32_t>(s.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(bytes, i, n, c);
    if (c < 0) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    // j probes ahead; start moves only once the character is known to be white space.
    std::size_t j = start;
    if (!is_white_space(next_code_point(s, j))) break;
    start = j;
  }
  std::size_t end = s.size();
  while (end > start) {
    int32_t idx = static_cast<int32_t>(end);
    UChar32 c;
    // Steps back one whole character and never below start. Text that is all white space has start
    // == end already, so this loop is skipped and the view is empty.
    U8_PREV(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int32_t>(start), idx, c);
    if (c < 0 || !is_white_space(static_cast<char32_t>(c))) break;
    end = static_cast<std::size_t>(idx);
  }
  return s.substr(start, end - start);
}

bool is_uppercase(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE); }

// Unconditional full lower-case mappings that differ from the simple ones start
// with the simple mapping (only U+0130 has one), so the simple mapping serves.
char32_t first_lowercase_code_point(char32_t c) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))); }

}  // namespace brintel::text
