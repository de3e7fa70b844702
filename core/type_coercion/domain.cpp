/*
 * Coerces JSON values to booleans and to domain values, which are identified by a string id, and
 * reports bad input as an error result. The domain path branches on the JSON kind: strings are
 * resolved as an id or a label against the configuration's options, objects supply their own id,
 * and a list sends each item through the single-value function. The configuration may be null
 * throughout; nulls succeed as null.
 */
#include "type_coercion/domain.hpp"

#include <string>

#include "text/uuid.hpp"
#include "type_coercion/helpers.hpp"
#include "type_coercion/list.hpp"

namespace brintel::type_coercion::domain {

using helpers::quoted_type_name;

namespace {

// Without a configuration the result is the bare boolean. With one, it also carries an object:
// false under {"falseLabel": "No"} gives {"value": false, "labels": "No"}. The label is copied
// whatever its JSON kind, and "labels" is left out when the matching key is absent.
CoercionResult boolean_result(bool b, const json::Value* config) {
  if (!config) return CoercionResult::success_same(b);
  json::Object display;
  display.insert_or_assign("value", b);
  if (const json::Value* label = config->get(b ? "trueLabel" : "falseLabel"))
    display.insert_or_assign("labels", *label);
  return CoercionResult::success(b, std::move(display));
}

// The "options" array of the configuration, or null when there is none.
const json::Array* options_of(const json::Value* config) {
  if (!config) return nullptr;
  const json::Value* options = config->get("options");
  return options ? options->as_array() : nullptr;
}

// Takes null so that the result of a get can be passed straight in. The comparison is exact, so
// ids that differ only in the case of their digits do not match.
bool text_equals(const json::Value* v, const std::string& s) {
  const std::string* t = v ? v->as_string() : nullptr;
  return t && *t == s;
}

// An option's "text" matches when it is the label itself, or a language map
// with the label under any language.
bool label_matches(const json::Value& text, const std::string& label) {
  if (text_equals(&text, label)) return true;
  if (const json::Object* map = text.as_object())
    for (const json::Member& m : *map)
      if (text_equals(&m.value, label)) return true;
  return false;
}

CoercionResult coerce_domain_text(const std::string& s, const json::Value* config) {
  // Empty text counts as no value, not as a label that failed to match.
  if (s.empty()) return CoercionResult::success_same(nullptr);
  const json::Array* options = options_of(config);
  // The form of the text decides the lookup: text shaped like a UUID is compared with ids only,
  // never with labels.
  if (text::is_uuid(s)) {
    // With no options to check against, a well-formed UUID is accepted as it stands.
    if (!options) return CoercionResult::success_same(s);
    for (const json::Value& option : *options)
      if (text_equals(option.get("id"), s)) return CoercionResult::success(s, option);
    return CoercionResult::error_("Domain value '" + s + "' not found in options");
  }
  if (!options)
    return CoercionResult::error_("Domain value must be a UUID (got '" + s +
                                  "'), or config with options must be provided for label resolution");
  // The first match in option order wins when labels repeat. A matching option without a string id
  // is passed over, and the search goes on to later ones.
  for (const json::Value& option : *options) {
    const json::Value* text = option.get("text");
    if (!text || !label_matches(*text, s)) continue;
    const json::Value* id = option.get("id");
    if (id && id->is_string()) return CoercionResult::success(*id, option);
  }
  return CoercionResult::error_("Domain value label '" + s + "' not found in options");
}

}  // namespace

CoercionResult coerce_boolean(const json::Value& value, const json::Value* config) {
  switch (value.kind()) {
    case json::Value::Kind::Null:
      return CoercionResult::success_same(nullptr);
    case json::Value::Kind::Bool:
      return boolean_result(*value.as_bool(), config);
    case json::Value::Kind::U64:
      // Only 0 and 1 stand for booleans; a larger number falls through to the error. Numbers held
      // as I64 or F64 are refused whatever their value, so 1.0 held as F64 is an error.
      if (*value.as_u64() <= 1) return boolean_result(*value.as_u64() == 1, config);
      [[fallthrough]];
    case json::Value::Kind::I64:
    case json::Value::Kind::F64:
      return CoercionResult::error_("Boolean must be true/false or 0/1, got " + helpers::number_text(value));
    default:
      return CoercionResult::error_("Expected boolean, got " + quoted_type_name(value));
  }
}

CoercionResult coerce_domain_value(const json::Value& value, const json::Value* config) {
  switch (value.kind()) {
    case json::Value::Kind::Null:
      return CoercionResult::success_same(nullptr);
    case json::Value::Kind::String:
      return coerce_domain_text(*value.as_string(), config);
    case json::Value::Kind::Object: {
      const json::Value* id = value.get("id");
      // The id need only be a string here; the options are not consulted, and the whole object
      // accompanies the id in the result.
      if (!id || !id->is_string()) return CoercionResult::error_("Domain value object must have 'id' field");
      return CoercionResult::success(*id, value);
    }
    default:
      return CoercionResult::error_("Expected domain value UUID or object, got " + quoted_type_name(value));
  }
}

CoercionResult coerce_domain_value_list(const json::Value& value, const json::Value* config) {
  return detail::coerce_list(value, "domain value list", "Domain value list errors",
                             [config](const json::Value& item, std::size_t i) {
                               CoercionResult r = coerce_domain_value(item, config);
                               // An item's error is reworded with its index so the fault can be
                               // traced to its place in the list; successful items pass through
                               // unchanged.
                               if (r.error) r.error = detail::at_position(i, *r.error);
                               return r;
                             });
}

}  // namespace brintel::type_coercion::domain
