#include "graph/translatable.hpp"

#include <algorithm>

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

namespace {

// The thread's room for the texts with escapes, which are decoded there and
// then copied into their InlineText: kept between reads, so that a text
// grows no fresh buffer of its own. Found once per call (see compact_buffer).
[[gnu::noinline]] std::string& decode_room() {
  thread_local std::string room;
  return room;
}

}  // namespace

void Codec<graph::StaticTranslatableString>::read_into(Reader& r, T& t) {
  const int c = r.peek_ws();
  if (c != '"' && c != '{') {
    t = T::from_json_value(r.read_value());
    return;
  }
  t.translations.clear();
  t.lang = "en";
  // No read below reaches another translatable text, so the room is this
  // call's alone.
  std::string& scratch = decode_room();
  scratch.clear();
  struct Trim {
    std::string& room;
    ~Trim() {
      if (room.capacity() > (std::size_t{1} << 20)) std::string().swap(room);
    }
  } trim{scratch};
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
