#include "type_coercion/resources.hpp"

#include <string>

#include "text/uuid.hpp"
#include "type_coercion/helpers.hpp"
#include "type_coercion/list.hpp"

namespace brintel::type_coercion::resources {

namespace {

// A reference: {"resourceId": id} for an id given as text; an object whose
// "resourceId" is a UUID is kept whole (members of any JSON value). Arches
// stores a reference object as given: besides the relationship members
// ("ontologyProperty", "inverseOntologyProperty", "resourceXresourceId")
// exports carry members of their own (e.g. "partResource"), and none of them
// may be lost on the way through a tree.
json::Value reference(const std::string& id, const json::Value* given = nullptr) {
  if (given) return *given;
  json::Object o;
  o.insert_or_assign("resourceId", id);
  return o;
}

}  // namespace

// Which inputs coerce_resource_instance and coerce_resource_instance_list hand back unchanged is
// restated, for a value read onto a tape, by type_coercion::unchanged_on_tape
// (type_coercion.cpp): a change to what they accept unchanged must change that
// too. The value_tape fuzz target and the table
// CoerceValue.UnchangedOnTapeOnlyWhereCoercionGivesTheInputBack check that
// the two agree.
CoercionResult coerce_resource_instance(const json::Value& value, const json::Value*) {
  // One-element arrays stand for their element, however deeply nested.
  const json::Value* v = &value;
  while (const json::Array* a = v->as_array()) {
    if (a->empty()) return CoercionResult::success_same(nullptr);
    if (a->size() > 1)
      return CoercionResult::error_(
          "Resource instance array must have at most one element (use resource-instance-list for multiple)");
    v = &a->front();
  }
  if (helpers::is_blank(*v)) return CoercionResult::success_same(nullptr);
  switch (v->kind()) {
    case json::Value::Kind::String: {
      const std::string& s = *v->as_string();
      if (!text::is_uuid(s)) return CoercionResult::error_("Resource instance must be a UUID, got '" + s + "'");
      return CoercionResult::success(json::Array{reference(s)}, s);
    }
    case json::Value::Kind::Object: {
      const json::Value* id = v->get("resourceId");
      if (!id || !id->is_string())
        return CoercionResult::error_("Resource instance object must have 'resourceId' field");
      const std::string& s = *id->as_string();
      if (!text::is_uuid(s))
        return CoercionResult::error_("Resource instance resourceId must be a UUID, got '" + s + "'");
      return CoercionResult::success(json::Array{reference(s, v)}, s);
    }
    default:
      return CoercionResult::error_("Expected resource instance UUID, object, or array, got " +
                                    helpers::quoted_type_name(*v));
  }
}

CoercionResult coerce_resource_instance_list(const json::Value& value, const json::Value*) {
  using detail::at_position;
  return detail::coerce_list(
      value, "resource instance list", "Resource instance list errors", [](const json::Value& item, std::size_t i) {
        if (helpers::is_blank(item)) return CoercionResult::success_same(nullptr);
        switch (item.kind()) {
          case json::Value::Kind::String: {
            const std::string& s = *item.as_string();
            if (!text::is_uuid(s)) return CoercionResult::error_(at_position(i, "invalid UUID '" + s + "'"));
            return CoercionResult::success(reference(s), s);
          }
          case json::Value::Kind::Object: {
            const json::Value* id = item.get("resourceId");
            if (!id || !id->is_string())
              return CoercionResult::error_(at_position(i, "object missing 'resourceId' field"));
            const std::string& s = *id->as_string();
            if (!text::is_uuid(s)) return CoercionResult::error_(at_position(i, "invalid resourceId UUID '" + s + "'"));
            return CoercionResult::success(reference(s, &item), s);
          }
          default:
            return CoercionResult::error_(
                at_position(i, "expected UUID or object, got " + helpers::quoted_type_name(item)));
        }
      });
}

}  // namespace brintel::type_coercion::resources
