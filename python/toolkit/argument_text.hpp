// Texts of the argument-count errors raised by the binding's argument parser.
// Kept free of Python.h so that the wording can be checked by the C++ tests.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brintel::python {

// "{callable}() takes {n} positional arguments but {given} {was|were} given",
// or "takes from {required} to {n} ..." when some parameters are optional.
inline std::string too_many_positional_text(std::string_view callable, std::size_t params, std::size_t required,
                                            std::size_t given) {
  std::string out(callable);
  out += "() takes ";
  if (required != params) {
    out += "from ";
    out += std::to_string(required);
    out += " to ";
  }
  out += std::to_string(params);
  out += " positional arguments but ";
  out += std::to_string(given);
  out += given == 1 ? " was given" : " were given";
  return out;
}

// "{callable}() missing {n} required positional argument(s): 'a', 'b', and 'c'"
// (two names are joined by " and ", three or more by ", " with ", and " last).
inline std::string missing_required_text(std::string_view callable, const std::vector<std::string_view>& names) {
  std::string out(callable);
  out += "() missing ";
  out += std::to_string(names.size());
  out += names.size() == 1 ? " required positional argument: " : " required positional arguments: ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) {
      if (names.size() > 2) out += ',';
      out += i + 1 == names.size() ? " and " : " ";
    }
    out += '\'';
    out += names[i];
    out += '\'';
  }
  return out;
}

// "{callable}() got multiple values for argument '{name}'"
inline std::string multiple_values_text(std::string_view callable, std::string_view name) {
  std::string out(callable);
  out += "() got multiple values for argument '";
  out += name;
  out += '\'';
  return out;
}

}  // namespace brintel::python
