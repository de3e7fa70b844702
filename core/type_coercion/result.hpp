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
  // The tile data is this input value, unchanged and not copied (`tile_data`
  // stays null). Set only while a GivenInputs scope is open on the thread:
  // its opener keeps the input alive and takes the value from it.
  const json::Value* given = nullptr;

  // What the tile stores, wherever it is held.
  const json::Value& stored() const { return given ? *given : tile_data; }
  // What is shown.
  const json::Value& display() const { return display_is_tile_data ? stored() : own_display; }

  static CoercionResult success(json::Value tile_data, json::Value display_value);
  static CoercionResult success_same(json::Value value);
  // The input handed back unchanged, as stored and as shown: a copy of it,
  // or the input itself while a GivenInputs scope is open. Only for a value
  // the coercer was given (never a temporary).
  static CoercionResult success_given(const json::Value& input);
  static CoercionResult success_given(json::Value&&) = delete;
  // A value of a datatype without a built-in coercer, back as it was given
  // (as success_given); the rvalue form keeps the value it is handed.
  static CoercionResult success_passthrough(const json::Value& input);
  static CoercionResult success_passthrough(json::Value&& value);
  static CoercionResult error_(std::string message);

  // An empty input coerced successfully: null tile data and no error.
  bool is_null() const { return stored().is_null() && !error; }
  bool is_error() const { return error.has_value(); }

  bool operator==(const CoercionResult& o) const {
    return stored() == o.stored() && display() == o.display() && error == o.error && passthrough == o.passthrough;
  }
};

// While one is open on a thread, the coercers called there hand an input
// value back unchanged by reference (`CoercionResult::given`) instead of
// copying it, for a caller that owns its inputs and moves the values out.
// Scopes nest; closing one restores what was before.
class [[nodiscard]] GivenInputs {
 public:
  GivenInputs();
  ~GivenInputs();
  GivenInputs(const GivenInputs&) = delete;
  GivenInputs& operator=(const GivenInputs&) = delete;

 private:
  bool previous_;
};

}  // namespace brintel::type_coercion::result

namespace brintel::type_coercion {
using result::CoercionResult;
using result::GivenInputs;
}  // namespace brintel::type_coercion
