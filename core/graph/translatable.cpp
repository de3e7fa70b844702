#include "graph/translatable.hpp"

namespace brintel::graph {

StaticTranslatableString StaticTranslatableString::from_string(std::string s) {
  StaticTranslatableString t;
  t.translations.emplace("en", std::move(s));
  return t;
}

StaticTranslatableString StaticTranslatableString::from_translations(std::map<std::string, std::string> translations,
                                                                     std::optional<std::string> default_lang) {
  StaticTranslatableString t;
  t.translations = std::move(translations);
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
  auto it = translations.find(std::string(want));
  if (it != translations.end()) return it->second;
  it = translations.find("en");
  if (it != translations.end()) return it->second;
  return translations.begin()->second;
}

}  // namespace brintel::graph

namespace brintel::json {

graph::StaticTranslatableString Codec<graph::StaticTranslatableString>::read(Reader& r) {
  const int c = r.peek_ws();
  if (c != '"' && c != '{') return T::from_json_value(r.read_value());
  T t;
  if (c == '"') {
    t.translations.emplace("en", r.read_string());
    return t;
  }
  r.for_each_member([&] {
    std::string key = r.read_string();
    r.expect_colon();
    if (r.peek_ws() == '"') {
      t.translations.insert_or_assign(std::move(key), r.read_string());
    } else {
      (void)r.read_value();
      t.translations.erase(key);
    }
  });
  if (!t.translations.empty()) t.lang = t.translations.begin()->first;
  return t;
}

}  // namespace brintel::json
