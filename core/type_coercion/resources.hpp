// Coercers of the datatypes "resource-instance" and "resource-instance-list".
// References are checked for form only; `config` is accepted and ignored.
#pragma once

#include "json/value.hpp"
#include "type_coercion/result.hpp"

namespace brintel::type_coercion::resources {

CoercionResult coerce_resource_instance(const json::Value& value, const json::Value* config = nullptr);
CoercionResult coerce_resource_instance_list(const json::Value& value, const json::Value* config = nullptr);

}  // namespace brintel::type_coercion::resources
