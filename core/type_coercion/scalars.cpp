#include "type_coercion/scalars.hpp"

#include <date/date.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

#include "json/reader.hpp"
#include "text/unicode.hpp"
#include "type_coercion/helpers.hpp"

namespace brintel::type_coercion::scalars {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `n` decimal digits at s[i] into `out` and advances i.
bool digits(std::string_view s, std::size_t& i, std::size_t n, int& out) {
  if (s.size() - i < n) return false;
  int v = 0;
  for (std::size_t k = 0; k < n; ++k) {
    char c = s[i + k];
    if (!is_digit(c)) return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  i += n;
  return true;
}

bool literal(std::string_view s, std::size_t& i, char c) {
  if (i >= s.size() || s[i] != c) return false;
  ++i;
  return true;
}

// Accepted forms, each matching the whole text:
//   YYYY-MM-DD
//   YYYY-MM-DDThh:mm:ss[.f+]                      (no offset)
//   YYYY-MM-DDThh:mm:ss[.f+](Z|+hh:mm|-hh:mm)     (RFC 3339)
// Year is exactly four digits (0000-9999), month and day two digits forming a
// valid calendar date (leap years included). The separator is 'T' or 't' and
// the zone letter 'Z' or 'z'. Hours 00-23, minutes 00-59, seconds 00-60 (a
// leap second), a fraction of one or more digits. Offsets are 00-23:00-59.
bool is_date_or_date_time(std::string_view s) {
  std::size_t i = 0;
  int y = 0, mo = 0, d = 0;
  if (!digits(s, i, 4, y) || !literal(s, i, '-') || !digits(s, i, 2, mo) || !literal(s, i, '-') || !digits(s, i, 2, d))
    return false;
  date::year_month_day ymd{date::year{y}, date::month{static_cast<unsigned>(mo)}, date::day{static_cast<unsigned>(d)}};
  if (!ymd.ok()) return false;
  if (i == s.size()) return true;
  if (s[i] != 'T' && s[i] != 't') return false;
  ++i;
  int h, mi, se;
  if (!digits(s, i, 2, h) || !literal(s, i, ':') || !digits(s, i, 2, mi) || !literal(s, i, ':') || !digits(s, i, 2, se))
    return false;
  if (h > 23 || mi > 59 || se > 60) return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    const std::size_t start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    if (i == start) return false;
  }
  if (i == s.size()) return true;
  if (s[i] == 'Z' || s[i] == 'z') return i + 1 == s.size();
  if (s[i] != '+' && s[i] != '-') return false;
  ++i;
  int oh, om;
  if (!digits(s, i, 2, oh) || !literal(s, i, ':') || !digits(s, i, 2, om)) return false;
  return oh <= 23 && om <= 59 && i == s.size();
}

// `text` is a string: its trimmed form when that is a date, else the text as given.
CoercionResult coerce_date_text(const json::Value& text) {
  const std::string& s = *text.as_string();
  if (s.empty()) return CoercionResult::success_same(nullptr);
  if (auto norm = normalize_date_string(s); norm && norm->size() != s.size())
    return CoercionResult::success_same(std::move(*norm));
  return CoercionResult::success_given(text);
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// A 64-bit signed integer: optional '+' or '-', then one or more decimal digits.
bool parse_i64(std::string_view s, std::int64_t& out) {
  std::string_view body = s;
  if (!body.empty() && body[0] == '+') body.remove_prefix(1);
  if (body.empty() || !(is_digit(body[0]) || (body[0] == '-' && s[0] != '+'))) return false;
  auto r = std::from_chars(body.data(), body.data() + body.size(), out, 10);
  return r.ec == std::errc() && r.ptr == body.data() + body.size();
}

enum class FloatRead { Ok, Invalid, NotFinite };

// Decimal floating point: optional sign, digits with an optional fraction (at
// least one digit in all), optional exponent; or, after the optional sign, the
// words "inf", "infinity" or "nan" in any case, which read as not finite.
// Hexadecimal forms and "nan(...)" are not numbers. Underflow reads as zero.
FloatRead parse_f64(std::string_view s, double& out) {
  bool neg = false;
  std::string_view body = s;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    neg = body[0] == '-';
    body.remove_prefix(1);
  }
  if (equals_ignoring_ascii_case(body, "inf") || equals_ignoring_ascii_case(body, "infinity") ||
      equals_ignoring_ascii_case(body, "nan"))
    return FloatRead::NotFinite;
  if (body.empty() || !(is_digit(body[0]) || body[0] == '.')) return FloatRead::Invalid;
  for (char c : body)
    if (!(is_digit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) return FloatRead::Invalid;
  double d = 0;
  switch (json::decimal_to_f64(body, d)) {
    case json::DecimalResult::Invalid:
      return FloatRead::Invalid;
    case json::DecimalResult::Overflow:
      return FloatRead::NotFinite;
    case json::DecimalResult::Ok:
      break;
  }
  out = neg ? -d : d;
  return FloatRead::Ok;
}

}  // namespace

std::optional<std::string> normalize_date_string(std::string_view s) {
  std::string_view t = text::trim(s);
  if (t.empty() || !is_date_or_date_time(t)) return std::nullopt;
  return std::string(t);
}

CoercionResult coerce_date(const json::Value& value) {
  switch (value.kind()) {
    case json::Value::Kind::Null:
      return CoercionResult::success_same(nullptr);
    case json::Value::Kind::String:
      return coerce_date_text(value);
    case json::Value::Kind::Object: {
      const json::Value* en = value.get("en");
      if (!en || !en->is_string()) return CoercionResult::error_("Date object must have 'en' key with string value");
      return coerce_date_text(*en);
    }
    default:
      return CoercionResult::error_("Expected date string, got " + helpers::quoted_type_name(value));
  }
}

CoercionResult coerce_edtf(const json::Value& value) {
  if (helpers::is_blank(value)) return CoercionResult::success_same(nullptr);
  if (value.is_string()) return CoercionResult::success_given(value);
  return CoercionResult::error_("Expected EDTF string, got " + helpers::quoted_type_name(value));
}

CoercionResult coerce_number(const json::Value& value) {
  if (helpers::is_blank(value)) return CoercionResult::success_same(nullptr);
  if (value.is_number()) return CoercionResult::success_same(value);
  const std::string* s = value.as_string();
  if (!s) return CoercionResult::error_("Expected number or numeric string, got " + helpers::quoted_type_name(value));
  std::int64_t i = 0;
  if (parse_i64(*s, i)) return CoercionResult::success_same(json::Value(i));
  double d = 0;
  switch (parse_f64(*s, d)) {
    case FloatRead::Ok:
      return CoercionResult::success_same(json::Value(d));
    case FloatRead::NotFinite:
      return CoercionResult::error_("Invalid number: " + *s + " (NaN or Infinity)");
    case FloatRead::Invalid:
      break;
  }
  return CoercionResult::error_("Cannot parse '" + *s + "' as number");
}

CoercionResult coerce_non_localized_string(const json::Value& value) {
  if (helpers::is_blank(value)) return CoercionResult::success_same(nullptr);
  switch (value.kind()) {
    case json::Value::Kind::String:
      return CoercionResult::success_given(value);
    case json::Value::Kind::Bool:
      return CoercionResult::success_same(*value.as_bool() ? "true" : "false");
    case json::Value::Kind::U64:
    case json::Value::Kind::I64:
    case json::Value::Kind::F64:
      return CoercionResult::success_same(helpers::number_text(value));
    default:
      return CoercionResult::error_("Expected string, got " + helpers::quoted_type_name(value));
  }
}

}  // namespace brintel::type_coercion::scalars
