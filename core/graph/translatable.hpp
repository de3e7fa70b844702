// A text in several languages: a map from language code to text. Its JSON form
// is the bare map; the current language is chosen afresh whenever it is read.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "json/record.hpp"

namespace brintel::graph {

struct StaticTranslatableString {
  // Ordered by language code, so "first entry" fallbacks and written maps are
  // reproducible.
  std::map<std::string, std::string> translations;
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
  static void write(std::string& out, const T& t) { Codec<std::map<std::string, std::string>>::write(out, t.translations); }
  static void write_pretty(std::string& out, const T& t, int indent) {
    Codec<std::map<std::string, std::string>>::write_pretty(out, t.translations, indent);
  }
  static Value to_value(const T& t) { return Codec<std::map<std::string, std::string>>::to_value(t.translations); }
};
}  // namespace brintel::json
