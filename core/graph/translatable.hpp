// A text in several languages: a map from language code to text. Its JSON form
// is the bare map; the current language is chosen afresh whenever it is read.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/compact_value.hpp"
#include "json/record.hpp"
#include "util/inline_text.hpp"

namespace brintel::graph {

// Language code to text, ordered by code. Nearly every such map in a graph
// holds one entry, often {"en": ""}: that entry is kept in place, so reading
// a card's five texts allocates nothing unless a text is longer than an
// InlineText holds. Further entries go to a sorted list beside it.
class TranslationMap {
 public:
  using key_type = std::string;
  using mapped_type = InlineText;
  using value_type = std::pair<std::string, InlineText>;
  using key_compare = std::less<>;
  using size_type = std::size_t;

  template <bool Const>
  class Iter {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = TranslationMap::value_type;
    using difference_type = std::ptrdiff_t;
    using Owner = std::conditional_t<Const, const TranslationMap, TranslationMap>;
    using reference = std::conditional_t<Const, const value_type&, value_type&>;
    using pointer = std::conditional_t<Const, const value_type*, value_type*>;

    Iter() = default;
    Iter(Owner* m, std::size_t i) : m_(m), i_(i) {}
    operator Iter<true>() const { return {m_, i_}; }
    reference operator*() const { return m_->at_index(i_); }
    pointer operator->() const { return &m_->at_index(i_); }
    Iter& operator++() {
      ++i_;
      return *this;
    }
    Iter operator++(int) {
      Iter old = *this;
      ++i_;
      return old;
    }
    bool operator==(const Iter& o) const { return i_ == o.i_; }

   private:
    Owner* m_ = nullptr;
    std::size_t i_ = 0;
  };
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;

  TranslationMap() = default;
  TranslationMap(std::initializer_list<std::pair<std::string, std::string>> entries) {
    for (const auto& [k, v] : entries) insert_or_assign(k, InlineText(v));
  }
  TranslationMap(const std::map<std::string, std::string>& entries) {
    for (const auto& [k, v] : entries) insert_or_assign(k, InlineText(v));
  }

  std::size_t size() const noexcept { return first_ ? 1 + rest_.size() : 0; }
  bool empty() const noexcept { return !first_; }
  iterator begin() noexcept { return {this, 0}; }
  iterator end() noexcept { return {this, size()}; }
  const_iterator begin() const noexcept { return {this, 0}; }
  const_iterator end() const noexcept { return {this, size()}; }

  const_iterator find(std::string_view key) const noexcept { return {this, index_of(key)}; }
  iterator find(std::string_view key) noexcept { return {this, index_of(key)}; }
  std::size_t count(std::string_view key) const noexcept { return index_of(key) < size() ? 1 : 0; }
  const InlineText& at(std::string_view key) const {
    const std::size_t i = index_of(key);
    if (i >= size()) throw std::out_of_range("no text in that language");
    return at_index(i).second;
  }
  InlineText& operator[](std::string_view key) { return at_index(slot(key)).second; }

  template <class V>
  std::pair<iterator, bool> insert_or_assign(std::string_view key, V&& text) {
    const std::size_t before = size();
    const std::size_t i = slot(key);
    at_index(i).second = std::forward<V>(text);
    return {iterator(this, i), size() > before};
  }
  template <class V>
  std::pair<iterator, bool> emplace(std::string_view key, V&& text) {
    std::size_t i = index_of(key);
    if (i < size()) return {iterator(this, i), false};
    i = slot(key);
    at_index(i).second = std::forward<V>(text);
    return {iterator(this, i), true};
  }
  std::size_t erase(std::string_view key);
  void clear() noexcept {
    first_.reset();
    rest_.clear();
  }

  bool operator==(const TranslationMap& o) const = default;
  friend bool operator==(const TranslationMap& a, const std::map<std::string, std::string>& b) {
    if (a.size() != b.size()) return false;
    auto it = b.begin();
    for (const auto& [k, v] : a) {
      if (k != it->first || v != it->second) return false;
      ++it;
    }
    return true;
  }

 private:
  value_type& at_index(std::size_t i) { return i == 0 ? *first_ : rest_[i - 1]; }
  const value_type& at_index(std::size_t i) const { return i == 0 ? *first_ : rest_[i - 1]; }
  // Position of `key`, or size() when absent.
  std::size_t index_of(std::string_view key) const noexcept;
  // Position of `key`, added with an empty text when absent.
  std::size_t slot(std::string_view key);

  std::optional<value_type> first_;  // the entry of the lowest code
  std::vector<value_type> rest_;     // the others, by code
};

struct StaticTranslatableString {
  // Ordered by language code, so "first entry" fallbacks and written maps are
  // reproducible.
  TranslationMap translations;
  std::string lang = "en";

  static StaticTranslatableString from_string(std::string s);
  static StaticTranslatableString from_translations(std::map<std::string, std::string> translations,
                                                    std::optional<std::string> default_lang = std::nullopt);
  static StaticTranslatableString empty();
  // Any JSON value: a string is the "en" text, an object keeps its string
  // entries, anything else is the empty "en" text.
  static StaticTranslatableString from_json_value(const json::Value& v);

  // Text for `lang`, else "en", else the first entry, else the empty text.
  std::string get(std::string_view lang) const;
  std::string to_string_default() const { return get(lang); }

  bool operator==(const StaticTranslatableString&) const = default;
};

}  // namespace brintel::graph

namespace brintel::json {
template <>
struct Codec<graph::StaticTranslatableString> {
  using T = graph::StaticTranslatableString;
  // Reads straight into the map: a text is the "en" text; an object keeps its
  // text entries (of a repeated key the later entry counts, text or not);
  // anything else goes through from_json_value.
  static T read(Reader& r);
  static T read(const Value& v) { return T::from_json_value(v); }
  static void read_into(Reader& r, T& out);
  static void write(std::string& out, const T& t) { MapCodec<graph::TranslationMap>::write(out, t.translations); }
  static void write_pretty(std::string& out, const T& t, int indent) {
    MapCodec<graph::TranslationMap>::write_pretty(out, t.translations, indent);
  }
  static Value to_value(const T& t) { return MapCodec<graph::TranslationMap>::to_value(t.translations); }
};
}  // namespace brintel::json

namespace brintel::graph {

// A translatable text held as the compact text the writer gives for its map
// ({"en":"..."}: keys in byte order, strings in the writer's escapes). Texts
// that records only carry from one graph text to the next (node
// descriptions, card texts, widget labels) are read straight into that form,
// sparing their decoding and encoding; the map is made only when asked for. Converting from a StaticTranslatableString
// keeps its map; its chosen language is the first entry's once decoded again, as for any text read from JSON.
class CompactTranslatable {
 public:
  // The empty map, {}.
  CompactTranslatable() : text_("{}", 2) {}
  CompactTranslatable(const StaticTranslatableString& t);
  // The map {"en": text}, written without making the map.
  static CompactTranslatable from_string(std::string_view text);

  // The compact text.
  std::string_view text() const { return text_; }
  // The text as a StaticTranslatableString (read from its JSON form).
  StaticTranslatableString value() const;

  // Equal maps have equal texts: the form is the writer's, one per map.
  bool operator==(const CompactTranslatable& o) const { return text_ == o.text_; }

 private:
  friend struct json::Codec<CompactTranslatable>;
  InlineText text_;
};

}  // namespace brintel::graph

namespace brintel::json {
template <>
struct Codec<graph::CompactTranslatable> {
  using T = graph::CompactTranslatable;
  // A text, or an object of texts, already in the writer's form (checked as
  // it is copied) is taken as it stands, blanks dropped; anything else is
  // read as a StaticTranslatableString (its values, messages and positions)
  // and written into its compact text.
  static T read(Reader& r) {
    T t;
    read_into(r, t);
    return t;
  }
  static void read_into(Reader& r, T& out);
  static T read(const Value& v) { return T(Codec<graph::StaticTranslatableString>::read(v)); }
  static void write(std::string& out, const T& t) { out.append(t.text_.view()); }
  static void write_member(std::string& out, const MemberKey& key, const T& t) {
    append_member_text(out, key, t.text_.view());
  }
  static void write_pretty(std::string& out, const T& t, int indent) { write_pretty_compact(out, t.text_, indent); }
  static Value to_value(const T& t) { return Codec<graph::StaticTranslatableString>::to_value(t.value()); }
};
}  // namespace brintel::json
