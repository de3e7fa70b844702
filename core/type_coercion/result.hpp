// The outcome of coercing one input value into a datatype's tile form.
#pragma once

#include <optional>
#include <string>

#include "json/value.hpp"

namespace brintel::type_coercion::result {

// A refusal is carried in the result, so a result must not be dropped.
struct [[nodiscard]] CoercionResult {
  // What the tile stores; null for an empty input or a refused one.
  json::Value tile_data;
  // What is shown when it differs from tile_data (richer for some
  // datatypes); read it through display().
  json::Value own_display;
  // Present exactly when the value was refused.
  std::optional<std::string> error;
  // True when the datatype has no built-in coercer and the value came back as is.
  bool passthrough = false;
  // The display value is the tile data itself (`own_display` stays null), so
  // that a value shown as stored is held once.
  bool display_is_tile_data = false;

  // What is shown.
  const json::Value& display() const { return display_is_tile_data ? tile_data : own_display; }

  static CoercionResult success(json::Value tile_data, json::Value display_value);
  static CoercionResult success_same(json::Value value);
  static CoercionResult success_passthrough(json::Value value);
  static CoercionResult error_(std::string message);

  // An empty input coerced successfully: null tile data and no error.
  bool is_null() const { return tile_data.is_null() && !error; }
  bool is_error() const { return error.has_value(); }

  bool operator==(const CoercionResult& o) const {
    return tile_data == o.tile_data && display() == o.display() && error == o.error && passthrough == o.passthrough;
  }
};

}  // namespace brintel::type_coercion::result

namespace brintel::type_coercion {
using result::CoercionResult;
}  // namespace brintel::type_coercion
