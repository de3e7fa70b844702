#include "json/reader.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <iterator>
#include <limits>
#include <system_error>

#include "json/string_scan.hpp"
#include "json/writer.hpp"
#include "text/hex.hpp"
#include "text/utf8.hpp"
#include "util/spare_block.hpp"

namespace brintel::json {

void throw_error(std::string message) { throw ParseError{std::move(message)}; }

namespace {
// The elements and members of the containers open, one pair of stacks for
// the readers nested on a thread.
struct ContainerStacks {
  std::vector<Value> elements;
  std::vector<Member> members;
  std::size_t held_bytes() const noexcept { return util::held_bytes(elements) + util::held_bytes(members); }
};
using ThreadStacks = util::ThreadBlock<ContainerStacks, ContainerStacks, util::spare_cap::kReaderStacks>;
}  // namespace

Reader::Reader(std::string_view text)
    : s_(text),
      p_(0),
      stack_(util::stack_limit()),
      elements_(ThreadStacks::get().elements),
      members_(ThreadStacks::get().members),
      elements_base_(elements_.size()),
      members_base_(members_.size()) {}

Reader::~Reader() {
  if (recurring_) drop_recurring();
  // Readers on one thread nest strictly, so this drops only this reader's leftovers.
  if (elements_.size() > elements_base_) elements_.resize(elements_base_);
  if (members_.size() > members_base_) members_.resize(members_base_);
  // The stacks are empty when the last reader ends: the room a very large
  // text grew them to is not kept. (Their size is told from the references
  // at hand: the thread's block is looked up only when it is to be freed.)
  if (elements_base_ == 0 && members_base_ == 0 &&
      util::held_bytes(elements_) + util::held_bytes(members_) > ThreadStacks::kKeptBytes)
    ThreadStacks::hold_to_cap(ThreadStacks::get());
}

std::string Reader::position_suffix(std::size_t index) const {
  const char* base = s_.data();
  std::size_t line_start = 0;
  std::size_t line = 1;
  for (std::size_t i = 0; i < index; ++i) {
    if (base[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  std::string out = " at line ";
  write_u64(out, line);
  out.append(" column ");
  write_u64(out, index - line_start);
  return out;
}

void Reader::fail(std::string_view message) const {
  std::string m(message);
  m += position_suffix(p_);
  throw ParseError{std::move(m)};
}

void Reader::fail_peek(std::string_view message) const {
  std::string m(message);
  m += position_suffix(p_ + 1 < s_.size() ? p_ + 1 : s_.size());
  throw ParseError{std::move(m)};
}

int Reader::skip_ws_slow() {
  const std::size_t from = p_;
  const int c = skip_ws_run();
  if (p_ != from) {
    spaced_ = true;
    if (s_[from] == '\n' && p_ - from <= 33) {
      const unsigned k = static_cast<unsigned>(p_ - from - 1);
      if (k != indent_) indent_step_ = k > indent_ ? k - indent_ : indent_ - k;
      indent_ = k;
    }
  }
  return c;
}

int Reader::skip_ws_run() {
  const char* base = s_.data();
  const std::size_t n = s_.size();
  std::size_t i = p_;
#if defined(__SSE2__)
  // Blanks and line breaks, sixteen bytes at a time; a tab or carriage return
  // (rare) is stepped over when met.
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i lf = _mm_set1_epi8('\n');
  while (i + 16 <= n) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
    __m128i ws = _mm_or_si128(_mm_cmpeq_epi8(x, blank), _mm_cmpeq_epi8(x, lf));
    unsigned m = static_cast<unsigned>(_mm_movemask_epi8(ws)) ^ 0xFFFFu;
    if (m) {
      i += static_cast<std::size_t>(__builtin_ctz(m));
      const unsigned char c = static_cast<unsigned char>(base[i]);
      if (c != '\t' && c != '\r') {
        p_ = i;
        return c;
      }
      ++i;
      continue;
    }
    i += 16;
  }
#endif
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(base[i]);
    if (c == ' ') {
      ++i;
      // Runs of blanks: eight at a time.
      while (i + 8 <= n) {
        std::uint64_t w;
        std::memcpy(&w, base + i, 8);
        if (w != 0x2020202020202020ULL) break;
        i += 8;
      }
      continue;
    }
    if (c == '\n' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    p_ = i;
    return c;
  }
  p_ = n;
  return -1;
}

void Reader::read_ident_slow(std::string_view rest) {
  for (char expected : rest) {
    if (p_ >= s_.size()) fail("EOF while parsing a value");
    char c = s_[p_++];
    if (c != expected) fail("expected ident");
  }
}

void Reader::finish() {
  if (peek_ws() >= 0) fail_peek("trailing characters");
}

// ---- strings ----

namespace {

// Checks one UTF-8 sequence starting at s[i] (a byte >= 0x80); returns its
// length, or 0 when it is not well-formed.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  std::size_t n = s.size();
  if (c >= 0xC2 && c <= 0xDF) {
    return (i + 1 < n && (b(i + 1) & 0xC0) == 0x80) ? 2 : 0;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (i + 2 >= n) return 0;
    unsigned char c1 = b(i + 1);
    if ((c1 & 0xC0) != 0x80 || (b(i + 2) & 0xC0) != 0x80) return 0;
    if (c == 0xE0 && c1 < 0xA0) return 0;   // overlong
    if (c == 0xED && c1 >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (i + 3 >= n) return 0;
    unsigned char c1 = b(i + 1);
    if ((c1 & 0xC0) != 0x80 || (b(i + 2) & 0xC0) != 0x80 || (b(i + 3) & 0xC0) != 0x80) return 0;
    if (c == 0xF0 && c1 < 0x90) return 0;
    if (c == 0xF4 && c1 >= 0x90) return 0;
    return 4;
  }
  return 0;
}

}  // namespace

std::uint16_t Reader::read_hex4() {
  if (p_ + 4 > s_.size()) {
    p_ = s_.size();
    fail("EOF while parsing a string");
  }
  std::uint16_t n = 0;
  for (int k = 0; k < 4; ++k) {
    int h = text::hex_digit_value(s_[p_]);
    ++p_;
    if (h < 0) fail("invalid escape");
    n = static_cast<std::uint16_t>((n << 4) | h);
  }
  return n;
}

// The reader stands just past the backslash.
void Reader::parse_escape(std::string& scratch) {
  if (p_ >= s_.size()) fail("EOF while parsing a string");
  char c = s_[p_++];
  switch (c) {
    case '"':
      scratch.push_back('"');
      return;
    case '\\':
      scratch.push_back('\\');
      return;
    case '/':
      scratch.push_back('/');
      return;
    case 'b':
      scratch.push_back('\b');
      return;
    case 'f':
      scratch.push_back('\f');
      return;
    case 'n':
      scratch.push_back('\n');
      return;
    case 'r':
      scratch.push_back('\r');
      return;
    case 't':
      scratch.push_back('\t');
      return;
    case 'u':
      break;
    default:
      fail("invalid escape");
  }
  std::uint16_t n1 = read_hex4();
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) fail("lone leading surrogate in hex escape");
  if (n1 < 0xD800 || n1 > 0xDBFF) {
    text::append_utf8(scratch, n1);
    return;
  }
  if (p_ >= s_.size()) fail("EOF while parsing a string");
  if (s_[p_] != '\\') {
    ++p_;
    fail("unexpected end of hex escape");
  }
  ++p_;
  if (p_ >= s_.size()) fail("EOF while parsing a string");
  if (s_[p_] != 'u') {
    ++p_;
    fail("unexpected end of hex escape");
  }
  ++p_;
  std::uint16_t n2 = read_hex4();
  if (n2 < 0xDC00 || n2 > 0xDFFF) fail("lone leading surrogate in hex escape");
  const char32_t cp = ((static_cast<char32_t>(n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000;
  text::append_utf8(scratch, cp);
}

namespace {

// The byte a one-letter escape stands for; 0 for 'u' and invalid escapes.
constexpr auto make_simple_escapes() {
  struct T {
    char v[256];
  } t{};
  t.v['"'] = '"';
  t.v['\\'] = '\\';
  t.v['/'] = '/';
  t.v['b'] = '\b';
  t.v['f'] = '\f';
  t.v['n'] = '\n';
  t.v['r'] = '\r';
  t.v['t'] = '\t';
  return t;
}
constexpr auto kSimpleEscape = make_simple_escapes();

}  // namespace

namespace {

// Whether `text` is well-formed UTF-8.
bool valid_utf8(std::string_view text) {
  const char* base = text.data();
  const std::size_t n = text.size();
  for (std::size_t k = 0; k < n;) {
#if defined(__SSE2__)
    // Runs of ASCII, sixteen bytes at a time.
    if (k + 16 <= n) {
      const unsigned m =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base + k))));
      if (m == 0) {
        k += 16;
        continue;
      }
      k += static_cast<std::size_t>(__builtin_ctz(m));
    }
#endif
    if (static_cast<unsigned char>(base[k]) < 0x80) {
      ++k;
      continue;
    }
    std::size_t len = utf8_sequence(text, k);
    if (len == 0) return false;
    k += len;
  }
  return true;
}

}  // namespace

void Reader::check_utf8(std::string_view text) const {
  if (!valid_utf8(text)) fail("invalid unicode code point");
}

// The rest of read_string: non-ASCII text, escapes and faults.
std::string_view Reader::read_string_rest(std::string& scratch, std::size_t start, std::size_t i) {
  const char* base = s_.data();
  if (i < s_.size() && base[i] == '"') {
    // No escapes: the view points into the text.
    p_ = i + 1;
    std::string_view result(base + start, i - start);
    check_utf8(result);
    return result;
  }
  return read_string_escaped(scratch, start, i);
}

namespace {

// Decodes string text from base[i] into dst[w..cap): plain runs and
// one-letter escapes only. Stops on the byte at `i` when it is anything
// else (the closing quote, a control character, a \\u or invalid escape, the
// end of the text) or when the room runs out; answers the bytes written.
// Non-ASCII bytes are copied unchecked (the caller checks the decoded text).
// Never throws: the caller deals with whatever it stopped on.
inline std::size_t decode_plain(const char* base, std::size_t& i, std::size_t n, char* dst, std::size_t w,
                                std::size_t cap) {
  for (;;) {
#if defined(__SSE2__)
    // Sixteen bytes at a time. A block without stops is stored whole; in a
    // block with stops, the runs between its one-letter escapes are each
    // moved by one sixteen-byte load and store (the bytes past a run land in
    // the room and are overwritten or dropped), all from the block's one
    // mask. Runs start within the block, so their loads reach up to 31 bytes
    // past its start and their stores up to 32 bytes past `w`.
    while (i + 32 <= n && w + 32 <= cap) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + w), x);
      unsigned m = detail::stop_mask(x);
      if (!m) {
        i += 16;
        w += 16;
        continue;
      }
      // `from`: the block's first byte not yet decoded (17 when the last
      // byte's escape took the next block's first byte as its letter).
      unsigned from = 0;
      do {
        const unsigned k = static_cast<unsigned>(__builtin_ctz(m));
        if (from) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + w),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i + from)));
        }
        w += k - from;
        const char simple = base[i + k] == '\\' ? kSimpleEscape.v[static_cast<unsigned char>(base[i + k + 1])] : 0;
        if (!simple) {
          // The closing quote, a control character, a \\u or invalid escape: the caller's.
          i += k;
          return w;
        }
        dst[w++] = simple;
        from = k + 2;
        // The stops after the escape's letter (a '"' or '\\' letter is no stop).
        m &= ~1u << (k + 1);
      } while (m);
      if (from < 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + w),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i + from)));
        w += 16 - from;
        i += 16;
      } else {
        i += from;
      }
    }
#endif
    {
      // Near the end of the text or of the room.
      const std::size_t limit = std::min(n, i + (cap - w));
      unsigned high = 0;  // unused: the decoded text is checked whole
      const std::size_t j = detail::find_string_stop<false>(base, i, limit, high);
      std::memcpy(dst + w, base + i, j - i);
      w += j - i;
      i = j;
      if (j == limit && j < n && !detail::kStringStop.v[static_cast<unsigned char>(base[j])]) return w;  // room full
    }
    if (i + 1 >= n || base[i] != '\\' || w == cap) return w;
    const char simple = kSimpleEscape.v[static_cast<unsigned char>(base[i + 1])];
    if (!simple) return w;
    dst[w++] = simple;
    i += 2;
  }
}

}  // namespace

// Continues a string at `i`, its first escape (or a fault); the text of the
// string starts at `start`. Plain runs and one-letter escapes are decoded
// straight into the room of `scratch`, which grows geometrically, so the cost
// is linear in the length of the string; the rest goes through parse_escape.
std::string_view Reader::read_string_escaped(std::string& scratch, std::size_t start, std::size_t i) {
  const char* base = s_.data();
  const std::size_t n = s_.size();
  scratch.assign(base + start, i - start);
  for (;;) {
    const std::size_t w = scratch.size();
    // Room for at least the block loop's reach past `w` (see decode_plain).
    scratch.resize_and_overwrite(std::max(scratch.capacity(), w + 64),
                                 [&](char* dst, std::size_t cap) { return decode_plain(base, i, n, dst, w, cap); });
    if (i >= n) {
      p_ = n;
      fail("EOF while parsing a string");
    }
    const char c = base[i];
    if (c == '"') {
      p_ = i + 1;
      // Checked whole: the bytes of escapes are well-formed, so only the
      // copied text can fail, and a pass over ASCII costs little.
      check_utf8(scratch);
      return scratch;
    }
    if (c == '\\') {
      if (i + 1 < n && kSimpleEscape.v[static_cast<unsigned char>(base[i + 1])]) continue;  // the room ran out
      p_ = i + 1;
      parse_escape(scratch);
      i = p_;
      continue;
    }
    if (detail::kStringStop.v[static_cast<unsigned char>(c)]) {
      p_ = i + 1;
      fail("control character (\\u0000-\\u001F) found while parsing a string");
    }
    // The room ran out inside a plain run: the next round grows it.
  }
}

std::string Reader::read_string() {
  std::string scratch;
  std::string_view v = read_string(scratch);
  if (v.data() == scratch.data()) return scratch;
  return std::string(v);
}

void Reader::skip_string() {
  ++p_;
  const char* base = s_.data();
  const std::size_t n = s_.size();
  for (;;) {
    unsigned high = 0;  // skipped text is not checked for UTF-8
    std::size_t i = detail::find_string_stop<false>(base, p_, n, high);
    if (i >= n) {
      p_ = n;
      fail("EOF while parsing a string");
    }
    char c = base[i];
    p_ = i + 1;
    if (c == '"') return;
    if (c == '\\') {
      // Checked as parse_escape checks it, short of pairing surrogates.
      if (p_ >= n) fail("EOF while parsing a string");
      const char e = base[p_++];
      if (kSimpleEscape.v[static_cast<unsigned char>(e)]) continue;
      if (e != 'u') fail("invalid escape");
      read_hex4();
      continue;
    }
    fail("control character (\\u0000-\\u001F) found while parsing a string");
  }
}

// ---- numbers ----

namespace {

// The exact powers of ten a double holds (10^22 is the largest).
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The common short decimal: at most 19 significant digits making a whole
// number w <= 2^53 and a power p of ten with |p| <= 22. Both are exact
// doubles, so one correctly rounded multiplication or division gives the
// correctly rounded value of w * 10^p. False (out untouched) for any other
// text, which the full conversion then takes.
bool short_decimal_to_f64(const char* b, const char* e, double& out) {
  const char* q = b;
  const bool neg = q < e && *q == '-';
  if (neg) ++q;
  std::uint64_t w = 0;
  int digits = 0;  // significant digits taken into w
  int scale = 0;   // minus the number of fraction digits
  bool any = false;
  const auto digit = [&](char c) {
    any = true;
    if (w == 0 && c == '0') return true;  // a leading zero adds nothing
    if (++digits > 19) return false;
    w = w * 10 + static_cast<unsigned>(c - '0');
    return true;
  };
  for (; q < e && *q >= '0' && *q <= '9'; ++q)
    if (!digit(*q)) return false;
  if (!any) return false;
  if (q < e && *q == '.') {
    any = false;
    for (++q; q < e && *q >= '0' && *q <= '9'; ++q) {
      if (!digit(*q)) return false;
      --scale;
    }
    if (!any) return false;
  }
  if (q < e && (*q == 'e' || *q == 'E')) {
    ++q;
    bool eneg = false;
    if (q < e && (*q == '+' || *q == '-')) eneg = *q++ == '-';
    if (q == e) return false;
    int x = 0;
    for (; q < e && *q >= '0' && *q <= '9'; ++q) {
      if (x > 1000) return false;
      x = x * 10 + (*q - '0');
    }
    scale += eneg ? -x : x;
  }
  if (q != e || w > (std::uint64_t{1} << 53)) return false;
  double d = static_cast<double>(w);
  if (w != 0) {
    if (scale < -22 || scale > 22) return false;
    if (scale < 0)
      d /= kExactPowers[-scale];
    else
      d *= kExactPowers[scale];
  }
  out = neg ? -d : d;
  return true;
}

// decimal_to_f64 without the short form's shortcut.
DecimalResult full_decimal_to_f64(std::string_view text, double& out) {
  const char* b = text.data();
  const char* e = b + text.size();
  double d = 0;
  auto r = std::from_chars(b, e, d, std::chars_format::general);
  if (r.ptr != e) return DecimalResult::Invalid;
  if (r.ec == std::errc::result_out_of_range) {
    // Decide between overflow and underflow (zero) from the decimal exponent
    // of the first significant digit.
    const char* q = b;
    bool neg = *q == '-';
    if (neg) ++q;
    long long pos = 0;  // exponent of the first significant digit
    bool found = false;
    while (q < e && *q >= '0' && *q <= '9') {
      if (!found && *q != '0')
        found = true;
      else if (found)
        ++pos;
      ++q;
    }
    if (q < e && *q == '.') {
      ++q;
      long long frac = 0;
      while (q < e && *q >= '0' && *q <= '9') {
        ++frac;
        if (!found && *q != '0') {
          found = true;
          pos = -frac;
        }
        ++q;
      }
    }
    long long exp = 0;
    if (q < e && (*q == 'e' || *q == 'E')) {
      ++q;
      bool eneg = false;
      if (q < e && (*q == '+' || *q == '-')) eneg = *q++ == '-';
      for (; q < e; ++q)
        if (exp < 1000000000LL) exp = exp * 10 + (*q - '0');
      if (eneg) exp = -exp;
    }
    if (found && pos + exp >= 0) return DecimalResult::Overflow;
    out = neg ? -0.0 : 0.0;
    return DecimalResult::Ok;
  }
  if (r.ec != std::errc()) return DecimalResult::Invalid;
  if (!std::isfinite(d)) return DecimalResult::Overflow;
  out = d;
  return DecimalResult::Ok;
}

}  // namespace

DecimalResult decimal_to_f64(std::string_view text, double& out) {
  if (short_decimal_to_f64(text.data(), text.data() + text.size(), out)) return DecimalResult::Ok;
  return full_decimal_to_f64(text, out);
}

namespace {

// The value of the decimal digits in the eight bytes of `v` (the first byte
// in the lowest place), each already taken down to 0..9; bytes standing in
// front of the digits may be zero, as leading zeros.
inline std::uint64_t eight_digit_value(std::uint64_t v) {
  v = v * 10 + (v >> 8);  // pairs of digits in every other byte
  return (((v & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
          (((v >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
         32;
}

// How many of the eight bytes at `p` are decimal digits before the first
// that is not (8: all of them), and in `out` the value of those digits.
inline unsigned leading_digits(const char* p, std::uint64_t& out) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native != std::endian::little) v = std::byteswap(v);
  v ^= 0x3030303030303030ull;  // a digit byte becomes 0..9
  // Per byte, with no carry into the next: a high half set, or a low half
  // above 9 (which adding 6 carries into the high half), marks a non-digit.
  const std::uint64_t other = (v | ((v & 0x0F0F0F0F0F0F0F0Full) + 0x0606060606060606ull)) & 0xF0F0F0F0F0F0F0F0ull;
  if (other == 0) {
    out = eight_digit_value(v);
    return 8;
  }
  const unsigned k = static_cast<unsigned>(std::countr_zero(other)) / 8;
  // The k digits moved up to the top places, zeros below them.
  out = k ? eight_digit_value((v << (64 - 8 * k))) : 0;
  return k;
}

// 128-bit approximations of the powers of five 5^q, kLeastPower <= q <=
// kMostPower, their top bit set: the product of one with a decimal's digits
// gives the binary digits of digits * 10^q (the rest of 10^q is a power of
// two). Within this range the approximation decides every rounding: 5^q
// fits 128 bits for q >= 0, and for q < 0 5^-q < 2^64, so the 128-bit
// reciprocal (rounded up) is close enough to round as the exact value would.
__extension__ using U128 = unsigned __int128;
struct Power5 {
  std::uint64_t high, low;
};
constexpr int kLeastPower = -27;
constexpr int kMostPower = 55;
consteval std::array<Power5, kMostPower - kLeastPower + 1> powers_of_five() {
  std::array<Power5, kMostPower - kLeastPower + 1> table{};
  for (int q = kLeastPower; q <= kMostPower; ++q) {
    U128 v = 1;
    if (q >= 0) {
      for (int k = 0; k < q; ++k) v *= 5;
      while (!(v >> 127)) v <<= 1;
    } else {
      std::uint64_t d = 1;
      for (int k = 0; k < -q; ++k) d *= 5;
      int z = 0;  // the least z with 2^z >= d
      while ((U128{1} << z) < d) ++z;
      // floor(2^(z+127) / d) + 1, which lies in [2^127, 2^128): 2^(z+63) / d
      // gives its high word, the remainder the low one.
      const U128 top = U128{1} << (z + 63);
      const U128 high = top / d;
      const U128 low = ((top % d) << 64) / d;
      v = ((high << 64) | low) + 1;
    }
    table[static_cast<std::size_t>(q - kLeastPower)] = {static_cast<std::uint64_t>(v >> 64),
                                                        static_cast<std::uint64_t>(v)};
  }
  return table;
}
constexpr auto kPowersOfFive = powers_of_five();

// The correctly rounded double of w * 10^q for 0 < w < 2^64 and q within
// the table (a normal double, neither too small nor too large); false when
// the approximation cannot tell the rounding, for the full conversion.
inline bool scaled_to_f64(std::uint64_t w, int q, double& out) {
  if (q < kLeastPower || q > kMostPower) return false;
  const Power5& p = kPowersOfFive[static_cast<std::size_t>(q - kLeastPower)];
  const int lz = std::countl_zero(w);
  w <<= lz;
  // The top 64 bits of w * 5^q and the 64 below them; the low word of the
  // power is needed only when the bits below the 55 kept ones are all set,
  // where its carry could reach them.
  U128 product = static_cast<U128>(w) * p.high;
  std::uint64_t high = static_cast<std::uint64_t>(product >> 64);
  std::uint64_t low = static_cast<std::uint64_t>(product);
  constexpr std::uint64_t kBelow = 0x1FF;  // the 64 - 55 bits below the kept ones
  if ((high & kBelow) == kBelow) {
    const auto carry = static_cast<std::uint64_t>((static_cast<U128>(w) * p.low) >> 64);
    low += carry;
    if (low < carry) ++high;
    if (low == UINT64_MAX) return false;
  }
  const int upper = static_cast<int>(high >> 63);
  const int shift = upper + 9;
  std::uint64_t mantissa = high >> shift;
  // The biased exponent: floor(q * log2(10)) + 63 for the power, the top
  // bit's place and the normalising shift.
  const int power2 = (((152170 + 65536) * q) >> 16) + 63 + upper - lz + 1023;
  // Exactly halfway between two doubles (nothing but zeros dropped below
  // the rounding bit) rounds to the even one; only a power of five of one
  // word can give that.
  if (low <= 1 && q >= -4 && q <= 23 && (mantissa & 3) == 1 && (mantissa << shift) == high)
    mantissa &= ~std::uint64_t{1};
  mantissa += mantissa & 1;
  mantissa >>= 1;
  int exponent = power2;
  if (mantissa >= (std::uint64_t{2} << 52)) {
    mantissa = std::uint64_t{1} << 52;
    ++exponent;
  }
  if (exponent <= 0 || exponent >= 0x7FF) return false;
  out = std::bit_cast<double>((mantissa & ~(std::uint64_t{1} << 52)) | (static_cast<std::uint64_t>(exponent) << 52));
  return true;
}

}  // namespace

double Reader::read_float(std::size_t start) {
  // read_number has taken the short forms already.
  double d = 0;
  if (full_decimal_to_f64(s_.substr(start, p_ - start), d) != DecimalResult::Ok) fail("number out of range");
  return d;
}

Value Reader::read_number() {
  const Number n = read_number_parts();
  switch (n.kind) {
    case Number::Kind::U64:
      return Value(n.bits);
    case Number::Kind::I64:
      return Value(static_cast<std::int64_t>(n.bits));
    case Number::Kind::F64:
      break;
  }
  return Value(std::bit_cast<double>(n.bits));
}

// Takes a run of digits into `mant`, or notes in `overflow` that it no
// longer holds them. Up to eight digits at a time while they fit (long
// fractions, coordinates), then one at a time: the same value, the same
// place reached.
[[gnu::always_inline]] inline void Reader::take_digits(std::uint64_t& mant, bool& overflow) {
  const char* s = s_.data();
  const std::size_t n = s_.size();
  // Below kRoomy a tenfold and one more digit always fit, which spares the
  // exact test (a division) on all but the last of 19 or 20 digits.
  constexpr std::uint64_t kRoomy = UINT64_MAX / 10;
  // Below kRoomyFor8 eight more digits always fit.
  constexpr std::uint64_t kRoomyFor8 = (UINT64_MAX - 99999999) / 100000000;
  static constexpr std::uint64_t kTens[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
  std::uint64_t value = 0;
  while (mant < kRoomyFor8 && n - p_ >= 8) {
    const unsigned k = leading_digits(s + p_, value);
    mant = mant * kTens[k] + value;
    p_ += k;
    if (k < 8) return;
  }
  while (p_ < n && s[p_] >= '0' && s[p_] <= '9') {
    unsigned d = static_cast<unsigned>(s[p_] - '0');
    if (mant < kRoomy) {
      mant = mant * 10 + d;
    } else if (!overflow) {
      if (mant > (UINT64_MAX - d) / 10)
        overflow = true;
      else
        mant = mant * 10 + d;
    }
    ++p_;
  }
}

// The reader stands past the 'e' or 'E' of an exponent: reads its sign and
// digits and answers its value (held within a range wide enough to leave
// any exponent beyond it to the full conversion).
int Reader::read_exponent() {
  const char* s = s_.data();
  const std::size_t n = s_.size();
  bool eneg = false;
  if (p_ < n && (s[p_] == '+' || s[p_] == '-')) eneg = s[p_++] == '-';
  if (p_ >= n) fail("EOF while parsing a value");
  char d = s[p_++];
  if (d < '0' || d > '9') fail("invalid number");
  int x = d - '0';
  while (p_ < n && s[p_] >= '0' && s[p_] <= '9') {
    if (x < 100000) x = x * 10 + (s[p_] - '0');
    ++p_;
  }
  return eneg ? -x : x;
}

// The double of the number read from `start`: its digits `mant` (unless
// `overflow`) under the power of ten `scale`.
[[gnu::always_inline]] inline Reader::Number Reader::float_number(std::size_t start, std::uint64_t mant, int scale,
                                                                  bool neg, bool overflow) {
  const auto f64 = [](double d) { return Number{Number::Kind::F64, std::bit_cast<std::uint64_t>(d)}; };
  // The digits times a power of five of 128 bits, short decimals and long
  // alike (most coordinates written in full have 16 or 17 digits): a
  // multiplication, where dividing a short decimal by its power of ten
  // would take a division, many times as long.
  if (double v; !overflow && mant != 0 && scaled_to_f64(mant, scale, v)) return f64(neg ? -v : v);
  // Where that cannot tell the rounding (or for zero): a short decimal,
  // whose digits make a whole number and a power of ten that are both
  // exact doubles, in one correctly rounded operation (as in
  // decimal_to_f64).
  if (!overflow && mant <= (std::uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
    double v = static_cast<double>(mant);
    if (mant != 0) v = scale < 0 ? v / kExactPowers[-scale] : v * kExactPowers[scale];
    return f64(neg ? -v : v);
  }
  return f64(read_float(start));
}

Reader::Number Reader::read_number_parts() {
  const std::size_t start = p_;
  const char* s = s_.data();
  const std::size_t n = s_.size();
  bool neg = false;
  if (s[p_] == '-') {
    neg = true;
    ++p_;
    if (p_ >= n) fail("EOF while parsing a value");
  }
  char c = s[p_++];
  std::uint64_t mant = 0;
  bool overflow = false;
  if (c == '0') {
    if (p_ < n && s[p_] >= '0' && s[p_] <= '9') fail_peek("invalid number");
  } else if (c >= '1' && c <= '9') {
    mant = static_cast<std::uint64_t>(c - '0');
    take_digits(mant, overflow);
  } else {
    fail("invalid number");
  }
  bool is_float = false;
  // The power of ten the digits read into `mant` stand under: minus the
  // fraction's digits, plus the exponent (kept small: a larger one leaves
  // the number to the full conversion).
  int scale = 0;
  if (p_ < n && s[p_] == '.') {
    is_float = true;
    ++p_;
    const std::size_t first = p_;
    take_digits(mant, overflow);
    if (p_ == first) {
      if (p_ < n)
        fail_peek("invalid number");
      else
        fail_peek("EOF while parsing a value");
    }
    scale = -static_cast<int>(std::min<std::size_t>(p_ - first, 100000));
  }
  if (p_ < n && (s[p_] == 'e' || s[p_] == 'E')) {
    is_float = true;
    ++p_;
    scale += read_exponent();
  }
  if (is_float) return float_number(start, mant, scale, neg, overflow);
  if (!overflow) {
    if (!neg) return Number{Number::Kind::U64, mant};
    if (mant == 0) return Number{Number::Kind::F64, std::bit_cast<std::uint64_t>(-0.0)};
    if (mant <= static_cast<std::uint64_t>(INT64_MAX) + 1) return Number{Number::Kind::I64, 0 - mant};
  }
  return Number{Number::Kind::F64, std::bit_cast<std::uint64_t>(read_float(start))};
}

namespace {

// The end of the run of ASCII digits that starts at `i` (`i` itself when
// there is none), eight bytes a step: a byte is a digit when its high nibble
// is 3 and adding 6 keeps it so. A carry out of a byte of 0xFA or more only
// reaches bytes after that byte, itself no digit, so the first non-digit is
// always found exactly.
std::size_t digits_end(const char* s, std::size_t i, std::size_t n) {
  constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ULL;
  while (std::endian::native == std::endian::little && i + 8 <= n) {
    std::uint64_t w;
    std::memcpy(&w, s + i, 8);
    std::uint64_t x = ((w & kHigh) | (((w + 0x0606060606060606ULL) & kHigh) >> 4)) ^ 0x3333333333333333ULL;
    if (x) return i + static_cast<std::size_t>(std::countr_zero(x)) / 8;  // little-endian: the first byte is lowest
    i += 8;
  }
  while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
  return i;
}

}  // namespace

void Reader::skip_number() {
  const char* s = s_.data();
  const std::size_t n = s_.size();
  auto next_or_null = [&]() -> char { return p_ < n ? s[p_++] : '\0'; };
  auto peek_or_null = [&]() -> char { return p_ < n ? s[p_] : '\0'; };
  if (s[p_] == '-') ++p_;
  char c = next_or_null();
  if (c == '0') {
    char d = peek_or_null();
    if (d >= '0' && d <= '9') fail_peek("invalid number");
  } else if (c >= '1' && c <= '9') {
    p_ = digits_end(s, p_, n);
  } else {
    fail("invalid number");
  }
  char d = peek_or_null();
  if (d == '.') {
    const std::size_t first = ++p_;
    p_ = digits_end(s, p_, n);
    if (p_ == first) fail_peek("invalid number");
    d = peek_or_null();
  }
  if (d == 'e' || d == 'E') {
    ++p_;
    char x = peek_or_null();
    if (x == '+' || x == '-') ++p_;
    x = next_or_null();
    if (x < '0' || x > '9') fail("invalid number");
    p_ = digits_end(s, p_, n);
  }
}

// ---- structure ----

bool Reader::has_next_element_slow(bool& first) {
  int c = peek_ws();
  if (c < 0) fail_peek("EOF while parsing a list");
  if (c == ']') return false;
  if (first) {
    first = false;
    return true;
  }
  if (c != ',') fail_peek("expected `,` or `]`");
  ++p_;
  c = peek_ws();
  if (c == ']' || c < 0) fail_element_after_comma(c);
  return true;
}

void Reader::fail_element_after_comma(int c) {
  if (c == ']') fail_peek("trailing comma");
  fail_peek("EOF while parsing a value");
}

void Reader::end_seq() {
  int c = peek_ws();
  if (c == ']') {
    ++p_;
    return;
  }
  if (c == ',') {
    ++p_;
    if (peek_ws() == ']') fail_peek("trailing comma");
    fail_peek("trailing characters");
  }
  if (c < 0) fail_peek("EOF while parsing a list");
  fail_peek("trailing characters");
}

bool Reader::has_next_key_slow(bool& first) {
  int c = peek_ws();
  if (c < 0) fail_peek("EOF while parsing an object");
  if (c == '}') return false;
  if (first) {
    first = false;
    if (c != '"') fail_peek("key must be a string");
    return true;
  }
  if (c != ',') fail_peek("expected `,` or `}`");
  ++p_;
  c = peek_ws();
  if (c == '"') return true;
  fail_key_after_comma(c);
}

void Reader::fail_key_after_comma(int c) {
  if (c == '}') fail_peek("trailing comma");
  if (c < 0) fail_peek("EOF while parsing a value");
  fail_peek("key must be a string");
}

void Reader::expect_colon_slow() {
  int c = peek_ws();
  if (c == ':') {
    ++p_;
    // The blank that usually follows, passed here at little cost rather than
    // by the slow path of the next peek_ws.
    if (p_ < s_.size() && s_[p_] == ' ') {
      ++p_;
      spaced_ = true;
    }
    return;
  }
  if (c < 0) fail_peek("EOF while parsing an object");
  fail_peek("expected `:`");
}

// Moves the members read since `base` into an object, sorted by key; of two
// equal keys the later wins. Sorts positions rather than members, so each
// member is moved once and nothing else is allocated for small objects.
Object Reader::build_object(std::size_t base) {
  const std::size_t count = members_.size() - base;
  Member* m = members_.data() + base;
  auto less = [](const std::string& a, const std::string& b) {
    // Most keys differ in their first byte; the full comparison is byte-wise.
    if (!a.empty() && !b.empty() && a[0] != b[0])
      return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
    return a < b;
  };
  bool sorted_unique = true;
  for (std::size_t i = 1; i < count; ++i)
    if (!less(m[i - 1].key, m[i].key)) {
      sorted_unique = false;
      break;
    }
  if (sorted_unique)
    return Object::from_sorted_members(
        std::vector<Member>(std::make_move_iterator(m), std::make_move_iterator(m + count)));
  std::vector<Member> out;
  out.reserve(count);
  // Stable order of positions (insertion sort for the usual small objects).
  std::uint32_t small_order[32];
  std::vector<std::uint32_t> large_order;
  if (count > 32) large_order.resize(count);
  std::uint32_t* order = count > 32 ? large_order.data() : small_order;
  for (std::size_t i = 0; i < count; ++i) order[i] = static_cast<std::uint32_t>(i);
  auto by_key = [&](std::uint32_t a, std::uint32_t b) { return less(m[a].key, m[b].key); };
  if (count <= 32) {
    for (std::size_t i = 1; i < count; ++i) {
      std::uint32_t x = order[i];
      std::size_t j = i;
      while (j > 0 && by_key(x, order[j - 1])) {
        order[j] = order[j - 1];
        --j;
      }
      order[j] = x;
    }
  } else {
    std::stable_sort(order, order + count, by_key);
  }
  for (std::size_t k = 0; k < count; ++k) {
    // Equal keys are adjacent and in document order: keep the last of each run.
    if (k + 1 < count && m[order[k + 1]].key == m[order[k]].key) {
      if (repeats_) repeats_->note(m[order[k]].key);
      continue;
    }
    out.push_back(std::move(m[order[k]]));
  }
  return Object::from_sorted_members(std::move(out));
}

// Reads a string, number or literal whose first byte `c` has been peeked into
// `slot`, a null value. Nothing here touches the container stacks, so `slot`
// may be an entry of one of them.
void Reader::read_scalar_into(Value& slot, int c) {
  switch (c) {
    case 'n':
      ++p_;
      read_ident("ull");
      return;
    case 't':
      ++p_;
      read_ident("rue");
      slot = Value(true);
      return;
    case 'f':
      ++p_;
      read_ident("alse");
      slot = Value(false);
      return;
    case '"': {
      std::string scratch;
      std::string_view v = read_string(scratch);
      if (v.data() == scratch.data())
        slot.emplace_string({}) = std::move(scratch);
      else
        slot.emplace_string(v);
      return;
    }
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        slot = read_number();
        return;
      }
      if (c < 0) fail_peek("EOF while parsing a value");
      fail_peek("expected value");
  }
}

// The reader stands on '['. Elements are read in place onto the shared stack,
// then moved once into an array of the exact size.
Array Reader::read_array() {
  const std::size_t base = elements_.size();
  for_each_element([&] {
    int c = peek();
    if (c == '[') {
      Array a = read_array();
      elements_.emplace_back(std::move(a));
    } else if (c == '{') {
      Object o = read_object();
      elements_.emplace_back(std::move(o));
    } else {
      read_scalar_into(elements_.emplace_back(), c);
    }
  });
  Array arr(std::make_move_iterator(elements_.begin() + static_cast<std::ptrdiff_t>(base)),
            std::make_move_iterator(elements_.end()));
  elements_.resize(base);
  return arr;
}

namespace {
// Builds a member's key straight in its place: the key is initialized from
// the string this conversion returns.
struct KeyText {
  std::string_view text;
  operator std::string() const { return std::string(text); }
};
}  // namespace

// The reader stands on '{'. Each member is created on the shared stack with
// its key, and its value is read into it.
Object Reader::read_object() {
  const std::size_t base = members_.size();
  for_each_member([&] {
    {
      std::string scratch;
      std::string_view key = read_string(scratch);
      if (key.data() == scratch.data())
        members_.emplace_back(std::move(scratch));
      else
        members_.emplace_back(KeyText{key});
    }
    expect_colon();
    int c = peek_ws();
    if (c == '[') {
      Array a = read_array();
      members_.back().value.adopt(std::move(a));
    } else if (c == '{') {
      Object o = read_object();
      members_.back().value.adopt(std::move(o));
    } else {
      read_scalar_into(members_.back().value, c);
    }
    if (repeats_) repeats_->leave_member(members_.back().key);
  });
  Object out = build_object(base);
  members_.resize(base);
  return out;
}

Value Reader::read_value() {
  int c = peek_ws();
  if (c == '[') return Value(read_array());
  if (c == '{') return Value(read_object());
  Value v;
  read_scalar_into(v, c);
  return v;
}

void Reader::check_value() {
  peek_ws();
  const std::size_t start = p_;
  if (scan_value()) return;
  p_ = start;
  (void)read_value();  // fails with the message of the first fault
}

// The reader stands on the opening quote; on success, past the closing one.
// A plain run is checked for UTF-8 on its own: escapes decode to whole
// characters, so the decoded text is well-formed exactly when every run
// between them is.
bool Reader::scan_string() {
  const char* base = s_.data();
  const std::size_t n = s_.size();
  std::size_t i = p_ + 1;
  for (;;) {
    unsigned high = 0;
    const std::size_t j = detail::find_string_stop<true>(base, i, n, high);
    if (high && !valid_utf8(std::string_view(base + i, j - i))) return false;
    if (j >= n) return false;
    if (base[j] == '"') {
      p_ = j + 1;
      return true;
    }
    if (base[j] != '\\' || j + 1 >= n) return false;  // a control character, or the end
    const char e = base[j + 1];
    i = j + 2;
    if (kSimpleEscape.v[static_cast<unsigned char>(e)]) continue;
    if (e != 'u') return false;
    // \uXXXX: a leading surrogate must be followed by an escaped trailing one.
    auto hex4 = [&](std::size_t at) {
      if (at + 4 > n) return -1;
      int v = 0;
      for (std::size_t k = at; k < at + 4; ++k) {
        const int h = text::hex_digit_value(base[k]);
        if (h < 0) return -1;
        v = v << 4 | h;
      }
      return v;
    };
    const int u = hex4(i);
    if (u < 0 || (u >= 0xDC00 && u <= 0xDFFF)) return false;
    i += 4;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 2 > n || base[i] != '\\' || base[i + 1] != 'u') return false;
      const int low = hex4(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      i += 6;
    }
  }
}

// The reader stands on '-' or a digit. A number without exponent that is
// shorter than any overflowing one (a finite double has at most 309 integer
// digits) cannot be refused for its range, so only its form is checked;
// any other is converted as read_number converts it.
bool Reader::scan_number() {
  const char* s = s_.data();
  const std::size_t n = s_.size();
  const std::size_t start = p_;
  std::size_t i = p_;
  auto digit = [&](std::size_t k) { return k < n && s[k] >= '0' && s[k] <= '9'; };
  if (s[i] == '-') ++i;
  if (i >= n) return false;
  if (s[i] == '0') {
    if (digit(++i)) return false;
  } else if (digit(i)) {
    i = digits_end(s, i + 1, n);
  } else {
    return false;
  }
  if (i < n && s[i] == '.') {
    if (!digit(++i)) return false;
    i = digits_end(s, i + 1, n);
  }
  bool exponent = false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    exponent = true;
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digit(i)) return false;
    i = digits_end(s, i + 1, n);
  }
  if (exponent || i - start > 300) {
    double d = 0;
    if (decimal_to_f64(s_.substr(start, i - start), d) != DecimalResult::Ok) return false;
  }
  p_ = i;
  return true;
}

// One value in a single loop over an explicit stack of the open containers
// (so no recursion), nesting counted as enter() counts it.
bool Reader::scan_value() {
  char open[kDepthLimit];  // '[' or '{' of each open container, innermost last
  int top = 0;
  int depth_left = depth_left_;
  int c = peek_ws();
  for (;;) {
    // At a value.
    switch (c) {
      case '{':
      case '[':
        if (--depth_left == 0 || top == kDepthLimit) return false;
        open[top++] = static_cast<char>(c);
        ++p_;
        c = peek_ws();
        if (c == (open[top - 1] == '{' ? '}' : ']')) {
          ++p_;
          --top;
          ++depth_left;
          break;  // an empty container: a whole value
        }
        if (open[top - 1] == '[') continue;  // the first element
        if (c != '"' || !scan_string() || peek_ws() != ':') return false;
        ++p_;
        c = peek_ws();
        continue;  // the first member's value
      case '"':
        if (!scan_string()) return false;
        break;
      case 'n':
      case 't':
      case 'f': {
        const std::string_view word = c == 'n' ? "null" : c == 't' ? "true" : "false";
        if (s_.size() - p_ < word.size() || std::memcmp(s_.data() + p_, word.data(), word.size()) != 0) return false;
        p_ += word.size();
        break;
      }
      default:
        if (c != '-' && !(c >= '0' && c <= '9')) return false;
        if (!scan_number()) return false;
    }
    // After a whole value: close the containers it ends, or go on to the next.
    for (;;) {
      if (top == 0) return true;
      c = peek_ws();
      const bool object = open[top - 1] == '{';
      if (c == (object ? '}' : ']')) {
        ++p_;
        --top;
        ++depth_left;
        continue;
      }
      if (c != ',') return false;
      ++p_;
      c = peek_ws();
      if (object) {
        if (c != '"' || !scan_string() || peek_ws() != ':') return false;
        ++p_;
        c = peek_ws();
      }
      break;
    }
  }
}

void Reader::skip_value() {
  if (check_skipped_) {
    check_value();
    return;
  }
  // Explicit stack of open brackets: skipped values nest without recursion and
  // without counting toward the depth limit.
  std::string stack;
  int enclosing = 0;
  for (;;) {
    int c = peek_ws();
    int frame = 0;
    switch (c) {
      case -1:
        fail_peek("EOF while parsing a value");
      case 'n':
        ++p_;
        read_ident("ull");
        break;
      case 't':
        ++p_;
        read_ident("rue");
        break;
      case 'f':
        ++p_;
        read_ident("alse");
        break;
      case '"':
        skip_string();
        break;
      case '[':
      case '{':
        if (enclosing) stack.push_back(static_cast<char>(enclosing));
        enclosing = 0;
        ++p_;
        frame = c;
        break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          skip_number();
          break;
        }
        fail_peek("expected value");
    }
    bool accept_comma;
    if (frame) {
      accept_comma = false;
    } else if (enclosing) {
      accept_comma = true;
      frame = enclosing;
      enclosing = 0;
    } else if (!stack.empty()) {
      accept_comma = true;
      frame = static_cast<unsigned char>(stack.back());
      stack.pop_back();
    } else {
      return;
    }
    for (;;) {
      int d = peek_ws();
      if (d == ',' && accept_comma) {
        ++p_;
        break;
      }
      if ((d == ']' && frame == '[') || (d == '}' && frame == '{')) {
        ++p_;
        if (stack.empty()) return;
        frame = static_cast<unsigned char>(stack.back());
        stack.pop_back();
        accept_comma = true;
        continue;
      }
      if (d < 0) fail_peek(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
      if (accept_comma) fail_peek(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
      break;
    }
    if (frame == '{') {
      int d = peek_ws();
      if (d < 0) fail_peek("EOF while parsing an object");
      if (d != '"') fail_peek("key must be a string");
      skip_string();
      d = peek_ws();
      if (d < 0) fail_peek("EOF while parsing an object");
      if (d != ':') fail_peek("expected `:`");
      ++p_;
    }
    enclosing = frame;
  }
}

void Reader::invalid_type_found(std::string_view found, std::string_view expected) const {
  std::string m = "invalid type: ";
  m += found;
  m += ", expected ";
  m += expected;
  fail(m);
}

void Reader::invalid_type(std::string_view expected) {
  int c = peek_ws();
  switch (c) {
    case -1:
      fail_peek("EOF while parsing a value");
    case '[':
      invalid_type_found("sequence", expected);
    case '{':
      invalid_type_found("map", expected);
    case 'n':
      ++p_;
      read_ident("ull");
      invalid_type_found("null", expected);
    case 't':
      ++p_;
      read_ident("rue");
      invalid_type_found("boolean `true`", expected);
    case 'f':
      ++p_;
      read_ident("alse");
      invalid_type_found("boolean `false`", expected);
    case '"': {
      Value v(read_string());
      invalid_type_found(unexpected(v), expected);
    }
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Value v = read_number();
        invalid_type_found(unexpected(v), expected);
      }
      fail_peek("expected value");
  }
}

std::string RepeatedKey::message(std::string_view document) const {
  const std::string where = within ? "in '" + *within + "'" : "at the top level of the " + std::string(document);
  return "Field '" + key.value_or("") + "' appears twice " + where +
         ": only the last is read, so the value before it would be lost; give it once";
}

Result<Value> parse(std::string_view text, RepeatedKey* repeats) {
  return guard([&] {
    Reader r(text);
    r.report_repeats(repeats);
    Value v = r.read_value();
    r.finish();
    return v;
  });
}

Result<Value> parse_array_element(std::string_view text, RepeatedKey* repeats) {
  return guard([&] {
    Reader r(text);
    r.enclosed_by(1);
    r.report_repeats(repeats);
    Value v = r.read_value();
    r.finish();
    return v;
  });
}

}  // namespace brintel::json
