// Reads escape-heavy JSON texts at 1x, 4x and 16x of a base length and prints
// the time per input byte of each, so that a cost growing faster than the
// input shows as a rising figure.
//
//   json_escape_bench [base_units] [repeats]
//
// Each text repeats one unit `base_units * scale` times inside a string:
//   value    a whole document that is one string of "\u00e9"
//   mixed    the same with "a\u00e9\n\ud83d\ude00" (ASCII, simple escape, pair)
//   key      an object whose one key is the string of "\u00e9"
//   skipped  the string of "\u00e9" passed over as an unread value
// Output lines: <case> <scale> <bytes> <ns_per_byte>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "json/reader.hpp"

namespace json = brintel::json;

namespace {

std::string repeated(const char* unit, std::size_t count) {
  std::string s;
  const std::string u(unit);
  s.reserve(u.size() * count + 16);
  for (std::size_t i = 0; i < count; ++i) s += u;
  return s;
}

std::string text_of(const std::string& which, std::size_t units) {
  if (which == "mixed") return "\"" + repeated("a\\u00e9\\n\\ud83d\\ude00", units) + "\"";
  const std::string body = "\"" + repeated("\\u00e9", units) + "\"";
  if (which == "key") return "{" + body + ":1}";
  return body;
}

// Reads the text as its case does; a failure stops the benchmark.
std::size_t read_once(const std::string& which, const std::string& text) {
  if (which == "skipped") {
    auto r = json::guard([&] {
      json::Reader reader(text);
      reader.skip_value();
      reader.finish();
      return reader.offset();
    });
    if (!r) {
      std::fprintf(stderr, "%s: %s\n", which.c_str(), r.error().c_str());
      std::exit(1);
    }
    return *r;
  }
  auto v = json::parse(text);
  if (!v) {
    std::fprintf(stderr, "%s: %s\n", which.c_str(), v.error().c_str());
    std::exit(1);
  }
  return static_cast<std::size_t>(v->kind());
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t base = argc > 1 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[1]))) : 20000;
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  using clock = std::chrono::steady_clock;
  std::size_t sink = 0;
  for (const char* which : {"value", "mixed", "key", "skipped"}) {
    for (std::size_t scale : {1, 4, 16}) {
      const std::string text = text_of(which, base * scale);
      double best = 1e300;
      for (int r = 0; r < repeats; ++r) {
        auto t0 = clock::now();
        sink += read_once(which, text);
        best = std::min(best, std::chrono::duration<double>(clock::now() - t0).count());
      }
      std::printf("%s %zu %zu %.3f\n", which, scale, text.size(), best * 1e9 / static_cast<double>(text.size()));
    }
  }
  std::fprintf(stderr, "check %zu\n", sink % 7);
  return 0;
}
