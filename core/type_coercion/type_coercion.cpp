#include "type_coercion/type_coercion.hpp"

#include <array>
#include <cstddef>
#include <optional>

#include "datatypes/datatypes.hpp"
#include "text/uuid.hpp"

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

// One entry per built-in datatype, in row order. unchanged_on_tape below
// restates, for values on a tape, which datatypes have a coercer and which
// inputs those coercers hand back unchanged (see given_on_tape): a change to
// this table or to what a coercer accepts unchanged must change it too.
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

using Kind = json::ValueTape::Entry::Kind;

// The member `key` of the object at entry `i`, or null.
const json::ValueTape::Entry* member_on_tape(const json::ValueTape& tape, std::size_t i, std::string_view key) {
  const std::size_t at = tape.find(i, key);
  return at == json::ValueTape::kNoEntry ? nullptr : &tape.entry(at);
}

bool uuid_on_tape(const json::ValueTape& tape, const json::ValueTape::Entry& e) {
  return e.kind == Kind::String && text::is_uuid(tape.text(e));
}

// An object whose "resourceId" is a resource id.
bool reference_on_tape(const json::ValueTape& tape, std::size_t i) {
  if (tape.entry(i).kind != Kind::Object) return false;
  const json::ValueTape::Entry* id = member_on_tape(tape, i, "resourceId");
  return id && uuid_on_tape(tape, *id);
}

// The cases of the coercers below whose tile data is their input unchanged.
bool given_on_tape(Builtin code, const json::ValueTape& tape, std::size_t i) {
  const json::ValueTape::Entry& e = tape.entry(i);
  switch (code) {
    case Builtin::String: {
      // A language map: each value a text, null, or an object with "value".
      if (e.kind != Kind::Object) return false;
      std::size_t k = i + 1;
      for (std::uint32_t n = e.count; n > 0; --n) {
        const std::size_t v = k + 1;
        const Kind kind = tape.entry(v).kind;
        if (kind == Kind::Object) {
          if (tape.find(v, "value") == json::ValueTape::kNoEntry) return false;
        } else if (kind != Kind::String && kind != Kind::Null) {
          return false;
        }
        k = tape.skip(v);
      }
      return true;
    }
    case Builtin::Concept:
      return uuid_on_tape(tape, e);
    case Builtin::ConceptList: {
      // Every element a concept id (an empty list included).
      if (e.kind != Kind::Array) return false;
      for (std::uint32_t n = 0; n < e.count; ++n)
        if (!uuid_on_tape(tape, tape.entry(i + 1 + n))) return false;
      return true;
    }
    case Builtin::ResourceInstance: {
      // A one-element list of a reference object: the list made anew around
      // the object as it stands.
      if (e.kind != Kind::Array || e.count != 1) return false;
      return reference_on_tape(tape, i + 1);
    }
    case Builtin::ResourceInstanceList: {
      // Reference objects (an empty list included), each kept as it stands.
      if (e.kind != Kind::Array) return false;
      std::size_t k = i + 1;
      for (std::uint32_t n = e.count; n > 0; --n) {
        if (!reference_on_tape(tape, k)) return false;
        k = tape.skip(k);
      }
      return true;
    }
    case Builtin::Url: {
      if (e.kind != Kind::Object) return false;
      const json::ValueTape::Entry* url = member_on_tape(tape, i, "url");
      const json::ValueTape::Entry* label = member_on_tape(tape, i, "url_label");
      return url && url->kind == Kind::String && (!label || label->kind == Kind::String || label->kind == Kind::Null);
    }
    case Builtin::GeojsonFeatureCollection: {
      if (e.kind != Kind::Object) return false;
      const json::ValueTape::Entry* type = member_on_tape(tape, i, "type");
      return type && type->kind == Kind::String;
    }
    default:
      return false;
  }
}

}  // namespace

OnTape unchanged_on_tape(std::string_view datatype, const json::ValueTape& tape, std::size_t i) {
  const datatypes::Datatype* d = datatypes::find(datatype);
  if (!d || !kCoercers[datatypes::index(d->code)].coerce)
    // Handed back as given, but for null: no tile data.
    return tape.entry(i).kind == Kind::Null ? OnTape::Unsure : OnTape::Passthrough;
  return given_on_tape(d->code, tape, i) ? OnTape::Given : OnTape::Unsure;
}

CoercionResult coerce_value(std::string_view datatype, const json::Value& value, const json::Value* config) {
  if (const datatypes::Datatype* d = datatypes::find(datatype))
    if (const Coercer coerce = kCoercers[datatypes::index(d->code)].coerce) return coerce(value, config);
  return CoercionResult::success_passthrough(value);
}

}  // namespace brintel::type_coercion
