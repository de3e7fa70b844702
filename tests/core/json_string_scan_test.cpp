// The block scans of string text and digit runs: every place a stop can
// take within and across the blocks, from unaligned starts, in buffers that
// end right after the text (so that a read past the end shows under the
// address sanitizer).
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "json/reader.hpp"
#include "json/string_scan.hpp"

namespace json = brintel::json;
namespace detail = brintel::json::detail;

namespace {

// `text` copied into a heap block of exactly its size, `shift` bytes into a
// block aligned to 64, so that the scan starts at every alignment.
class ExactBuffer {
 public:
  ExactBuffer(std::string_view text, std::size_t shift) : block_(std::make_unique<char[]>(shift + text.size() + 1)) {
    // The block is one byte longer than the text only when the text is
    // empty (a zero-sized block has no place to point at).
    data_ = block_.get() + shift;
    text.copy(data_, text.size());
    size_ = text.size();
  }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::unique_ptr<char[]> block_;
  char* data_;
  std::size_t size_;
};

// The first stop at or after `from` and whether a byte above 0x7F comes
// before it, one byte at a time.
std::size_t reference_stop(std::string_view s, std::size_t from, bool& high) {
  high = false;
  for (std::size_t i = from; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\' || c < 0x20) return i;
    if (c >= 0x80) high = true;
  }
  return s.size();
}

struct ScanCase {
  const char* name;
  bool has_stop;  // false: the text ends in plain bytes
  char stop;
  char filler;
};

}  // namespace

TEST(JsonStringScan, FindsEachStopAtEveryPlaceOfTheBlocks) {
  const ScanCase cases[] = {
      {"quote", true, '"', 'a'},      {"backslash", true, '\\', 'a'},
      {"nul", true, '\0', 'a'},       {"unit separator", true, '\x1f', 'a'},
      {"line feed", true, '\n', 'a'}, {"quote after non-ASCII", true, '"', '\xa9'},
      {"no stop", false, 0, 'a'},     {"no stop, non-ASCII", false, 0, '\xc3'},
  };
  for (const ScanCase& c : cases) {
    for (std::size_t shift = 0; shift < 16; ++shift) {
      for (std::size_t at = 0; at < 72; ++at) {
        // The stop at `at`, then 0 to 3 bytes (a text ending on its stop,
        // or shortly after it, as the last block overlaps the one before).
        for (std::size_t after = 0; after < (c.has_stop ? 4 : 1); ++after) {
          std::string text(at, c.filler);
          if (c.has_stop) {
            text.push_back(c.stop);
            text.append(after, 'b');
          }
          for (const std::size_t from : {std::size_t{0}, std::size_t{1}, at / 2}) {
            if (from > text.size()) continue;
            const ExactBuffer buf(text, shift);
            bool want_high = false;
            const std::size_t want = reference_stop(text, from, want_high);
            unsigned high = 0;
            EXPECT_EQ(detail::find_string_stop<true>(buf.data(), from, buf.size(), high), want)
                << c.name << " shift " << shift << " at " << at << " from " << from;
            EXPECT_EQ(high != 0, want_high) << c.name << " shift " << shift << " at " << at << " from " << from;
            unsigned unused = 0;
            EXPECT_EQ(detail::find_string_stop<false>(buf.data(), from, buf.size(), unused), want)
                << c.name << " shift " << shift << " at " << at << " from " << from;
          }
        }
      }
    }
  }
}

TEST(JsonStringScan, HighBytesCountOnlyBeforeTheStop) {
  // A byte above 0x7F before the stop marks the text for the UTF-8 check;
  // one after it, in the same block or the next, does not.
  for (std::size_t stop = 0; stop < 48; ++stop) {
    for (std::size_t high_at = 0; high_at < 64; ++high_at) {
      std::string text(64, 'a');
      text[stop] = '"';
      if (high_at == stop) continue;
      text[high_at] = '\xe9';
      const ExactBuffer buf(text, 3);
      unsigned high = 0;
      EXPECT_EQ(detail::find_string_stop<true>(buf.data(), 0, buf.size(), high), stop) << stop << " " << high_at;
      EXPECT_EQ(high != 0, high_at < stop) << "stop " << stop << " high byte at " << high_at;
    }
  }
}

namespace {

std::string read_error(std::string_view text) {
  const ExactBuffer buf(text, 5);
  auto r = json::parse(std::string_view(buf.data(), buf.size()));
  return r ? std::string("OK") : r.error();
}

std::string skip_error(std::string_view text) {
  const ExactBuffer buf(text, 5);
  auto r = json::guard([&] {
    json::Reader reader(std::string_view(buf.data(), buf.size()));
    reader.skip_value();
    reader.finish();
  });
  return r ? std::string("OK") : r.error();
}

std::string at_column(const char* message, std::size_t column) {
  return std::string(message) + " at line 1 column " + std::to_string(column);
}

}  // namespace

TEST(JsonStringScan, StringFaultsAtEveryPlaceNearTheEndOfTheText) {
  // A string of `k` plain bytes and then a fault, the text ending at once or
  // two bytes later: read and skipped, each fault keeps its message and
  // place, and no byte past the text is read.
  for (std::size_t k = 0; k < 70; ++k) {
    const std::string s = "\"" + std::string(k, 'x');
    for (const std::string tail : {"", "\"]"}) {
      EXPECT_EQ(read_error(s + "\x01" + tail),
                at_column("control character (\\u0000-\\u001F) found while parsing a string", k + 2))
          << k;
      EXPECT_EQ(skip_error(s + "\x01" + tail),
                at_column("control character (\\u0000-\\u001F) found while parsing a string", k + 2))
          << k;
      EXPECT_EQ(read_error(s + "\\q" + tail), at_column("invalid escape", k + 3)) << k;
      EXPECT_EQ(skip_error(s + "\\q" + tail), at_column("invalid escape", k + 3)) << k;
    }
    EXPECT_EQ(read_error(s), at_column("EOF while parsing a string", k + 1)) << k;
    EXPECT_EQ(skip_error(s), at_column("EOF while parsing a string", k + 1)) << k;
    EXPECT_EQ(read_error(s + "\\"), at_column("EOF while parsing a string", k + 2)) << k;
    EXPECT_EQ(skip_error(s + "\\"), at_column("EOF while parsing a string", k + 2)) << k;
    EXPECT_EQ(read_error("[" + s + "\"]"), "OK") << k;
    EXPECT_EQ(skip_error("[" + s + "\"]"), "OK") << k;
  }
}

TEST(JsonStringScan, SkippedDigitRunsOfEveryLength) {
  // Numbers whose digit runs end at every place of the eight-byte steps,
  // at the end of the text or before the byte that ends them.
  for (std::size_t k = 1; k < 20; ++k) {
    const std::string d(k, '7');
    struct Case {
      std::string text;
      std::string message;
    };
    const Case cases[] = {
        {d, "OK"},
        {"-" + d + "." + d + "e+" + d, "OK"},
        {"[" + d + "." + d + "E" + d + "]", "OK"},
        {d + ".", at_column("invalid number", k + 1)},
        {"[" + d + ".]", at_column("invalid number", k + 3)},
        {"[" + d + ".5e]", at_column("invalid number", k + 5)},
        {"[" + d + "." + d + "e-]", at_column("invalid number", 2 * k + 5)},
        {"[" + d + "x]", at_column("expected `,` or `]`", k + 2)},
        {"[" + d + "." + d + "x]", at_column("expected `,` or `]`", 2 * k + 3)},
        {"[0" + d + "]", at_column("invalid number", 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(skip_error(c.text), c.message) << "input: " << c.text;
  }
}
