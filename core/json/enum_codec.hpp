// Codec for an enumeration of unit variants written as their names.
//
//   enum class Kind { A, B };
//   inline constexpr std::array<std::string_view, 2> kKindNames{"A", "B"};
//   template <> struct json::Codec<Kind> : json::UnitEnumCodec<Kind, kKindNames> {};
//
// Names are listed in declaration order (the enumerator's value is its index).
// Accepted: the name as a JSON string, or an object of one key naming the
// variant with a null value ({"B": null}). Unknown names fail with
// "unknown variant `x`, expected ..."; other JSON kinds with the invalid-type
// message expecting "variant identifier".
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "json/record.hpp"

namespace brintel::json {

// "`A`", "`A` or `B`", "one of `A`, `B`, `C`", or "there are no variants".
std::string expected_variants(const std::string_view* names, std::size_t n);

template <class E, const auto& Names>
struct UnitEnumCodec {
  static std::optional<E> lookup(std::string_view s) {
    for (std::size_t i = 0; i < Names.size(); ++i)
      if (Names[i] == s) return static_cast<E>(i);
    return std::nullopt;
  }
  static std::string unknown(std::string_view s) {
    std::string m = "unknown variant `";
    m += s;
    m += "`, expected ";
    m += expected_variants(Names.data(), Names.size());
    return m;
  }

  static E read(Reader& r) {
    int c = r.peek_ws();
    std::string scratch;
    if (c == '"') {
      std::string_view s = r.read_string(scratch);
      if (auto e = lookup(s)) return *e;
      r.fail(unknown(s));
    }
    if (c == '{') {
      // Exactly one member, {"Variant": null}.
      std::optional<E> e;
      r.for_each_member([&] {
        std::string_view s = r.read_string(scratch);
        e = lookup(s);
        if (!e) r.fail(unknown(s));
        r.expect_colon();
        if (r.peek_ws() != 'n') r.invalid_type("unit");
        r.bump();
        r.read_ident("ull");
        int d = r.peek_ws();
        if (d < 0) r.fail_peek("EOF while parsing an object");
        if (d != '}') r.fail_peek("expected value");
      });
      if (!e) r.fail("expected value");  // `{}`, at its closing brace
      return *e;
    }
    r.invalid_type("variant identifier");
  }

  static E read(const Value& v) {
    if (auto* s = v.as_string()) {
      if (auto e = lookup(*s)) return *e;
      throw_error(unknown(*s));
    }
    if (auto* o = v.as_object()) {
      if (o->size() != 1) throw_error("invalid value: map, expected map with a single key");
      const Member& m = *o->begin();
      auto e = lookup(m.key);
      if (!e) throw_error(unknown(m.key));
      if (!m.value.is_null()) invalid_type(m.value, "unit");
      return *e;
    }
    invalid_type(v, "variant identifier");
  }

  static std::string_view name(E e) { return Names[static_cast<std::size_t>(e)]; }
  static void write(std::string& out, E e) { write_string(out, name(e)); }
  static Value to_value(E e) { return Value(name(e)); }
};

}  // namespace brintel::json
