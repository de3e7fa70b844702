// The parameters of a function or method, written once: the argument parser
// reads their names and how many are required, and the text signature that
// begins the doc ("name(a, b=None)") is built from them at compile time.
// Free of Python.h, so that the texts can be checked by the C++ tests.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "literal.hpp"

namespace brintel::python {

// One parameter: its name and, for one that may be left out, the default its
// signature text shows ("None", "False", ...).
struct Param {
  const char* name;
  const char* shown_default = nullptr;  // null: required
  constexpr Param(const char* name_) : name(name_) {}
  constexpr Param(const char* name_, const char* shown) : name(name_), shown_default(shown) {}
};

// A parameter that may be left out, shown with default `shown`.
constexpr Param optional(const char* name, const char* shown = "None") { return {name, shown}; }

// Parameters in order, all positional-or-keyword; the required ones come first.
template <std::size_t N>
struct Params {
  std::array<const char*, N> names{};
  std::array<const char*, N> defaults{};
  std::size_t required = 0;

  template <class... P>
  constexpr Params(P... params) : names{Param(params).name...}, defaults{Param(params).shown_default...} {
    while (required < N && !defaults[required]) ++required;
    for (std::size_t i = required; i < N; ++i)
      if (!defaults[i]) throw "a required parameter cannot follow one that may be left out";
  }

  // "a, b=None", after "$self" (and ", " when there are parameters) for a method.
  constexpr std::size_t text_size(bool self) const {
    std::size_t n = self ? 5 : 0;
    for (std::size_t i = 0; i < N; ++i) {
      if (i != 0 || self) n += 2;
      n += std::string_view(names[i]).size();
      if (defaults[i]) n += 1 + std::string_view(defaults[i]).size();
    }
    return n;
  }
  constexpr void write_text(bool self, char* out) const {
    auto put = [&](std::string_view s) {
      for (char c : s) *out++ = c;
    };
    if (self) put("$self");
    for (std::size_t i = 0; i < N; ++i) {
      if (i != 0 || self) put(", ");
      put(names[i]);
      if (defaults[i]) {
        put("=");
        put(defaults[i]);
      }
    }
  }
};
template <class... P>
Params(P...) -> Params<sizeof...(P)>;

// No parameters.
inline constexpr Params<0> kNoParams{};

// The parameter text of `Ps` as a Literal, with "$self" first when `Self`.
template <const auto& Ps, bool Self>
constexpr auto params_text() {
  Literal<Ps.text_size(Self) + 1> out;
  Ps.write_text(Self, out.text);
  return out;
}

// The doc of a definition: the text signature "name(params)", a line "--", an
// empty line, then `Doc`.
template <Literal Name, const auto& Ps, bool Self, Literal Doc>
inline constexpr auto signature_doc = joined<Name, "(", params_text<Ps, Self>(), ")\n--\n\n", Doc>;

}  // namespace brintel::python
