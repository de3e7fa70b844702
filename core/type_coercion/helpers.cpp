/*
 * Classifies JSON values and turns their kind or number into text, for the coercers' blank checks,
 * error messages and number-to-string conversion.
 */
#include "type_coercion/helpers.hpp"

#include "json/writer.hpp"

namespace brintel::type_coercion::helpers {

std::string_view value_type_name(const json::Value& v) { return json::kind_name(v); }

bool is_blank(const json::Value& v) {
  const std::string* s = v.as_string();
  return v.is_null() || (s && s->empty());
}

std::string quoted_type_name(const json::Value& v) {
  std::string out = "\"";
  out += value_type_name(v);
  out += '"';
  return out;
}

std::string number_text(const json::Value& v) {
  std::string out;
  // The first read that yields a value picks the writer, so the order of the three matters.
  if (auto u = v.as_u64())
    json::write_u64(out, *u);
  else if (auto i = v.as_i64())
    json::write_i64(out, *i);
  else if (auto d = v.as_f64())
    json::write_f64(out, *d);
  return out;
}

}  // namespace brintel::type_coercion::helpers
