// JSON text writers: compact, pretty, and the debug notation used in messages.
// Writing a value nested deeper than the calling thread's stack allows throws
// util::StackExhausted; so do copying and comparing such a value (value.hpp).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "json/value.hpp"
#include "util/short_copy.hpp"

namespace brintel::json {

// Appends `s` as a JSON string literal: only '"', '\\' and control characters
// below 0x20 are escaped; everything else, non-ASCII included, is copied as is.
void write_string(std::string& out, std::string_view s);

// Appends `s`, known to need no escape (no '"', '\\' or control character),
// between quotes: what write_string gives for it, without looking for escapes.
inline void write_plain_string(std::string& out, std::string_view s) {
  const std::size_t at = out.size();
  const std::size_t n = s.size();
  out.resize_and_overwrite(at + n + 2, [&](char* buf, std::size_t) {
    char* p = buf + at;
    *p = '"';
    util::copy_short(p + 1, s.data(), n);
    p[n + 1] = '"';
    return at + n + 2;
  });
}

// Appends `text`, a short text (a key, an id), copied inline.
inline void append_short(std::string& out, std::string_view text) {
  const std::size_t at = out.size();
  const std::size_t size = at + text.size();
  // (The room the callback is told of may exceed the size asked for.)
  out.resize_and_overwrite(size, [&](char* buf, std::size_t) {
    util::copy_short(buf + at, text.data(), text.size());
    return size;
  });
}

// A record field's key as compact text with the separator before it
// (",\"key\":"), also kept in a block of kRoom bytes (zeros after the key)
// when it fits there, so that it is appended by one copy of the whole block.
struct MemberKey {
  static constexpr std::size_t kRoom = 32;
  std::string text;
  char block[kRoom] = {};

  explicit MemberKey(std::string t) : text(std::move(t)) {
    if (fits()) std::memcpy(block, text.data(), text.size());
  }
  bool fits() const noexcept { return text.size() <= kRoom; }
};

// Appends `key`, then the value `put` writes at the place after it: put(p) writes at most `room` bytes
// from p on and answers the end of what it wrote. One room check for both. Always inlined: a call per
// record member (the writers' hot path) spent more on its frame than on the copies it makes.
template <class Put>
[[gnu::always_inline]] inline void append_member(std::string& out, const MemberKey& key, std::size_t room, Put&& put) {
  const std::size_t at = out.size();
  const std::size_t n = key.text.size();
  if (key.fits()) [[likely]] {
    out.resize_and_overwrite(at + MemberKey::kRoom + room, [&](char* buf, std::size_t) {
      std::memcpy(buf + at, key.block, MemberKey::kRoom);
      return static_cast<std::size_t>(put(buf + at + n) - buf);
    });
    return;
  }
  out.resize_and_overwrite(at + n + room, [&](char* buf, std::size_t) {
    std::memcpy(buf + at, key.text.data(), n);
    return static_cast<std::size_t>(put(buf + at + n) - buf);
  });
}
inline void append_key(std::string& out, const MemberKey& key) {
  append_member(out, key, 0, [](char* p) { return p; });
}
// The same for a value given as its compact text.
inline void append_member_text(std::string& out, const MemberKey& key, std::string_view text) {
  append_member(out, key, text.size(), [&](char* p) {
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
  });
}
// The same for a literal (true, false, null) given as 8 readable bytes, of
// which the first `n` count: one copy of all 8.
inline void append_member_literal(std::string& out, const MemberKey& key, const char* padded, std::size_t n) {
  append_member(out, key, 8, [&](char* p) {
    std::memcpy(p, padded, 8);
    return p + n;
  });
}

// Shortest text that reads back to the same double: positional for
// 1e-5 <= |x| < 1e16 (with ".0" when integral), otherwise d[.ddd]e[-]N.
void write_f64(std::string& out, double d);
void write_u64(std::string& out, std::uint64_t u);
void write_i64(std::string& out, std::int64_t i);

// Compact text: no whitespace, object keys in the Value's (sorted) order.
void write(std::string& out, const Value& v);
std::string to_string(const Value& v);

// Pretty text: two-space indent, "key": value, {} and [] for empty containers,
// no trailing newline.
std::string to_pretty_string(const Value& v);
// The same layout for a value or object that stands `indent` levels deep.
void write_pretty(std::string& out, const Value& v, int indent);
void write_pretty(std::string& out, const Object& o, int indent);
// A line break and the indentation of `indent` levels (two blanks each).
void newline_indent(std::string& out, int indent);
// The start of one member of a pretty container: `separator` ('[', '{' or
// ','), a line break, the indentation of `indent` levels and `text` (a
// member's quoted key with ": ", or nothing), in one append.
void open_member(std::string& out, char separator, int indent, std::string_view text = {});

// The pretty layout of an array ('[', ']') or object ('{', '}') that stands
// `indent` levels deep: each item on a line of its own one level deeper,
// written by write_item(out, item, indent + 1); empty as "[]" or "{}".
template <class Range, class WriteItem>
void write_pretty_container(std::string& out, char open, char close, const Range& items, int indent,
                            WriteItem&& write_item) {
  char separator = open;
  for (const auto& item : items) {
    open_member(out, separator, indent + 1);
    separator = ',';
    write_item(out, item, indent + 1);
  }
  if (separator == open) {
    out.push_back(open);
    out.push_back(close);
    return;
  }
  newline_indent(out, indent);
  out.push_back(close);
}

// Debug notation: Null, Bool(true), Number(1.5), String("a\"b"),
// Array [Number(1), Null], Object {"a": Number(1)}.
std::string debug(const Value& v);
// The quoted text of the debug notation: "..." with \" \\ \n \r \t \0, other control
// characters (C0, DEL, C1) as \u{1f}.
void write_debug_quoted(std::string& out, std::string_view s);

// Texts as messages quote a list or a set of them: `open`, each text in
// double quotes with the escapes above, ", " between, `close`.
template <class Range, class Text>
std::string quoted_texts(const Range& items, Text&& text_of, char open = '[', char close = ']') {
  std::string out(1, open);
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ", ";
    first = false;
    write_debug_quoted(out, text_of(item));
  }
  out += close;
  return out;
}

// How a found value is described in "invalid type" messages: null,
// boolean `true`, integer `5`, floating point `2.0`, string "x", sequence, map.
std::string unexpected(const Value& v);

}  // namespace brintel::json
