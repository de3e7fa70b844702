#include "type_serialization/type_serialization.hpp"

#include <array>
#include <cstddef>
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
// it is (see unchanged_as_tile_data), by the value's form.
bool if_object(const json::Value& v) { return v.is_object(); }
bool if_array(const json::Value& v) { return v.is_array(); }
bool if_bool(const json::Value& v) { return v.is_bool(); }
bool never(const json::Value&) { return false; }
bool always(const json::Value&) { return true; }
// A concept id text, or an object whose "id" is not a text.
bool if_concept_kept(const json::Value& v) {
  if (v.is_string()) return true;
  if (!v.is_object()) return false;
  const json::Value* id = v.get("id");
  return !id || !id->is_string();
}

struct Entry {
  Builtin code;
  Serializer serialize;  // null: none built in (an extension serialiser, else the value as stored)
  bool (*unchanged)(const json::Value& tile_data);
};

// One entry per built-in datatype, in row order.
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
    if (const ExtensionDisplaySerializer* s = extension_serializer(ctx, datatype)) return s->serialize(tile_data, options);
  }
  if (const Entry* e = entry_of(datatype); e && e->serialize) {
    const SerializationContext none;
    return e->serialize(tile_data, options, ctx ? *ctx : none);
  }
  if (const ExtensionDisplaySerializer* s = extension_serializer(ctx, datatype)) return s->serialize(tile_data, options);
  return SerializationResult::success(tile_data);
}

bool unchanged_as_tile_data(std::string_view datatype, const json::Value& tile_data) {
  // A datatype without a built-in serialiser gives the value as stored (an
  // empty context holds no extension serialisers).
  const Entry* e = entry_of(datatype);
  return !e || e->unchanged(tile_data);
}

SerializationResult serialize_display(std::string_view datatype, const json::Value& tile_data, std::string language) {
  return serialize_value(datatype, tile_data, SerializationOptions::display(std::move(language)));
}

}  // namespace brintel::type_serialization
