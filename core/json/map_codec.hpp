// Codec for a map from text to any value kind, read from a JSON object. A key
// repeated in text keeps its later value. Maps are written in their own
// iteration order (sorted for std::map).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "json/record.hpp"

namespace brintel::json {

template <class M, class VC = Codec<typename M::mapped_type>>
struct MapCodec {
  static M read(Reader& r) {
    if (r.peek_ws() != '{') r.invalid_type("a map");
    r.enter();
    r.bump();
    M m;
    bool first = true;
    while (r.has_next_key(first)) {
      std::string k = r.read_string();
      r.expect_colon();
      m.insert_or_assign(std::move(k), VC::read(r));
    }
    r.bump();  // '}'
    r.leave();
    return m;
  }
  static M read(const Value& v) {
    auto* o = v.as_object();
    if (!o) invalid_type(v, "a map");
    M m;
    for (const Member& e : *o) m.insert_or_assign(e.key, VC::read(e.value));
    return m;
  }
  static void write(std::string& out, const M& m) {
    out.push_back('{');
    bool first = true;
    for (const auto& [k, v] : m) {
      if (!first) out.push_back(',');
      first = false;
      write_string(out, k);
      out.push_back(':');
      VC::write(out, v);
    }
    out.push_back('}');
  }
  static Value to_value(const M& m) {
    std::vector<Member> members;
    members.reserve(m.size());
    for (const auto& [k, v] : m) members.push_back(Member{k, VC::to_value(v)});
    return Value(Object::from_members(std::move(members)));
  }
};

}  // namespace brintel::json
