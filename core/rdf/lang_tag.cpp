#include "rdf/lang_tag.hpp"

#include <array>
#include <cstddef>

namespace brintel::rdf::lang_tag {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_alpha(std::string_view s) {
  for (char c : s)
    if (!is_alpha(c)) return false;
  return true;
}
bool all_digit(std::string_view s) {
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}
bool all_alnum(std::string_view s) {
  for (char c : s)
    if (!is_alpha(c) && !is_digit(c)) return false;
  return true;
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

// The grandfathered tags, irregular and regular, in lower case.
constexpr std::array<std::string_view, 26> kGrandfathered{
    "en-gb-oed",   "i-ami",  "i-bnn",  "i-default", "i-enochian", "i-hak",     "i-klingon",  "i-lux",     "i-mingo",
    "i-navajo",    "i-pwn",  "i-tao",  "i-tay",     "i-tsu",      "sgn-be-fr", "sgn-be-nl",  "sgn-ch-de", "art-lojban",
    "cel-gaulish", "no-bok", "no-nyn", "zh-guoyu",  "zh-hakka",   "zh-min",    "zh-min-nan", "zh-xiang"};

// Splits the tag at '-' one subtag at a time.
class Subtags {
 public:
  explicit Subtags(std::string_view s) : rest_(s) {}
  bool done() const { return !has_; }
  std::string_view peek() const { return cur_; }
  // Loads the next subtag; false when the text is used up.
  bool next() {
    if (!more_) {
      has_ = false;
      return false;
    }
    std::size_t dash = rest_.find('-');
    cur_ = rest_.substr(0, dash);
    if (dash == std::string_view::npos) {
      more_ = false;
    } else {
      rest_.remove_prefix(dash + 1);
    }
    has_ = true;
    return true;
  }

 private:
  std::string_view rest_;
  std::string_view cur_;
  bool more_ = true;
  bool has_ = false;
};

// privateuse = "x" 1*("-" (1*8alphanum)); `t` stands on the "x".
bool private_use_tail(Subtags& t) {
  int count = 0;
  while (t.next()) {
    std::string_view s = t.peek();
    if (s.empty() || s.size() > 8 || !all_alnum(s)) return false;
    ++count;
  }
  return count > 0;
}

}  // namespace

bool is_well_formed(std::string_view tag) {
  if (tag.empty()) return false;
  for (std::string_view g : kGrandfathered)
    if (equals_ignore_case(tag, g)) return true;
  Subtags t(tag);
  t.next();
  std::string_view s = t.peek();
  if (s.size() == 1 && (s[0] == 'x' || s[0] == 'X')) return private_use_tail(t);

  // language = 2*3ALPHA ["-" extlang] / 4ALPHA / 5*8ALPHA
  if (s.size() < 2 || s.size() > 8 || !all_alpha(s)) return false;
  bool short_language = s.size() <= 3;
  t.next();
  // extlang = 3ALPHA *2("-" 3ALPHA), only after a two- or three-letter language
  if (short_language)
    for (int k = 0; k < 3 && !t.done() && t.peek().size() == 3 && all_alpha(t.peek()); ++k) t.next();
  // script = 4ALPHA
  if (!t.done() && t.peek().size() == 4 && all_alpha(t.peek())) t.next();
  // region = 2ALPHA / 3DIGIT
  if (!t.done() && ((t.peek().size() == 2 && all_alpha(t.peek())) || (t.peek().size() == 3 && all_digit(t.peek()))))
    t.next();
  // variant = 5*8alphanum / (DIGIT 3alphanum)
  while (!t.done()) {
    std::string_view v = t.peek();
    bool variant = all_alnum(v) && ((v.size() >= 5 && v.size() <= 8) || (v.size() == 4 && is_digit(v[0])));
    if (!variant) break;
    t.next();
  }
  // extension = singleton 1*("-" (2*8alphanum)); singleton is any alphanumeric but "x"
  while (!t.done()) {
    std::string_view e = t.peek();
    if (e.size() != 1 || !all_alnum(e) || e[0] == 'x' || e[0] == 'X') break;
    int count = 0;
    while (t.next() && t.peek().size() >= 2 && t.peek().size() <= 8 && all_alnum(t.peek())) ++count;
    if (count == 0) return false;
  }
  if (t.done()) return true;
  std::string_view p = t.peek();
  if (p.size() == 1 && (p[0] == 'x' || p[0] == 'X')) return private_use_tail(t);
  return false;
}

}  // namespace brintel::rdf::lang_tag
