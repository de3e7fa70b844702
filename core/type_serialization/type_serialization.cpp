#include "type_serialization/type_serialization.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "datatypes/datatypes.hpp"

namespace brintel::type_serialization {

namespace {

using datatypes::Builtin;

const ExtensionDisplaySerializer* extension_serializer(const SerializationContext* ctx, std::string_view datatype) {
  if (!ctx || !ctx->display_registry) return nullptr;
  return ctx->display_registry->get(datatype);
}

// Every serialiser seen through one signature; the context is never null (an
// empty one stands for none).
using Serializer = SerializationResult (*)(const json::Value& tile_data, const SerializationOptions& options,
                                           const SerializationContext& ctx);

template <SerializationResult (*F)(const json::Value&, const SerializationOptions&)>
SerializationResult without_context(const json::Value& tile_data, const SerializationOptions& options,
                                    const SerializationContext&) {
  return F(tile_data, options);
}

SerializationResult boolean(const json::Value& tile_data, const SerializationOptions& options,
                            const SerializationContext& c) {
  return domain::serialize_boolean(tile_data, options, c.boolean_true_label, c.boolean_false_label);
}

template <SerializationResult (*F)(const json::Value&, const SerializationOptions&, const Resolver*)>
SerializationResult with_concept_resolver(const json::Value& tile_data, const SerializationOptions& options,
                                          const SerializationContext& c) {
  return F(tile_data, options, c.concept_resolver);
}

template <SerializationResult (*F)(const json::Value&, const SerializationOptions&, const Resolver*)>
SerializationResult with_domain_resolver(const json::Value& tile_data, const SerializationOptions& options,
                                         const SerializationContext& c) {
  return F(tile_data, options, c.domain_resolver);
}

SerializationResult null_value(const json::Value&, const SerializationOptions&, const SerializationContext&) {
  return SerializationResult::success(nullptr);
}

// When tile-data mode with an empty context gives the stored value back as
// it is (see unchanged_as_tile_data), by the value's kind; no answer means
// the value itself decides.
using Kind = json::Value::Kind;
std::optional<bool> if_object(Kind k) { return k == Kind::Object; }
std::optional<bool> if_array(Kind k) { return k == Kind::Array; }
std::optional<bool> if_bool(Kind k) { return k == Kind::Bool; }
std::optional<bool> never(Kind) { return false; }
std::optional<bool> always(Kind) { return true; }
// A concept id text is kept; an object is kept unless its "id" is a text.
std::optional<bool> if_concept_kept(Kind k) {
  if (k == Kind::String) return true;
  if (k != Kind::Object) return false;
  return std::nullopt;
}

struct Entry {
  Builtin code;
  Serializer serialize;  // null: none built in (an extension serialiser, else the value as stored)
  std::optional<bool> (*unchanged)(json::Value::Kind kind);
};

// One entry per built-in datatype, in row order. The tree plan of a prepared
// graph keeps what these entries give each kind of tile value of a datatype
// (`tile_forms`, resources/conversion/prepared_graph.cpp): a change here shows
// there, and that copy must still answer as the entry does.
constexpr auto kSerializers = std::to_array<Entry>({
    {Builtin::String, without_context<strings::serialize_string>, if_object},
    {Builtin::NonLocalizedString, without_context<strings::serialize_geojson>, always},
    {Builtin::Url, without_context<strings::serialize_url>, if_object},
    {Builtin::Number, without_context<scalars::serialize_date>, always},
    {Builtin::Date, without_context<scalars::serialize_date>, always},
    {Builtin::Edtf, without_context<scalars::serialize_date>, always},
    {Builtin::Boolean, boolean, if_bool},
    {Builtin::DomainValue, with_domain_resolver<domain::serialize_domain_value>, never},
    {Builtin::DomainValueList, with_domain_resolver<domain::serialize_domain_value_list>, never},
    {Builtin::Concept, with_concept_resolver<rdm::serialize_concept>, if_concept_kept},
    {Builtin::ConceptList, with_concept_resolver<rdm::serialize_concept_list>, if_array},
    {Builtin::ConceptValue, with_concept_resolver<rdm::serialize_concept>, if_concept_kept},
    {Builtin::ResourceInstance, without_context<resources::serialize_resource_instance>, if_array},
    {Builtin::ResourceInstanceList, without_context<resources::serialize_resource_instance>, if_array},
    {Builtin::GeojsonFeatureCollection, without_context<strings::serialize_geojson>, always},
    {Builtin::FileList, nullptr, always},
    {Builtin::Reference, nullptr, always},
    {Builtin::Semantic, null_value, never},
});
static_assert(datatypes::covers_every_row(kSerializers), "one serialiser entry per built-in datatype, in row order");

const Entry* entry_of(std::string_view datatype) {
  const datatypes::Datatype* d = datatypes::find(datatype);
  return d ? &kSerializers[datatypes::index(d->code)] : nullptr;
}

}  // namespace

SerializationResult serialize_value(std::string_view datatype, const json::Value& tile_data,
                                    const SerializationOptions& options, const SerializationContext* ctx) {
  if (options.is_display()) {
    if (const ExtensionDisplaySerializer* s = extension_serializer(ctx, datatype))
      return s->serialize(tile_data, options);
  }
  if (const Entry* e = entry_of(datatype); e && e->serialize) {
    const SerializationContext none;
    return e->serialize(tile_data, options, ctx ? *ctx : none);
  }
  if (const ExtensionDisplaySerializer* s = extension_serializer(ctx, datatype))
    return s->serialize(tile_data, options);
  return SerializationResult::success(tile_data);
}

std::optional<bool> unchanged_as_tile_data(std::string_view datatype, json::Value::Kind kind) {
  // A datatype without a built-in serialiser gives the value as stored (an
  // empty context holds no extension serialisers).
  const Entry* e = entry_of(datatype);
  return e ? e->unchanged(kind) : std::optional<bool>(true);
}

bool unchanged_as_tile_data(std::string_view datatype, const json::Value& tile_data) {
  if (std::optional<bool> by_kind = unchanged_as_tile_data(datatype, tile_data.kind())) return *by_kind;
  const json::Value* id = tile_data.get("id");
  return !id || !id->is_string();
}

SerializationResult serialize_display(std::string_view datatype, const json::Value& tile_data, std::string language) {
  return serialize_value(datatype, tile_data, SerializationOptions::display(std::move(language)));
}

}  // namespace brintel::type_serialization
