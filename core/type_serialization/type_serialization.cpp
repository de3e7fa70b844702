#include "type_serialization/type_serialization.hpp"

#include <string>
#include <utility>

namespace brintel::type_serialization {

namespace {

const ExtensionDisplaySerializer* extension_serializer(const SerializationContext* ctx, std::string_view datatype) {
  if (!ctx || !ctx->display_registry) return nullptr;
  return ctx->display_registry->get(datatype);
}

}  // namespace

SerializationResult serialize_value(std::string_view datatype, const json::Value& tile_data,
                                    const SerializationOptions& options, const SerializationContext* ctx) {
  if (options.is_display()) {
    if (const ExtensionDisplaySerializer* s = extension_serializer(ctx, datatype)) return s->serialize(tile_data, options);
  }
  const SerializationContext none;
  const SerializationContext& c = ctx ? *ctx : none;
  if (datatype == "url") return strings::serialize_url(tile_data, options);
  if (datatype == "date" || datatype == "edtf" || datatype == "number") return scalars::serialize_date(tile_data, options);
  if (datatype == "string") return strings::serialize_string(tile_data, options);
  if (datatype == "boolean")
    return domain::serialize_boolean(tile_data, options, c.boolean_true_label, c.boolean_false_label);
  if (datatype == "concept" || datatype == "concept-value")
    return rdm::serialize_concept(tile_data, options, c.concept_resolver);
  if (datatype == "concept-list") return rdm::serialize_concept_list(tile_data, options, c.concept_resolver);
  if (datatype == "domain-value") return domain::serialize_domain_value(tile_data, options, c.domain_resolver);
  if (datatype == "domain-value-list") return domain::serialize_domain_value_list(tile_data, options, c.domain_resolver);
  if (datatype == "resource-instance" || datatype == "resource-instance-list")
    return resources::serialize_resource_instance(tile_data, options);
  if (datatype == "non-localized-string" || datatype == "geojson-feature-collection")
    return strings::serialize_geojson(tile_data, options);
  if (datatype == "semantic") return SerializationResult::success(nullptr);
  if (const ExtensionDisplaySerializer* s = extension_serializer(ctx, datatype)) return s->serialize(tile_data, options);
  return SerializationResult::success(tile_data);
}

std::optional<bool> unchanged_as_tile_data(std::string_view datatype, json::Value::Kind kind) {
  using Kind = json::Value::Kind;
  if (datatype == "string" || datatype == "url") return kind == Kind::Object;
  if (datatype == "resource-instance" || datatype == "resource-instance-list" || datatype == "concept-list")
    return kind == Kind::Array;
  if (datatype == "concept" || datatype == "concept-value") {
    if (kind == Kind::String) return true;
    if (kind != Kind::Object) return false;
    return std::nullopt;  // unchanged unless it has a string "id"
  }
  if (datatype == "boolean") return kind == Kind::Bool;
  if (datatype == "semantic" || datatype == "domain-value" || datatype == "domain-value-list") return false;
  // Dates, numbers, geometry, plain texts, and datatypes without a built-in
  // serialiser (an empty context holds no extension serialisers).
  return true;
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
