/*
 * Coerces URL, localized string and GeoJSON inputs into the form a tile stores. Plain text, and
 * for localized strings also numbers, is wrapped in a new object, while an object that passes the
 * shape checks goes back whole through success_given, extra members included. Other kinds are
 * refused with an error result.
 */
#include "type_coercion/strings.hpp"

#include <string>

#include "json/writer.hpp"
#include "type_coercion/config.hpp"
#include "type_coercion/helpers.hpp"

namespace brintel::type_coercion::strings {

using helpers::quoted_type_name;

// Which inputs coerce_url, coerce_string and coerce_geojson hand back unchanged is
// restated, for a value read onto a tape, by type_coercion::unchanged_on_tape
// (type_coercion.cpp): a change to what they accept unchanged must change that
// too. The value_tape fuzz target and the table
// CoerceValue.UnchangedOnTapeOnlyWhereCoercionGivesTheInputBack check that
// the two agree.
CoercionResult coerce_url(const json::Value& value) {
  // Empty text ends here as null, so plain text never produces an object with an empty "url".
  if (helpers::is_blank(value)) return CoercionResult::success_same(nullptr);
  switch (value.kind()) {
    case json::Value::Kind::String: {
      const std::string& s = *value.as_string();
      // The text fills both members and its form is not checked: "abc" becomes {"url": "abc",
      // "url_label": "abc"}.
      json::Object o;
      o.insert_or_assign("url", s);
      o.insert_or_assign("url_label", s);
      return CoercionResult::success_same(std::move(o));
    }
    case json::Value::Kind::Object: {
      const json::Value* url = value.get("url");
      if (!url) return CoercionResult::error_("URL object must have 'url' field");
      if (!url->is_string())
        return CoercionResult::error_("URL 'url' field must be a string, got " + quoted_type_name(*url));
      // The label is optional. A missing or null one passes and stays that way; it is not filled
      // in from "url".
      const json::Value* label = value.get("url_label");
      if (label && !label->is_string() && !label->is_null())
        return CoercionResult::error_("URL 'url_label' field must be a string, got " + quoted_type_name(*label));
      return CoercionResult::success_given(value);
    }
    default:
      return CoercionResult::error_("Expected URL string or object, got " + quoted_type_name(value));
  }
}

CoercionResult coerce_string(const json::Value& value, std::optional<std::string_view> language) {
  // The current language is read only when the caller names none.
  const std::string lang = language ? std::string(*language) : config::get_current_language();
  switch (value.kind()) {
    case json::Value::Kind::Null:
      return CoercionResult::success_same(nullptr);
    // Unlike in coerce_url, empty text is a value here: with language "en", "" becomes {"en": ""},
    // not null.
    case json::Value::Kind::String: {
      json::Object o;
      o.insert_or_assign(lang, value);
      return CoercionResult::success_same(std::move(o));
    }
    case json::Value::Kind::U64:
    case json::Value::Kind::I64:
    case json::Value::Kind::F64: {
      json::Object o;
      // The number is stored as text: 5 with language "en" becomes {"en": "5"}.
      o.insert_or_assign(lang, helpers::number_text(value));
      return CoercionResult::success_same(std::move(o));
    }
    case json::Value::Kind::Object: {
      // The first unacceptable member refuses the whole object, and its key goes into the message.
      // Keys are not checked as language codes, and an object without members passes.
      for (const json::Member& m : *value.as_object()) {
        const json::Value& v = m.value;
        if (v.is_string() || v.is_null()) continue;
        if (v.is_object()) {
          if (v.get("value")) continue;
          return CoercionResult::error_("String dict value for '" + m.key +
                                        "' must be a string or {value: string}, got " + json::debug(v));
        }
        return CoercionResult::error_("String dict value for '" + m.key + "' must be a string, got " +
                                      quoted_type_name(v));
      }
      return CoercionResult::success_given(value);
    }
    default:
      return CoercionResult::error_("Expected string or language dict, got " + quoted_type_name(value));
  }
}

CoercionResult coerce_geojson(const json::Value& value) {
  // Only null counts as empty here; empty text falls through to the object check and is refused.
  if (value.is_null()) return CoercionResult::success_same(nullptr);
  if (!value.is_object()) return CoercionResult::error_("GeoJSON must be an object, got " + quoted_type_name(value));
  const json::Value* type = value.get("type");
  if (!type) return CoercionResult::error_("GeoJSON must have 'type' field");
  if (!type->is_string())
    return CoercionResult::error_("GeoJSON 'type' must be a string, got " + quoted_type_name(*type));
  // Which type is named, and what the other members hold, is left unchecked.
  return CoercionResult::success_given(value);
}

}  // namespace brintel::type_coercion::strings
