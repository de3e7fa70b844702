// JSON text reader. Errors are thrown internally as ParseError carrying the
// final message (with " at line L column C" for text); the public entry points
// catch them and return Result.
//
// What every reader of outside input keeps to (this one, the record readers
// on it, the tree and resource text readers, RDF/XML, CSV instructions):
// - bad input gives a message, never an exception out of the entry point:
//   a ParseError (or the reader's own error) is caught there and returned as
//   the Result's error;
// - a message about text says where: JSON and XML messages end " at line L
//   column C" (in JSON, L is 1 + the LF bytes before the reader's place and
//   C the bytes of that line consumed), CSV messages name the line;
// - each level of nesting counts against a level limit (here kDepthLimit)
//   and the calling thread's stack (util::stack_room); either running out is
//   an error at that place (here "recursion limit exceeded"). Values skipped
//   unread take no level. A walk over what was read that has no error path of its own
//   (copying, comparing, writing) throws util::StackExhausted instead, which
//   the binding raises as RecursionError;
// - a read that may be long (the elements of an array of records, the
//   triples of a document) calls util::interruption_point() per element, and
//   lets util::Interrupted through, freeing what it built;
// - it has a fuzz target (fuzz/).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/string_scan.hpp"
#include "json/value.hpp"
#include "util/same_bytes.hpp"
#include "util/stack_guard.hpp"

namespace brintel {
class InlineText;
}

namespace brintel::json {

template <class T>
using Result = std::expected<T, std::string>;

// Thrown inside the reader and the record framework only; never escapes the
// json entry points (see guard()).
struct ParseError {
  std::string message;
};

[[noreturn]] void throw_error(std::string message);  // no position: reading from a Value

// What a reading that keeps the last of equal keys in an object lost: the
// first key found repeated within one object (objects taken in the order
// they close), and the key of the nearest member holding that object (none
// for an object at the top, or held by arrays alone). A reader reports to
// one only when given it (Reader::report_repeats); nothing else changes.
struct RepeatedKey {
  std::optional<std::string> key;
  std::optional<std::string> within;
  bool placed = false;  // `within` decided

  // An object closing with `repeated` given more than once.
  void note(std::string_view repeated) {
    if (!key) key.emplace(repeated);
  }
  // The refusal of the repeat noted in a `document` ("tree", "resource").
  std::string message(std::string_view document) const;
  // A member under `member_key` read whole: it holds the object noted when
  // that one is not placed yet.
  void leave_member(std::string_view member_key) {
    if (key && !placed) {
      within.emplace(member_key);
      placed = true;
    }
  }
};

class Reader {
 public:
  static constexpr int kDepthLimit = 128;

  explicit Reader(std::string_view text);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  std::string_view text() const { return s_; }
  std::size_t offset() const { return p_; }
  // Goes back to an earlier offset that stood between two values, for a
  // reader that looked ahead at a whole value before choosing how to read it.
  void seek(std::size_t offset) { p_ = offset; }

  // Errors at the reader's place: `fail` counts the bytes consumed so far,
  // `fail_peek` also counts the byte about to be read.
  [[noreturn]] void fail(std::string_view message) const;
  [[noreturn]] void fail_peek(std::string_view message) const;
  std::string position_suffix(std::size_t index) const;

  // Skips whitespace and returns the next byte, or -1 at the end of the text.
  // The common case, no whitespace, inline wherever it is asked; the rest in
  // peek_past_ws, which the compiler inlines where it pays.
  int peek_ws() {
    if (p_ < s_.size()) {
      const unsigned char c = static_cast<unsigned char>(s_[p_]);
      if (c > ' ') return c;
    }
    return peek_past_ws();
  }
  int peek_past_ws() {
    if (p_ < s_.size()) {
      unsigned char c = static_cast<unsigned char>(s_[p_]);
      if (c > ' ') return c;
      // One blank before the next byte, as in the ", " of common writers.
      if (c == ' ' && p_ + 1 < s_.size()) {
        c = static_cast<unsigned char>(s_[p_ + 1]);
        if (c > ' ') {
          ++p_;
          spaced_ = true;
          return c;
        }
      }
#if defined(__SSE2__)
      // A line break and then the indentation pretty-printed text gives
      // the line: one step deeper after an opening bracket, the same after a
      // comma, one step back before a closing bracket. The next token's
      // place is known before the blanks are checked, rather than found by a
      // scan for their end.
      if (c == '\n') {
        const char before = p_ ? s_[p_ - 1] : ',';
        unsigned guess = indent_;
        if (before != ',') [[unlikely]] {
          if (before == '{' || before == '[')
            guess += indent_step_;
          else
            guess -= indent_step_;
        }
        const std::size_t at = p_ + 1 + guess;
        if (guess <= 32 && p_ + 34 <= s_.size() && static_cast<unsigned char>(s_[at]) > ' ') {
          const __m128i blank = _mm_set1_epi8(' ');
          const char* from = s_.data() + p_ + 1;
          const std::uint32_t m = static_cast<std::uint32_t>(_mm_movemask_epi8(
                                      _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), blank))) |
                                  static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16)), blank)))
                                      << 16;
          if ((~static_cast<std::uint64_t>(m) & ((std::uint64_t{1} << guess) - 1)) == 0) {
            indent_ = guess;
            p_ = at;
            spaced_ = true;
            return static_cast<unsigned char>(s_[at]);
          }
        }
      }
#endif
    }
    return skip_ws_slow();
  }
  int peek() const { return p_ < s_.size() ? static_cast<unsigned char>(s_[p_]) : -1; }
  // Whether whitespace was passed over since the last forget_whitespace()
  // (or since the start), for a caller that keeps the text it read and
  // would rather keep it without.
  bool passed_whitespace() const { return spaced_; }
  void forget_whitespace() { spaced_ = false; }
  void bump() { ++p_; }

  // Whether a container may open here: the nesting limit and the stack
  // leave room for one more level (a reader that takes a container as it
  // stands, without enter(), reads only where enter() would pass).
  bool room_to_open() const { return depth_left_ > 1 && stack_.room(); }

  // Counts `levels` containers that enclose the text being read toward the
  // nesting limit, as when a value cut out of a larger document is read on
  // its own.
  void enclosed_by(int levels) { depth_left_ -= levels; }

  // From here on, reports to `repeats` the keys that the objects read
  // (read_value, ValueTape) keep only the last of.
  void report_repeats(RepeatedKey* repeats) { repeats_ = repeats; }
  RepeatedKey* repeats() const { return repeats_; }

  // Reads any JSON value.
  Value read_value();
  // Passes over one value as read_value reads it and keeps nothing: the same
  // texts are accepted and refused (strings checked for UTF-8 and paired
  // surrogates, numbers for form and range, nesting counted toward the
  // limit). A valid value is checked in one pass that builds and copies
  // nothing; on a fault the value is read again by read_value, which fails
  // with its message.
  void check_value();
  // Reads any JSON value and appends the text json::write gives for it,
  // without building the Value where its objects' keys come in byte order
  // (errors, their messages and places, as read_value gives them).
  void read_compact(std::string& out);
  // The same, handing the text to `put` (with `context`) instead of
  // appending it: the text lies in a buffer the thread keeps, valid only
  // during that call.
  void read_compact(void (*put)(void* context, std::string_view text), void* context);
  // The same into `out`, as InlineText::kept gives the text, for a document
  // in which whole values recur (the configurations of a graph's nodes and
  // widgets): a pretty-printed object or array whose exact bytes this reader
  // has read before is not read again; its text is the one kept then.
  void read_compact_recurring(InlineText& out);
  // Parses and drops one value; its nesting does not count toward the limit.
  // Skipping checks the value's syntax only: its strings are not checked for
  // UTF-8 or paired surrogates and its numbers not for range, unless
  // check_skipped_values was called.
  void skip_value();
  // From here on every skipped value is read as read_value reads it (its
  // nesting counted) and then dropped, so that a text that read_value refuses
  // is refused when skipped too.
  void check_skipped_values() { check_skipped_ = true; }
  // Reads a string whose opening quote is the next byte (already peeked).
  // The view points into the text or into `scratch` when escapes were decoded.
  std::string_view read_string(std::string& scratch) {
    // Inline for the common case, plain ASCII text up to the closing quote.
    const char* base = s_.data();
    const std::size_t n = s_.size();
    const std::size_t start = p_ + 1;  // past the opening quote
    unsigned high = 0;
    const std::size_t i = detail::find_string_stop<true>(base, start, n, high);
    if (i < n && base[i] == '"' && !high) {
      p_ = i + 1;
      return std::string_view(base + start, i - start);
    }
    return read_string_rest(scratch, start, i);
  }
  std::string read_string();
  // Reads the string whose opening quote is the next byte when it is plain
  // ASCII (no escape, no control byte, no byte above 0x7F) and closes within
  // the kShortSpan bytes after the quote, all of them inside the text:
  // answers a view of it into the text, the reader past the closing quote.
  // Otherwise answers a view with no data and leaves the reader where it
  // was, for read_string to read the string with its checks and messages.
  static constexpr std::size_t kShortSpan = 48;
  std::string_view read_short_plain_string() {
#if defined(__SSE2__)
    const std::size_t start = p_ + 1;
    if (start + kShortSpan <= s_.size()) {
      const char* at = s_.data() + start;
      const std::uint64_t stops =
          detail::ascii_stop_mask(at) | detail::ascii_stop_mask(at + 16) << 16 | detail::ascii_stop_mask(at + 32) << 32;
      const unsigned k = static_cast<unsigned>(std::countr_zero(stops));  // 64 for none
      if (k < kShortSpan && at[k] == '"') {
        p_ = start + k + 1;
        return {at, k};
      }
    }
#endif
    return {};
  }
  // Reads a number whose first byte ('-' or a digit) is next.
  Value read_number();
  // The same number as its kind and bits, for a reader that stores it
  // elsewhere than in a Value (the same kinds: u64, i64 or f64).
  struct Number {
    enum class Kind : std::uint8_t { U64, I64, F64 };
    Kind kind;
    std::uint64_t bits;  // F64: the double's bits; I64: the two's complement
  };
  Number read_number_parts();
  // Consumes `rest` of a literal whose first byte has just been consumed.
  void read_ident(std::string_view rest) {
    // The literal whole (the call sites give it as a constant, so the
    // comparison is a word or two); the byte-wise walk places a fault.
    if (s_.size() - p_ >= rest.size() && std::memcmp(s_.data() + p_, rest.data(), rest.size()) == 0) {
      p_ += rest.size();
      return;
    }
    read_ident_slow(rest);
  }

  // Reads an object member by member; the next byte is '{'. `member()` is
  // called with the reader on each key's opening quote and reads the key, the
  // colon and the value. The object counts one level toward the nesting limit
  // while its members are read. The punctuation between members fails with
  // the standard messages.
  template <class F>
  void for_each_member(F&& member) {
    enter();
    ++p_;
    bool first = true;
    while (has_next_key(first)) member();
    ++p_;  // '}'
    leave();
  }

  // Reads an array element by element; the next byte is '['. `element()` is
  // called with the reader on each element and reads it. After `max` elements
  // the array must end: a further element fails as trailing characters.
  // Counts one level toward the nesting limit, as for objects. Answers the
  // number of elements read.
  template <class F>
  std::size_t for_each_element(F&& element, std::size_t max = static_cast<std::size_t>(-1)) {
    enter();
    ++p_;
    std::size_t count = 0;
    bool first = true;
    while (count < max && has_next_element(first)) {
      element();
      ++count;
    }
    end_seq();
    leave();
    return count;
  }

  // As for_each_member, with a guess at each key after the first: `guess()`
  // answers the key expected next written as `"key":` (empty for no guess).
  // Where the text holds the comma, then that key and colon on the next line
  // at the indentation of the line before (or straight after the comma, or
  // after one blank), the reader passes them in one step and calls
  // `guessed()` on the value; else it calls `member()` on the key's quote,
  // as for_each_member does. Either way the reader reaches the same place in
  // the same state.
  template <class G, class F, class M>
  void for_each_member_guessed(G&& guess, F&& guessed, M&& member) {
    enter();
    ++p_;
    bool first = true;
    for (;;) {
      if (!first) {
        const std::string_view key = guess();
        if (!key.empty() && pass_key_after_comma(key)) {
          guessed();
          continue;
        }
      }
      if (!has_next_key(first)) break;
      member();
    }
    ++p_;  // '}'
    leave();
  }

  void expect_colon() {
    // The colon straight after the key and one blank after it, as pretty
    // and compact writers put them, passed here without a call.
    if (p_ < s_.size() && s_[p_] == ':') {
      ++p_;
      if (p_ < s_.size() && s_[p_] == ' ') {
        ++p_;
        spaced_ = true;
      }
      return;
    }
    expect_colon_slow();
  }

  // Consumes the value that stands where `expected` was required and fails
  // with "invalid type: <found>, expected <expected>".
  [[noreturn]] void invalid_type(std::string_view expected);
  [[noreturn]] void invalid_type_found(std::string_view found, std::string_view expected) const;

  // A whole document may be followed by whitespace only.
  void finish();

 private:
  // Nesting bookkeeping for '[' and '{' (the reader stands on the bracket),
  // paired by for_each_member and for_each_element.
  void enter() {
    if (--depth_left_ == 0 || !stack_.room()) fail_peek("recursion limit exceeded");
  }
  void leave() { ++depth_left_; }
  // read_compact's steps; answers the nesting depth of the value, or -1 when
  // it was read again as a Value.
  int compact_into(void (*put)(void* context, std::string_view text), void* context);
  struct CompactFrame;
  enum class CompactStep { Next, Done, Again };
  CompactStep compact_close(CompactFrame* frames, int& top, std::string& out, std::string& scratch);
  int compact_again(std::size_t start, int depth_at_start, std::string& out,
                    void (*put)(void* context, std::string_view text), void* context);
  // The pretty-printed values read_compact_recurring has read, by their bytes.
  struct Recurring;
  void drop_recurring() noexcept;
  // Before each element: false at ']' (not consumed).
  bool has_next_element(bool& first) {
    // The first element, the comma and the next one, or the end: the
    // common cases, without a call; the faults in has_next_element_slow.
    int c = peek_ws();
    if (first) {
      if (c != ']' && c >= 0) {
        first = false;
        return true;
      }
    } else if (c == ',') {
      ++p_;
      c = peek_ws();
      if (c != ']' && c >= 0) return true;
      fail_element_after_comma(c);
    }
    if (c == ']') return false;
    return has_next_element_slow(first);
  }
  bool has_next_element_slow(bool& first);
  [[noreturn]] void fail_element_after_comma(int c);
  // After the last element: consumes ']' or fails (trailing characters/comma).
  void end_seq();
  // Before each key: false at '}' (not consumed); on true the reader stands on '"'.
  bool has_next_key(bool& first) {
    // The comma and the next key's quote, the common case, without a call.
    if (!first && peek_ws() == ',') {
      ++p_;
      const int c = peek_ws();
      if (c == '"') return true;
      fail_key_after_comma(c);
    }
    return has_next_key_slow(first);
  }
  bool has_next_key_slow(bool& first);
  [[noreturn]] void fail_key_after_comma(int c);
  // Passes `,`, the blanks has_next_key passes in the three common layouts
  // (none, one blank, or a line break and the indentation of the line
  // before), then `quoted` (a key in quotes and its colon, needing no
  // escapes) and the one blank expect_colon passes, when the text holds
  // exactly that; false, the reader unmoved, otherwise.
  bool pass_key_after_comma(std::string_view quoted) {
    const std::size_t n = s_.size();
    const char* s = s_.data() + p_;
    const std::size_t size = quoted.size();
    if (p_ + 2 + size >= n || s[0] != ',') return false;
    std::size_t at = 1;  // the key's quote, from p_
    if (s[1] == '\n') {
      const unsigned w = indent_;
#if defined(__SSE2__)
      if (w > 32 || p_ + 34 > n) return false;
      const __m128i blank = _mm_set1_epi8(' ');
      const std::uint32_t m =
          static_cast<std::uint32_t>(
              _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2)), blank))) |
          static_cast<std::uint32_t>(
              _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 18)), blank)))
              << 16;
      if ((~static_cast<std::uint64_t>(m) & ((std::uint64_t{1} << w) - 1)) != 0) return false;
#else
      return false;
#endif
      at = 2 + w;
      if (p_ + at + size >= n) return false;
    } else if (s[1] == ' ') {
      at = 2;  // within the size checked above
    }
    if (!util::same_bytes(s + at, quoted.data(), size)) return false;
    if (at > 1) spaced_ = true;
    p_ += at + size;
    if (s_[p_] == ' ') {
      ++p_;
      spaced_ = true;
    }
    return true;
  }
  void expect_colon_slow();

  int skip_ws_slow();
  int skip_ws_run();
  void read_ident_slow(std::string_view rest);
  void read_scalar_into(Value& slot, int c);
  Array read_array();
  Object read_object();
  Object build_object(std::size_t base);
  std::string_view read_string_rest(std::string& scratch, std::size_t start, std::size_t i);
  std::string_view read_string_escaped(std::string& scratch, std::size_t start, std::size_t i);
  void check_utf8(std::string_view text) const;
  // check_value's pass: false at the first fault (the place is then left
  // anywhere); never throws.
  bool scan_value();
  bool scan_string();
  bool scan_number();
  void skip_number();
  void skip_string();
  void parse_escape(std::string& scratch);
  std::uint16_t read_hex4();
  double read_float(std::size_t start);
  // read_number_parts's steps.
  void take_digits(std::uint64_t& mant, bool& overflow);
  int read_exponent();
  Number float_number(std::size_t start, std::uint64_t mant, int scale, bool neg, bool overflow);

  std::string_view s_;
  std::size_t p_;
  int depth_left_ = kDepthLimit;
  bool check_skipped_ = false;
  bool spaced_ = false;
  // The blanks after the last line break passed (at most 32) and the last
  // change between two lines' blanks: the guesses for the next line's.
  unsigned indent_ = 0;
  unsigned indent_step_ = 4;
  util::StackLimit stack_;
  Recurring* recurring_ = nullptr;
  RepeatedKey* repeats_ = nullptr;
  // Elements and members of the containers being read, shared by all nesting
  // levels and kept per thread between documents: each array or object is
  // allocated once, at its final size. Trimmed back on destruction, so a
  // failed read leaves nothing behind.
  std::vector<Value>& elements_;
  std::vector<Member>& members_;
  std::size_t elements_base_;
  std::size_t members_base_;
};

// Runs `f`, turning a ParseError into the error side of a Result.
template <class F>
[[nodiscard]] auto guard(F&& f) -> Result<decltype(f())> {
  try {
    if constexpr (std::is_void_v<decltype(f())>) {
      f();
      return {};
    } else {
      return f();
    }
  } catch (ParseError& e) {
    return std::unexpected(std::move(e.message));
  }
}

// Runs `f`, which reads text this system wrote itself (a stored compact
// text): such text reads unless the calling thread's stack runs short (or a
// value built in code nests past the reader's level limit), which is thrown
// as util::StackExhausted, as a walk with no error path of its own reports
// it, rather than let the reader's ParseError out.
template <class F>
auto reread(F&& f) -> decltype(f()) {
  auto read = guard(std::forward<F>(f));
  if (!read) throw util::StackExhausted();
  if constexpr (!std::is_void_v<decltype(f())>) return std::move(*read);
}

enum class DecimalResult { Ok, Overflow, Invalid };
// Converts decimal number text (optional '-', digits with an optional
// fraction, optional exponent; nothing else) to the correctly rounded double.
// Underflow gives a zero of the text's sign; overflow is reported.
[[nodiscard]] DecimalResult decimal_to_f64(std::string_view text, double& out);

// Parses one whole document; `repeats`, when given, learns what the
// objects' repeated keys lost (see RepeatedKey).
[[nodiscard]] Result<Value> parse(std::string_view text, RepeatedKey* repeats = nullptr);

// Reads the text of an element of a top-level array on its own, with the
// same nesting limit it has within the array.
[[nodiscard]] Result<Value> parse_array_element(std::string_view text, RepeatedKey* repeats = nullptr);

}  // namespace brintel::json
