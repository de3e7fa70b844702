#include "type_coercion/type_coercion.hpp"

#include <array>
#include <cstddef>
#include <optional>

#include "datatypes/datatypes.hpp"

namespace brintel::type_coercion {

namespace {

using datatypes::Builtin;

// Every coercer seen through one signature: the value and the node's
// configuration (null: none).
using Coercer = CoercionResult (*)(const json::Value& value, const json::Value* config);

template <CoercionResult (*F)(const json::Value&)>
CoercionResult value_only(const json::Value& value, const json::Value*) {
  return F(value);
}

// A text value goes in under the configuration's "language" when that is a
// text, else under the current language.
CoercionResult string_in_language(const json::Value& value, const json::Value* config) {
  std::optional<std::string_view> language;
  if (config)
    if (const json::Value* lang = config->get("language"))
      if (const std::string* s = lang->as_string()) language = *s;
  return strings::coerce_string(value, language);
}

struct Entry {
  Builtin code;
  Coercer coerce;  // null: the value passes through unchanged
};

// One entry per built-in datatype, in row order.
constexpr auto kCoercers = std::to_array<Entry>({
    {Builtin::String, string_in_language},
    {Builtin::NonLocalizedString, value_only<scalars::coerce_non_localized_string>},
    {Builtin::Url, value_only<strings::coerce_url>},
    {Builtin::Number, value_only<scalars::coerce_number>},
    {Builtin::Date, value_only<scalars::coerce_date>},
    {Builtin::Edtf, value_only<scalars::coerce_edtf>},
    {Builtin::Boolean, domain::coerce_boolean},
    {Builtin::DomainValue, domain::coerce_domain_value},
    {Builtin::DomainValueList, domain::coerce_domain_value_list},
    {Builtin::Concept, rdm::coerce_concept_value},
    {Builtin::ConceptList, rdm::coerce_concept_list},
    {Builtin::ConceptValue, nullptr},
    {Builtin::ResourceInstance, resources::coerce_resource_instance},
    {Builtin::ResourceInstanceList, resources::coerce_resource_instance_list},
    {Builtin::GeojsonFeatureCollection, value_only<strings::coerce_geojson>},
    {Builtin::FileList, nullptr},
    {Builtin::Reference, nullptr},
    {Builtin::Semantic, nullptr},
});

static_assert(datatypes::covers_every_row(kCoercers), "one coercer entry per built-in datatype, in row order");

}  // namespace

CoercionResult coerce_value(std::string_view datatype, const json::Value& value, const json::Value* config) {
  if (const datatypes::Datatype* d = datatypes::find(datatype))
    if (const Coercer coerce = kCoercers[datatypes::index(d->code)].coerce) return coerce(value, config);
  return CoercionResult::success_passthrough(value);
}

}  // namespace brintel::type_coercion
