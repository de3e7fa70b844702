// Coercers of the datatypes "boolean", "domain-value" and "domain-value-list".
// `config` is the node's configuration object; nullptr means none was given.
#pragma once

#include "json/value.hpp"
#include "type_coercion/result.hpp"

namespace brintel::type_coercion::domain {

CoercionResult coerce_boolean(const json::Value& value, const json::Value* config = nullptr);
CoercionResult coerce_domain_value(const json::Value& value, const json::Value* config = nullptr);
CoercionResult coerce_domain_value_list(const json::Value& value, const json::Value* config = nullptr);

}  // namespace brintel::type_coercion::domain
