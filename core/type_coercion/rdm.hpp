// Coercers of the datatypes "concept" and "concept-list". Values are checked
// for form only; no concept is looked up. `config` is accepted and ignored.
#pragma once

#include "json/value.hpp"
#include "type_coercion/result.hpp"

namespace brintel::type_coercion::rdm {

CoercionResult coerce_concept_value(const json::Value& value, const json::Value* config = nullptr);
CoercionResult coerce_concept_list(const json::Value& value, const json::Value* config = nullptr);

}  // namespace brintel::type_coercion::rdm
