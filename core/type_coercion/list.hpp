// The shared walk of the list coercers.
#pragma once

#include <string>
#include <string_view>

#include "json/value.hpp"
#include "type_coercion/helpers.hpp"
#include "type_coercion/result.hpp"

namespace brintel::type_coercion::detail {

// Coerces each element of an array with `one(element, position)`: errors are
// collected as given, null results skipped, the rest appended. Any error makes
// the whole result an error "<errors_prefix>: e1, e2"; a non-array (other than
// null, which gives null) is refused with "Expected <what> (array), got <kind>".
// `one` returns a CoercionResult whose error text is already complete.
template <class F>
CoercionResult coerce_list(const json::Value& value, std::string_view what, std::string_view errors_prefix, F&& one) {
  if (value.is_null()) return CoercionResult::success_same(nullptr);
  const json::Array* items = value.as_array();
  if (!items) {
    std::string m = "Expected ";
    m += what;
    m += " (array), got ";
    m += helpers::quoted_type_name(value);
    return CoercionResult::error_(std::move(m));
  }
  json::Array tiles, displays;
  std::string errors;
  bool failed = false;
  // While every element so far came back as it was given (by reference, in
  // a GivenInputs scope), nothing is copied: such a list is the input as given.
  bool as_given = true;
  for (std::size_t i = 0; i < items->size(); ++i) {
    const json::Value& item = (*items)[i];
    CoercionResult r = one(item, i);
    if (r.error) {
      if (failed) errors += ", ";
      errors += *r.error;
      failed = true;
      continue;
    }
    if (as_given && r.given == &item) continue;
    if (as_given) {
      as_given = false;
      for (std::size_t k = 0; k < i; ++k) {
        displays.push_back((*items)[k]);
        tiles.push_back((*items)[k]);
      }
    }
    if (r.given) {
      displays.push_back(*r.given);
      tiles.push_back(*r.given);
    } else if (!r.tile_data.is_null()) {
      displays.push_back(r.display_is_tile_data ? json::Value(r.tile_data) : std::move(r.own_display));
      tiles.push_back(std::move(r.tile_data));
    }
  }
  if (failed) {
    std::string m(errors_prefix);
    m += ": ";
    m += errors;
    return CoercionResult::error_(std::move(m));
  }
  if (as_given) return CoercionResult::success_given(value);
  return CoercionResult::success(std::move(tiles), std::move(displays));
}

// "[i]: message"
inline std::string at_position(std::size_t i, std::string_view message) {
  std::string m = "[";
  m += std::to_string(i);
  m += "]: ";
  m += message;
  return m;
}

}  // namespace brintel::type_coercion::detail
