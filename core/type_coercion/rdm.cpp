#include "type_coercion/rdm.hpp"

#include <string>

#include "text/uuid.hpp"
#include "type_coercion/helpers.hpp"
#include "type_coercion/list.hpp"

namespace brintel::type_coercion::rdm {

// Which inputs coerce_concept_value and coerce_concept_list hand back unchanged is
// restated, for a value read onto a tape, by type_coercion::unchanged_on_tape
// (type_coercion.cpp): a change to what they accept unchanged must change that
// too. The value_tape fuzz target and the table
// CoerceValue.UnchangedOnTapeOnlyWhereCoercionGivesTheInputBack check that
// the two agree.
CoercionResult coerce_concept_value(const json::Value& value, const json::Value*) {
  if (helpers::is_blank(value)) return CoercionResult::success_same(nullptr);
  switch (value.kind()) {
    case json::Value::Kind::String: {
      const std::string& s = *value.as_string();
      if (!text::is_uuid(s)) return CoercionResult::error_("Concept value must be a UUID, got '" + s + "'");
      return CoercionResult::success_given(value);
    }
    case json::Value::Kind::Object: {
      const json::Value* id = value.get("id");
      if (!id || !id->is_string()) return CoercionResult::error_("Concept value object must have 'id' field");
      if (value.get("prefLabels"))
        return CoercionResult::error_("Cannot coerce StaticConcept directly - use its value ID instead");
      const std::string& s = *id->as_string();
      if (!text::is_uuid(s)) return CoercionResult::error_("Concept value ID must be a UUID, got '" + s + "'");
      return CoercionResult::success(s, value);
    }
    default:
      return CoercionResult::error_("Expected concept value UUID or object, got " + helpers::quoted_type_name(value));
  }
}

CoercionResult coerce_concept_list(const json::Value& value, const json::Value*) {
  return detail::coerce_list(value, "concept list", "Concept list errors", [](const json::Value& item, std::size_t i) {
    CoercionResult r = coerce_concept_value(item);
    if (r.error) r.error = detail::at_position(i, *r.error);
    return r;
  });
}

}  // namespace brintel::type_coercion::rdm
