/*
 * Turns JSON values into text appended to a caller's string, as compact JSON, as indented JSON and
 * as a debug notation for messages. In each notation a container writes its punctuation and hands
 * its elements back to the same writer, while numbers in all three come from write_u64, write_i64
 * and write_f64 and so read alike. Strings part ways: both JSON forms use write_string, the debug
 * form write_debug_quoted with its wider set of escapes. to_string, to_pretty_string and debug
 * start from an empty string and fill it through the appending functions.
 */
#include "json/writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "json/string_scan.hpp"
#include "text/hex.hpp"
#include "util/short_copy.hpp"
#include "util/stack_guard.hpp"

namespace brintel::json {

namespace {

// 0: copy as is; otherwise the escape letter ('u' for \u00XX).
constexpr auto make_escape_table() {
  struct T {
    char v[256];
  } t{};
  for (int c = 0; c < 0x20; ++c) t.v[c] = 'u';
  t.v['\b'] = 'b';
  t.v['\t'] = 't';
  t.v['\n'] = 'n';
  t.v['\f'] = 'f';
  t.v['\r'] = 'r';
  t.v['"'] = '"';
  t.v['\\'] = '\\';
  return t;
}
constexpr auto kEscape = make_escape_table();

// Writes the escape of the byte `c` (one that needs one) at `p`; answers the
// place after it.
inline char* put_escape(char* p, unsigned char c) {
  // A byte whose entry is 0 would be written as a backslash and a NUL, so callers pass only bytes
  // at which a scan stopped.
  const char e = kEscape.v[c];
  *p++ = '\\';
  *p++ = e;
  // Byte 0x1F takes its digits from 1 and 15 after the two fixed zeros. These six bytes are the
  // longest escape, the figure write_string sizes its room by.
  if (e == 'u') {
    *p++ = '0';
    *p++ = '0';
    *p++ = text::kHexDigits[c >> 4];
    *p++ = text::kHexDigits[c & 15];
  }
  return p;
}

}  // namespace

// `s` must not be a view into `out`: growing `out` may move its buffer while the text is still
// being read.
void write_string(std::string& out, std::string_view s) {
  const char* src = s.data();
  const std::size_t n = s.size();
  // The scan takes this argument; its value is not read here.
  unsigned high = 0;
  std::size_t i = detail::find_string_stop<false>(src, 0, n, high);
  if (i == n) {
    // Nothing to escape, the common case: quotes and text in one append.
    write_plain_string(out, s);
    return;
  }
  // Escapes: a piece of the text at a time is written straight into room
  // made for its longest form (six bytes a byte, and sixteen for the block
  // stores' reach), the runs between escapes copied whole; the pieces bound
  // the room taken beyond the text's size.
  constexpr std::size_t kPiece = 4096;
  out.push_back('"');
  std::size_t run = 0;
  while (run < n) {
    const std::size_t end = std::min(n, run + kPiece);
    const std::size_t at = out.size();
    // A full piece asks for 4096 * 6 + 16 = 24592 bytes past the current end. The callback's
    // answer then sets the true length, so the unused room never becomes part of the string.
    out.resize_and_overwrite(at + (end - run) * 6 + 16, [&](char* buf, std::size_t) {
      char* p = buf + at;
      if (i > run) {
        // The text before the first stop, found above.
        const std::size_t to = std::min(i, end);
        std::memcpy(p, src + run, to - run);
        p += to - run;
        run = to;
      }
      while (run < end) {
#if defined(__SSE2__)
        // Only 16 bytes are consumed, but the load after an escape can start at run + 15 and read
        // up to run + 30, so a full 32 must be left.
        if (run + 32 <= end) {
          // Sixteen bytes and all their escapes from one mask: the runs
          // between escapes are each moved by one sixteen-byte load and store,
          // the bytes past a run overwritten next or left past the end.
          const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + run));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x);
          unsigned m = detail::stop_mask(x);
          unsigned from = 0;
          // Each set bit is a byte to escape, lowest first. With a quote at offset 2 as the only
          // stop, the store above has already placed bytes 0 and 1, p moves on by 2, the escape
          // takes 2, `from` becomes 3, and the rest adds 13: 17 bytes written for 16 read.
          while (m) {
            const unsigned k = static_cast<unsigned>(__builtin_ctz(m));
            if (from) {
              _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + run + from)));
            }
            p = put_escape(p + (k - from), static_cast<unsigned char>(src[run + k]));
            from = k + 1;
            m &= m - 1;
          }
          // With `from` at 0 nothing was escaped and the first store stands; at 16 the last byte
          // was the escaped one and no text is left to move.
          if (from && from < 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + run + from)));
          }
          p += 16 - from;
          run += 16;
          continue;
        }
#endif
        // Handles what the block step leaves, fewer than 32 bytes of the piece, or the whole piece
        // where SSE2 is absent.
        const std::size_t stop = detail::find_string_stop<false>(src, run, end, high);
        std::memcpy(p, src + run, stop - run);
        p += stop - run;
        run = stop;
        // No stop was found, so there is no byte to escape; in the last piece src[stop] would lie
        // past the text.
        if (stop == end) break;
        p = put_escape(p, static_cast<unsigned char>(src[stop]));
        ++run;
      }
      // Confines the prefix copy above to the first piece: from the second on, `i` equals `run`
      // and the text is scanned as it comes.
      i = run;
      return static_cast<std::size_t>(p - buf);
    });
  }
  out.push_back('"');
}

void write_u64(std::string& out, std::uint64_t u) {
  // The longest 64-bit value has 20 digits, so the conversion cannot run out of room and its error
  // code is not looked at.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, u);
  out.append(buf, r.ptr);
}

void write_i64(std::string& out, std::int64_t i) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, r.ptr);
}

void write_f64(std::string& out, double d) {
  // Negative zero compares equal to 0, so its sign has to be read from the sign bit.
  if (d == 0) {
    out.append(std::signbit(d) ? "-0.0" : "0.0");
    return;
  }
  if (!std::isfinite(d)) {  // never produced by the reader; keep output valid JSON
    out.append("null");
    return;
  }
  // Shortest round-trip digits in scientific form, e.g. "1.5e-07" or "-1e+16".
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  const char* p = buf;
  bool neg = false;
  if (*p == '-') {
    neg = true;
    ++p;
  }
  // Holds the significant digits without sign or point, at most 17 for a double in shortest form.
  // "1.5e-07" leaves "15" here, with nd 2.
  char digits[24];
  int nd = 0;
  while (p < r.ptr && *p != 'e') {
    if (*p != '.') digits[nd++] = *p;
    ++p;
  }
  int exp = 0;
  // `p` stands on the 'e'. from_chars accepts a minus sign but not a plus, so a plus is stepped
  // over first.
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, exp);
  if (neg) out.push_back('-');
  if (exp >= -5 && exp < 16) {
    if (exp >= 0) {
      int int_digits = exp + 1;
      // All digits fall before the point: 1500 has digits "15" and exponent 3, hence four integer
      // digits, two of them filled with zeros, giving "1500.0".
      if (nd <= int_digits) {
        out.append(digits, static_cast<std::size_t>(nd));
        out.append(static_cast<std::size_t>(int_digits - nd), '0');
        out.append(".0");
      } else {
        // The point falls among the digits: 12.5 has digits "125" and exponent 1, so two go before
        // it and one after.
        out.append(digits, static_cast<std::size_t>(int_digits));
        out.push_back('.');
        out.append(digits + int_digits, static_cast<std::size_t>(nd - int_digits));
      }
    } else {
      // For 0.0015 the exponent is -3, so two zeros stand between the point and "15".
      out.append("0.");
      out.append(static_cast<std::size_t>(-exp - 1), '0');
      out.append(digits, static_cast<std::size_t>(nd));
    }
  } else {
    // Writing the exponent as a plain integer drops the padding and the plus: 1.5e-07 becomes
    // "1.5e-7" and 1e+16 becomes "1e16".
    out.push_back(digits[0]);
    if (nd > 1) {
      out.push_back('.');
      out.append(digits + 1, static_cast<std::size_t>(nd - 1));
    }
    out.push_back('e');
    write_i64(out, exp);
  }
}

void write(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      out.append("null");
      break;
    case Value::Kind::Bool:
      out.append(*v.as_bool() ? "true" : "false");
      break;
    case Value::Kind::U64:
      write_u64(out, *v.as_u64());
      break;
    case Value::Kind::I64:
      write_i64(out, *v.as_i64());
      break;
    case Value::Kind::F64:
      write_f64(out, *v.as_f64());
      break;
    case Value::Kind::String:
      write_string(out, *v.as_string());
      break;
    case Value::Kind::Array: {
      // Only containers recurse, so only they check. When the check throws, what the outer levels
      // have already appended stays in `out`.
      util::require_stack_room();
      out.push_back('[');
      bool first = true;
      for (const Value& e : *v.as_array()) {
        if (!first) out.push_back(',');
        first = false;
        write(out, e);
      }
      out.push_back(']');
      break;
    }
    case Value::Kind::Object: {
      util::require_stack_room();
      out.push_back('{');
      bool first = true;
      for (const Member& m : *v.as_object()) {
        if (!first) out.push_back(',');
        first = false;
        write_string(out, m.key);
        out.push_back(':');
        write(out, m.value);
      }
      out.push_back('}');
      break;
    }
  }
}

std::string to_string(const Value& v) {
  std::string s;
  write(s, v);
  return s;
}

namespace {

// A line break and 128 blanks: the indentation of up to 64 levels.
constexpr auto make_line() {
  struct T {
    char v[129];
  } t{};
  t.v[0] = '\n';
  for (std::size_t i = 1; i < sizeof t.v; ++i) t.v[i] = ' ';
  return t;
}
constexpr auto kLine = make_line();

}  // namespace

void open_member(std::string& out, char separator, int indent, std::string_view text) {
  // The width counts the line break: indent 3 gives 7. `indent` must not be negative, since the
  // conversion to an unsigned type would turn it into a huge width.
  const std::size_t width = static_cast<std::size_t>(indent) * 2 + 1;
  // Beyond 64 levels the ready-made line is too short to copy from, so the parts are appended one
  // by one with the same result.
  if (width > sizeof kLine.v) {
    out.push_back(separator);
    newline_indent(out, indent);
    out.append(text);
    return;
  }
  const std::size_t at = out.size();
  const std::size_t size = at + 1 + width + text.size();
  // (The room the callback is told of may exceed the size asked for.)
  out.resize_and_overwrite(size, [&](char* buf, std::size_t) {
    char* p = buf + at;
    *p++ = separator;
    util::copy_short(p, kLine.v, width);
    util::copy_short(p + width, text.data(), text.size());
    return size;
  });
}

void newline_indent(std::string& out, int indent) {
  const std::size_t width = static_cast<std::size_t>(indent) * 2 + 1;
  if (width <= sizeof kLine.v) {
    out.append(kLine.v, width);
    return;
  }
  out.push_back('\n');
  // One less than the width, the line break having been pushed separately.
  out.append(width - 1, ' ');
}

void write_pretty(std::string& out, const Object& o, int indent) {
  // The inner `indent` is the one the container template passes, already a level deeper than the
  // outer one. Values return to the overload for Value, which checks the stack before each nested
  // container; this overload makes no check itself.
  write_pretty_container(out, '{', '}', o, indent, [](std::string& out, const Member& m, int indent) {
    write_string(out, m.key);
    out.append(": ");
    write_pretty(out, m.value, indent);
  });
}

void write_pretty(std::string& out, const Value& v, int indent) {
  if (v.is_array() || v.is_object()) util::require_stack_room();
  if (auto* a = v.as_array()) {
    write_pretty_container(out, '[', ']', *a, indent,
                           [](std::string& out, const Value& e, int indent) { write_pretty(out, e, indent); });
    return;
  }
  if (auto* o = v.as_object()) {
    write_pretty(out, *o, indent);
    return;
  }
  // Everything but a container looks the same in pretty and compact text.
  write(out, v);
}

namespace {

void write_debug(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      out.append("Null");
      break;
    case Value::Kind::Bool:
      out.append(*v.as_bool() ? "Bool(true)" : "Bool(false)");
      break;
    // The wrapper does not tell the three kinds apart, but the number's text does in part: an
    // integer 2 gives Number(2), a double 2 gives Number(2.0).
    case Value::Kind::U64:
    case Value::Kind::I64:
    case Value::Kind::F64:
      out.append("Number(");
      write(out, v);
      out.push_back(')');
      break;
    case Value::Kind::String:
      out.append("String(");
      write_debug_quoted(out, *v.as_string());
      out.push_back(')');
      break;
    case Value::Kind::Array: {
      util::require_stack_room();
      out.append("Array [");
      bool first = true;
      for (const Value& e : *v.as_array()) {
        if (!first) out.append(", ");
        first = false;
        write_debug(out, e);
      }
      out.push_back(']');
      break;
    }
    case Value::Kind::Object: {
      util::require_stack_room();
      out.append("Object {");
      bool first = true;
      for (const Member& m : *v.as_object()) {
        if (!first) out.append(", ");
        first = false;
        write_debug_quoted(out, m.key);
        out.append(": ");
        write_debug(out, m.value);
      }
      out.push_back('}');
      break;
    }
  }
}

}  // namespace

std::string to_pretty_string(const Value& v) {
  std::string s;
  write_pretty(s, v, 0);
  return s;
}

void write_debug_quoted(std::string& out, std::string_view s) {
  using text::kHexDigits;
  out.push_back('"');
  for (std::size_t i = 0; i < s.size(); ++i) {
    char ch = s[i];
    unsigned char c = static_cast<unsigned char>(ch);
    // C1 control characters (U+0080..U+009F, UTF-8 C2 80..C2 9F) are escaped too.
    if (c == 0xC2 && i + 1 < s.size()) {
      unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
      if (c1 >= 0x80 && c1 <= 0x9F) {
        out.append("\\u{");
        out.push_back(kHexDigits[c1 >> 4]);
        out.push_back(kHexDigits[c1 & 15]);
        out.push_back('}');
        ++i;
        continue;
      }
    }
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      case 0:
        out.append("\\0");
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out.append("\\u{");
          if (c >= 16) out.push_back(kHexDigits[c >> 4]);
          out.push_back(kHexDigits[c & 15]);
          out.push_back('}');
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

std::string debug(const Value& v) {
  std::string s;
  write_debug(s, v);
  return s;
}

// Scalars are quoted with their value, containers named by kind alone, so the text does not grow
// with a container's contents and nothing recurses.
std::string unexpected(const Value& v) {
  std::string s;
  switch (v.kind()) {
    case Value::Kind::Null:
      return "null";
    case Value::Kind::Bool:
      return *v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Value::Kind::U64:
    case Value::Kind::I64:
      s = "integer `";
      write(s, v);
      s.push_back('`');
      return s;
    case Value::Kind::F64:
      s = "floating point `";
      write(s, v);
      s.push_back('`');
      return s;
    case Value::Kind::String:
      s = "string ";
      write_debug_quoted(s, *v.as_string());
      return s;
    case Value::Kind::Array:
      return "sequence";
    case Value::Kind::Object:
      return "map";
  }
  return s;
}

}  // namespace brintel::json
