// Coercion of a raw input value by the Arches datatype name of its node.
#pragma once

#include <string_view>

#include "json/value.hpp"
#include "json/value_tape.hpp"
#include "type_coercion/domain.hpp"
#include "type_coercion/rdm.hpp"
#include "type_coercion/resources.hpp"
#include "type_coercion/result.hpp"
#include "type_coercion/scalars.hpp"
#include "type_coercion/strings.hpp"

namespace brintel::type_coercion {

// Chooses the built-in coercer by exact datatype name. Any other name
// (extension datatypes, "semantic", names differing in case) hands a copy of
// `value` back as a pass-through result. `config` is the node's configuration
// object, or nullptr for none. Safe to call from several threads at once.
CoercionResult coerce_value(std::string_view datatype, const json::Value& value, const json::Value* config = nullptr);

// What coerce_value would make of the value at entry `i` of `tape`, when
// its tile data is plainly the value itself unchanged, looked at on the tape
// without building it: Given (tile data of a built-in coercer equal to the
// value, handed back as given or made anew alike), Passthrough (a value of a
// datatype without one, handed back with `passthrough` set), or Unsure
// (anything else: coerce the value itself).
enum class OnTape : std::uint8_t { Unsure, Given, Passthrough };
OnTape unchanged_on_tape(std::string_view datatype, const json::ValueTape& tape, std::size_t i);

}  // namespace brintel::type_coercion
