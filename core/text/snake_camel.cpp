#include "text/snake_camel.hpp"

#include <vector>

#include "text/unicode.hpp"

namespace brintel::text {

std::string snake_to_camel(std::string_view s) {
  // Byte-wise walk: "_" and "a"-"z" are single bytes that never occur inside
  // a multi-byte UTF-8 sequence, so characters are never split.
  std::string out;
  out.reserve(s.size());
  bool after_underscore = false;
  for (char c : s) {
    if (c == '_') {
      after_underscore = true;
      continue;
    }
    if (after_underscore && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    out.push_back(c);
    after_underscore = false;
  }
  return out;
}

std::string camel_to_snake(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 10);
  // Look-ahead of one character: decode the next code point before handling
  // the current one. Characters that stay unchanged are copied as their
  // original bytes.
  std::size_t i = 0;
  bool prev_upper = false;
  bool first = true;
  std::size_t start = 0;
  char32_t cur = 0;
  bool have = false;
  if (i < s.size()) {
    cur = next_code_point(s, i);
    have = true;
  }
  while (have) {
    const std::size_t end = i;
    char32_t next = 0;
    bool have_next = false;
    if (i < s.size()) {
      next = next_code_point(s, i);
      have_next = true;
    }
    const bool upper = is_uppercase(cur);
    if (!upper) {
      out.append(s.substr(start, end - start));
    } else {
      const bool in_run = prev_upper && (!have_next || is_uppercase(next));
      if (!first && !in_run) out.push_back('_');
      append_utf8(out, first_lowercase_code_point(cur));
    }
    prev_upper = upper;
    first = false;
    start = end;
    cur = next;
    have = have_next;
  }
  return out;
}

}  // namespace brintel::text
