#include "type_coercion/type_coercion.hpp"

#include <optional>

namespace brintel::type_coercion {

CoercionResult coerce_value(std::string_view datatype, const json::Value& value, const json::Value* config) {
  if (datatype == "url") return strings::coerce_url(value);
  if (datatype == "date") return scalars::coerce_date(value);
  if (datatype == "edtf") return scalars::coerce_edtf(value);
  if (datatype == "number") return scalars::coerce_number(value);
  if (datatype == "non-localized-string") return scalars::coerce_non_localized_string(value);
  if (datatype == "string") {
    std::optional<std::string_view> language;
    if (config)
      if (const json::Value* lang = config->get("language"))
        if (const std::string* s = lang->as_string()) language = *s;
    return strings::coerce_string(value, language);
  }
  if (datatype == "geojson-feature-collection") return strings::coerce_geojson(value);
  if (datatype == "boolean") return domain::coerce_boolean(value, config);
  if (datatype == "domain-value") return domain::coerce_domain_value(value, config);
  if (datatype == "domain-value-list") return domain::coerce_domain_value_list(value, config);
  if (datatype == "concept") return rdm::coerce_concept_value(value);
  if (datatype == "concept-list") return rdm::coerce_concept_list(value);
  if (datatype == "resource-instance") return resources::coerce_resource_instance(value, config);
  if (datatype == "resource-instance-list") return resources::coerce_resource_instance_list(value);
  return CoercionResult::success_passthrough(value);
}

}  // namespace brintel::type_coercion
