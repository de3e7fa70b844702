/*
 * Builds the outcomes that coercers return and keeps the per-thread switch that decides whether an
 * unchanged input is copied or handed back by pointer. GivenInputs turns the switch on for its
 * lifetime, and success_given reads it.
 */
#include "type_coercion/result.hpp"

#include <utility>

namespace brintel::type_coercion::result {

CoercionResult CoercionResult::success(json::Value tile_data, json::Value display_value) {
  CoercionResult r;
  r.tile_data = std::move(tile_data);
  r.own_display = std::move(display_value);
  return r;
}

CoercionResult CoercionResult::success_same(json::Value value) {
  CoercionResult r;
  r.tile_data = std::move(value);
  r.display_is_tile_data = true;
  return r;
}

namespace {
thread_local bool t_given_inputs = false;
}  // namespace

// Saving the earlier state lets an inner scope close without switching off the outer one.
GivenInputs::GivenInputs() : previous_(t_given_inputs) { t_given_inputs = true; }
GivenInputs::~GivenInputs() { t_given_inputs = previous_; }

CoercionResult CoercionResult::success_given(const json::Value& input) {
  // A null input is no tile data, whoever holds it.
  if (!t_given_inputs || input.is_null()) return success_same(input);
  // tile_data stays null on this path, so readers must go through stored() or display().
  CoercionResult r;
  r.given = &input;
  r.display_is_tile_data = true;
  return r;
}

CoercionResult CoercionResult::success_passthrough(const json::Value& input) {
  CoercionResult r = success_given(input);
  r.passthrough = true;
  return r;
}

CoercionResult CoercionResult::success_passthrough(json::Value&& value) {
  CoercionResult r = success_same(std::move(value));
  r.passthrough = true;
  return r;
}

CoercionResult CoercionResult::error_(std::string message) {
  CoercionResult r;
  r.error = std::move(message);
  return r;
}

}  // namespace brintel::type_coercion::result
