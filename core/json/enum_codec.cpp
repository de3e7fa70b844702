/*
 * Phrases a list of names in English, each in backquotes, with wording chosen by their count.
 */
#include "json/enum_codec.hpp"

namespace brintel::json {

std::string expected_variants(const std::string_view* names, std::size_t n) {
  auto quoted = [](std::string& out, std::string_view s) {
    out.push_back('`');
    out += s;
    out.push_back('`');
  };
  std::string out;
  // Returns before `names` is read, so it may be null here.
  if (n == 0) return "there are no variants";
  if (n == 1) {
    quoted(out, names[0]);
  } else if (n == 2) {
    quoted(out, names[0]);
    out += " or ";
    quoted(out, names[1]);
  } else {
    // Names a, b, c give "one of `a`, `b`, `c`".
    out = "one of ";
    for (std::size_t i = 0; i < n; ++i) {
      if (i) out += ", ";
      quoted(out, names[i]);
    }
  }
  return out;
}

}  // namespace brintel::json
