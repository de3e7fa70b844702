// Texts fixed at compile time, usable as template arguments, and joined at
// compile time: the names and doc texts of the module's definitions, each
// written once and combined where the interpreter wants them together.
#pragma once

#include <cstddef>

namespace brintel::python {

// A text fixed at compile time and usable as a template argument; as such it
// lives as long as the program.
template <std::size_t N>
struct Literal {
  char text[N];
  constexpr Literal() : text{} {}
  constexpr Literal(const char (&s)[N]) : text{} {
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  // The length without the closing NUL.
  static constexpr std::size_t size() { return N - 1; }
};

namespace detail {
template <Literal... Parts>
constexpr auto join() {
  Literal<(Parts.size() + ... + 0) + 1> out;
  std::size_t at = 0;
  auto append = [&](const auto& part) {
    for (std::size_t i = 0; i < part.size(); ++i) out.text[at++] = part.text[i];
  };
  (append(Parts), ...);
  return out;
}
}  // namespace detail

// The parts one after another, as one Literal.
template <Literal... Parts>
inline constexpr auto joined = detail::join<Parts...>();

}  // namespace brintel::python
