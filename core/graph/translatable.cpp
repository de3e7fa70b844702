#include "graph/translatable.hpp"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/string_scan.hpp"
#include "util/spare_block.hpp"

namespace brintel::graph {

std::size_t TranslationMap::index_of(std::string_view key) const noexcept {
  if (!first_) return 0;
  if (first_->first == key) return 0;
  for (std::size_t i = 0; i < rest_.size(); ++i)
    if (rest_[i].first == key) return i + 1;
  return size();
}

std::size_t TranslationMap::slot(std::string_view key) {
  if (!first_) {
    first_.emplace(std::string(key), InlineText());
    return 0;
  }
  const int order = std::string_view(first_->first).compare(key);
  if (order == 0) return 0;
  if (order > 0) {
    rest_.insert(rest_.begin(), std::move(*first_));
    *first_ = value_type(std::string(key), InlineText());
    return 0;
  }
  auto at = std::lower_bound(rest_.begin(), rest_.end(), key,
                             [](const value_type& e, std::string_view k) { return std::string_view(e.first) < k; });
  if (at == rest_.end() || at->first != key) at = rest_.emplace(at, std::string(key), InlineText());
  return static_cast<std::size_t>(at - rest_.begin()) + 1;
}

std::size_t TranslationMap::erase(std::string_view key) {
  const std::size_t i = index_of(key);
  if (i >= size()) return 0;
  if (i > 0) {
    rest_.erase(rest_.begin() + static_cast<std::ptrdiff_t>(i - 1));
  } else if (rest_.empty()) {
    first_.reset();
  } else {
    *first_ = std::move(rest_.front());
    rest_.erase(rest_.begin());
  }
  return 1;
}

StaticTranslatableString StaticTranslatableString::from_string(std::string s) {
  StaticTranslatableString t;
  t.translations.emplace("en", std::move(s));
  return t;
}

StaticTranslatableString StaticTranslatableString::from_translations(std::map<std::string, std::string> translations,
                                                                     std::optional<std::string> default_lang) {
  StaticTranslatableString t;
  t.translations = TranslationMap(translations);
  std::string want = default_lang ? std::move(*default_lang) : std::string("en");
  if (t.translations.count(want))
    t.lang = std::move(want);
  else if (!t.translations.empty())
    t.lang = t.translations.begin()->first;
  else
    t.lang = "en";
  return t;
}

StaticTranslatableString StaticTranslatableString::empty() { return StaticTranslatableString{}; }

StaticTranslatableString StaticTranslatableString::from_json_value(const json::Value& v) {
  StaticTranslatableString t;
  if (auto* s = v.as_string()) {
    t.translations.emplace("en", *s);
  } else if (auto* o = v.as_object()) {
    for (const json::Member& m : *o)
      if (auto* s = m.value.as_string()) t.translations.emplace(m.key, *s);
    if (!t.translations.empty()) t.lang = t.translations.begin()->first;
  } else {
    t.translations.emplace("en", std::string());
  }
  return t;
}

std::string StaticTranslatableString::get(std::string_view want) const {
  if (translations.empty()) return {};
  auto it = translations.find(want);
  if (it != translations.end()) return it->second.str();
  it = translations.find("en");
  if (it != translations.end()) return it->second.str();
  return translations.begin()->second.str();
}

}  // namespace brintel::graph

namespace brintel::json {

graph::StaticTranslatableString Codec<graph::StaticTranslatableString>::read(Reader& r) {
  T t;
  read_into(r, t);
  return t;
}

void Codec<graph::StaticTranslatableString>::read_into(Reader& r, T& t) {
  const int c = r.peek_ws();
  if (c != '"' && c != '{') {
    t = T::from_json_value(r.read_value());
    return;
  }
  t.translations.clear();
  t.lang = "en";
  // The texts with escapes are decoded in the thread's kept room and then
  // copied into their InlineText: a text grows no fresh buffer of its own.
  util::KeptBlock<std::string, util::spare_cap::kDecodedText> room;
  std::string& scratch = *room;
  // A text read in place needs no escape when written (see InlineText::plain).
  // Long texts recur across a graph's records (node descriptions, card
  // instructions): they point at the process's one copy when it keeps them.
  auto put = [&](std::string_view key, std::string_view text) {
    t.translations.insert_or_assign(key, InlineText::kept(text, text.data() != scratch.data()));
  };
  if (c == '"') {
    put("en", r.read_string(scratch));
    return;
  }
  std::string key_scratch;
  r.for_each_member([&] {
    key_scratch.clear();
    // Points into the text or into key_scratch, which the value does not touch.
    const std::string_view key = r.read_string(key_scratch);
    r.expect_colon();
    if (r.peek_ws() == '"') {
      scratch.clear();
      put(key, r.read_string(scratch));
    } else {
      (void)r.read_value();
      t.translations.erase(key);
    }
  });
  if (!t.translations.empty()) t.lang = t.translations.begin()->first;
}

}  // namespace brintel::json

namespace brintel::graph {

CompactTranslatable::CompactTranslatable(const StaticTranslatableString& t) {
  std::string text;
  json::Codec<StaticTranslatableString>::write(text, t);
  text_ = text;
}

CompactTranslatable CompactTranslatable::from_string(std::string_view text) {
  // Put together in the thread's kept text (the InlineText copies it): a
  // graph mutation batch makes one of these for each node it adds.
  util::KeptBlock<std::string, util::spare_cap::kEditText> out;
  out->append("{\"en\":");
  json::write_string(*out, text);
  out->push_back('}');
  CompactTranslatable t;
  t.text_ = *out;
  return t;
}

StaticTranslatableString CompactTranslatable::value() const {
  return json::reread([&] {
    StaticTranslatableString t;
    json::Reader r(text_);
    json::Codec<StaticTranslatableString>::read_into(r, t);
    return t;
  });
}

}  // namespace brintel::graph

namespace brintel::json {

namespace {

// The end (past the closing quote) of the string whose opening quote is at
// `open` in `s`, when the writer would give its decoded text in the very
// same bytes: ASCII, no control byte, and every escape the writer's own
// (\" \\ \b \f \n \r \t, and \u00xx in lower-case hex for the other
// controls). Zero for any other string, and for one that does not end.
std::size_t writers_string_end(std::string_view s, std::size_t open) {
  const char* base = s.data();
  const std::size_t n = s.size();
  std::size_t i = open + 1;
  // The escape at `at` (on its backslash): its length when it is one the
  // writer gives, else zero.
  auto escape = [&](std::size_t at) -> std::size_t {
    if (at + 1 >= n) return 0;
    switch (base[at + 1]) {
      case '"':
      case '\\':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        return 2;
      case 'u': {
        if (at + 5 >= n || base[at + 2] != '0' || base[at + 3] != '0' || (base[at + 4] != '0' && base[at + 4] != '1'))
          return 0;
        const char d = base[at + 5];
        const int low = d >= '0' && d <= '9' ? d - '0' : d >= 'a' && d <= 'f' ? d - 'a' + 10 : -1;
        if (low < 0) return 0;
        const int code = (base[at + 4] - '0') * 16 + low;
        if (code == '\b' || code == '\t' || code == '\n' || code == '\f' || code == '\r') return 0;
        return 6;
      }
      default:
        return 0;
    }
  };
#if defined(__SSE2__)
  // Sixteen bytes at a time; the escapes of a block are checked from its
  // mask, the scan going on past each.
  while (i + 16 <= n) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
    unsigned stops = detail::stop_mask(x);
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(x));
    if (!stops) {
      if (high) return 0;
      i += 16;
      continue;
    }
    std::size_t next = i + 16;
    while (stops) {
      const unsigned k = static_cast<unsigned>(__builtin_ctz(stops));
      if (high & ((1u << k) - 1)) return 0;
      const std::size_t at = i + k;
      if (base[at] == '"') return at + 1;
      if (base[at] != '\\') return 0;
      const std::size_t len = escape(at);
      if (!len) return 0;
      next = at + len;
      if (k + len >= 16) break;
      stops &= ~((1u << (k + len)) - 1);
      if (!stops) {
        if (high >> (k + len)) return 0;
        next = i + 16;
      }
    }
    i = next;
  }
#endif
  for (;;) {
    unsigned high = 0;
    i = detail::find_string_stop<true>(base, i, n, high);
    if (high || i >= n) return 0;
    if (base[i] == '"') return i + 1;
    if (base[i] != '\\') return 0;
    const std::size_t len = escape(i);
    if (!len) return 0;
    i += len;
  }
}

// Bytes the reader passes over between tokens that the writer's form
// drops; a tab or a carriage return (rare) is left to the full read.
inline bool blank(char c) { return c == ' ' || c == '\n'; }

// The first byte at or after `i` that is no blank of the writer's form
// (`n` at the end): sixteen bytes at a time over the indentation of
// pretty text.
std::size_t past_blanks(const char* base, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i lf = _mm_set1_epi8('\n');
  while (i + 16 <= n) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
    const unsigned other =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, space), _mm_cmpeq_epi8(x, lf)))) &
        0xFFFFu;
    if (other) return i + static_cast<unsigned>(__builtin_ctz(other));
    i += 16;
  }
#endif
  while (i < n && blank(base[i])) ++i;
  return i;
}

// The members of a map as they stand in the text: each quoted key and its
// quoted text (left unset beyond `count`). Maps of more languages than this
// go the full read.
struct MemberSpans {
  static constexpr std::size_t kMost = 8;
  struct Span {
    const char* data;
    std::size_t size;
  };
  Span key[kMost];
  Span value[kMost];
  std::size_t count = 0;

  void add(std::string_view k, std::string_view v) {
    key[count] = {k.data(), k.size()};
    value[count] = {v.data(), v.size()};
    ++count;
  }
  // The size of the compact text: braces, colons and commas around them.
  std::size_t compact_size() const {
    std::size_t size = count ? count + 1 + count : 2;
    for (std::size_t k = 0; k < count; ++k) size += key[k].size + value[k].size;
    return size;
  }
  void put(char* p) const {
    *p++ = '{';
    for (std::size_t k = 0; k < count; ++k) {
      if (k) *p++ = ',';
      std::memcpy(p, key[k].data, key[k].size);
      p += key[k].size;
      *p++ = ':';
      std::memcpy(p, value[k].data, value[k].size);
      p += value[k].size;
    }
    *p = '}';
  }
};

// A quoted key without its quotes.
inline std::string_view unquoted(MemberSpans::Span quoted) { return {quoted.data + 1, quoted.size - 2}; }

// The end (past the closing brace) of the object whose opening brace is at
// `open` in `s` when the writer would give the map read from it by copying
// its members as they stand: every member a text, keys of ASCII without
// escapes in strictly ascending byte order, every text in the writer's form
// (see writers_string_end), at most MemberSpans::kMost members. The members
// go into `out`. Zero for any other object, which the full read then reads.
std::size_t writers_object_end(std::string_view s, std::size_t open, MemberSpans& out) {
  const std::size_t n = s.size();
  std::size_t i = open + 1;
  auto skip = [&] {
    i = past_blanks(s.data(), i, n);
    return i < n;
  };
  out.count = 0;
  if (!skip()) return 0;
  if (s[i] == '}') return i + 1;
  for (;;) {
    if (s[i] != '"' || out.count == MemberSpans::kMost) return 0;
    const std::size_t key = i;
    unsigned high = 0;
    i = detail::find_string_stop<true>(s.data(), i + 1, n, high);
    if (high || i >= n || s[i] != '"') return 0;
    const std::string_view name = s.substr(key, i + 1 - key);
    // (Compared without their quotes, which would order "a!" before "a".)
    if (out.count && !(unquoted(out.key[out.count - 1]) < name.substr(1, name.size() - 2))) return 0;
    ++i;
    if (!skip() || s[i] != ':') return 0;
    ++i;
    if (!skip() || s[i] != '"') return 0;
    const std::size_t end = writers_string_end(s, i);
    if (!end) return 0;
    out.add(name, s.substr(i, end - i));
    i = end;
    if (!skip()) return 0;
    if (s[i] == '}') return i + 1;
    if (s[i] != ',') return 0;
    ++i;
    if (!skip()) return 0;
  }
}

}  // namespace

void Codec<graph::CompactTranslatable>::read_into(Reader& r, T& out) {
  const int c = r.peek_ws();
  const std::size_t open = r.offset();
  // The compact text is made in place, at its size, from the spans of the
  // text read.
  MemberSpans spans;
  std::size_t end = 0;
  if (c == '"') {
    // A text is the "en" text: its bytes go into the map's compact text as
    // they stand when they are already in the writer's form.
    end = writers_string_end(r.text(), open);
    if (end) {
      spans.add("\"en\"", r.text().substr(open, end - open));
    }
  } else if (c == '{' && r.room_to_open()) {
    end = writers_object_end(r.text(), open, spans);
  }
  if (end) {
    out.text_.assign_filled(spans.compact_size(), [&](char* p) { spans.put(p); });
    r.seek(end);
    return;
  }
  graph::StaticTranslatableString t;
  Codec<graph::StaticTranslatableString>::read_into(r, t);
  out = T(t);
}

}  // namespace brintel::json
