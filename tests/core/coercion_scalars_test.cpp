/*
 * Runs the coercers for dates, EDTF, numbers and plain strings over tables of JSON inputs. Each
 * row is parsed, coerced and handed with its result to expect_result. For all four, null and the
 * empty string become null, and a JSON kind the coercer does not take is an error that names the
 * kind. They part ways on text they cannot read: dates and EDTF keep it as it came, while numbers
 * refuse it.
 */
#include <gtest/gtest.h>

#include "coercion_cases.hpp"
#include "type_coercion/scalars.hpp"

using coercion_test::Case;
using coercion_test::expect_result;
using coercion_test::parse;
namespace scalars = brintel::type_coercion::scalars;

// A string loses its outer spaces only when what remains is a valid date or date-time. Most rows
// therefore carry spaces, and the output shows which way was taken: " 2024-02-29 " comes back
// trimmed because 2024 is a leap year, " 2023-02-29 " comes back with its spaces. Trimming also
// covers the Unicode spaces U+00A0 and U+2003.
TEST(CoerceDate, Table) {
  // A row starts with the JSON input and the expected JSON, and ends with the expected error text;
  // a row that expects an error has no expected JSON. An object is read through its "en" member
  // alone, which is trimmed like a plain string, so the German text beside it has no effect. A
  // time needs its seconds, and an offset needs its colon: +05:30 is read, +0530 is not.
  const Case cases[] = {
      {"null", "null", nullptr, nullptr},
      {R"("")", "null", nullptr, nullptr},
      {R"(" 2024-01-15 ")", R"("2024-01-15")", nullptr, nullptr},
      {R"("\u00a02024-01-15\u2003")", R"("2024-01-15")", nullptr, nullptr},
      {R"("2024-01-15T10:30:00Z")", R"("2024-01-15T10:30:00Z")", nullptr, nullptr},
      {R"(" 2024-01-15t10:30:00.5z ")", R"("2024-01-15t10:30:00.5z")", nullptr, nullptr},
      {R"(" 2024-01-15T10:30:00+05:30 ")", R"("2024-01-15T10:30:00+05:30")", nullptr, nullptr},
      {R"(" 2024-01-15T10:30:00.123 ")", R"("2024-01-15T10:30:00.123")", nullptr, nullptr},
      {R"(" 2016-12-31T23:59:60Z ")", R"("2016-12-31T23:59:60Z")", nullptr, nullptr},
      {R"(" 2024-02-29 ")", R"("2024-02-29")", nullptr, nullptr},
      {R"(" 2000-02-29 ")", R"("2000-02-29")", nullptr, nullptr},
      // Not dates: kept exactly as given, never refused.
      {R"(" 2023-02-29 ")", R"(" 2023-02-29 ")", nullptr, nullptr},
      {R"(" 1900-02-29 ")", R"(" 1900-02-29 ")", nullptr, nullptr},
      {R"(" 2024-04-31 ")", R"(" 2024-04-31 ")", nullptr, nullptr},
      {R"(" 2024-1-15 ")", R"(" 2024-1-15 ")", nullptr, nullptr},
      {R"(" 12024-01-15 ")", R"(" 12024-01-15 ")", nullptr, nullptr},
      {R"(" 2024-01-15 10:30:00 ")", R"(" 2024-01-15 10:30:00 ")", nullptr, nullptr},
      {R"(" 2024-01-15T10:30 ")", R"(" 2024-01-15T10:30 ")", nullptr, nullptr},
      {R"(" 2024-01-15T24:00:00 ")", R"(" 2024-01-15T24:00:00 ")", nullptr, nullptr},
      {R"(" 2024-01-15T10:30:00. ")", R"(" 2024-01-15T10:30:00. ")", nullptr, nullptr},
      {R"(" 2024-01-15T10:30:00+0530 ")", R"(" 2024-01-15T10:30:00+0530 ")", nullptr, nullptr},
      {R"(" 2024-01-15T10:30:00Z1 ")", R"(" 2024-01-15T10:30:00Z1 ")", nullptr, nullptr},
      {R"("15 January")", R"("15 January")", nullptr, nullptr},
      {R"("   ")", R"("   ")", nullptr, nullptr},
      {R"({"en": " 2024-01-15 ", "de": "15.01.2024"})", R"("2024-01-15")", nullptr, nullptr},
      {R"({"en": ""})", "null", nullptr, nullptr},
      {R"({"de": "2024-01-15"})", nullptr, nullptr, "Date object must have 'en' key with string value"},
      {R"({"en": 5})", nullptr, nullptr, "Date object must have 'en' key with string value"},
      {"true", nullptr, nullptr, R"(Expected date string, got "boolean")"},
      {"20240115", nullptr, nullptr, R"(Expected date string, got "number")"},
      {"[]", nullptr, nullptr, R"(Expected date string, got "array")"},
  };
  for (const Case& c : cases) expect_result(scalars::coerce_date(parse(c.input)), c);
}

// Gives the trimmed text when it is a date and no value otherwise. Having no value is not an error
// for coerce_date, whose table returns the blank string "   " untouched.
TEST(CoerceDate, NormalizeDateString) {
  EXPECT_EQ(scalars::normalize_date_string(" 2024-01-15\t"), "2024-01-15");
  EXPECT_FALSE(scalars::normalize_date_string("   "));
  EXPECT_FALSE(scalars::normalize_date_string("2024-13-01"));
}

// The text is neither checked nor trimmed: " not edtf " comes back whole. Only the JSON kind
// counts, so the number 1984 is refused although the string "1984?" passes, and an object is
// refused here while a date may come as one.
TEST(CoerceEdtf, Table) {
  const Case cases[] = {
      {"null", "null", nullptr, nullptr},
      {R"("")", "null", nullptr, nullptr},
      {R"("1984?")", R"("1984?")", nullptr, nullptr},
      {R"(" not edtf ")", R"(" not edtf ")", nullptr, nullptr},
      {"1984", nullptr, nullptr, R"(Expected EDTF string, got "number")"},
      {"false", nullptr, nullptr, R"(Expected EDTF string, got "boolean")"},
      {"[]", nullptr, nullptr, R"(Expected EDTF string, got "array")"},
      {"{}", nullptr, nullptr, R"(Expected EDTF string, got "object")"},
  };
  for (const Case& c : cases) expect_result(scalars::coerce_edtf(parse(c.input)), c);
}

// Text without a point or exponent becomes an integer as long as it fits in 64 signed bits:
// 9223372036854775807 stays exact, and one more turns into the floating 9.223372036854776e18. The
// split shows in zeros too, as "-0" gives 0 but "-0.0" keeps its sign. Too small a value, such as
// 1e-400, sinks to zero, while one too large, such as 1e400, is an error.
TEST(CoerceNumber, Table) {
  // Nothing is trimmed, so " 42" fails where a date would pass. Spellings of NaN and infinity, in
  // either case and with a sign, get the message about NaN or Infinity; near misses such as
  // "infinit" get the parse message. The nan(1) row needs the longer raw string delimiter because
  // its text itself contains a parenthesis followed by a quote, which would end a plain one.
  const Case cases[] = {
      {"null", "null", nullptr, nullptr},
      {R"("")", "null", nullptr, nullptr},
      {"7", "7", nullptr, nullptr},
      {"-7", "-7", nullptr, nullptr},
      {"1.5", "1.5", nullptr, nullptr},
      {R"("42")", "42", nullptr, nullptr},
      {R"("+42")", "42", nullptr, nullptr},
      {R"("-42")", "-42", nullptr, nullptr},
      {R"("-0")", "0", nullptr, nullptr},
      {R"("4.50")", "4.5", nullptr, nullptr},
      {R"("-0.0")", "-0.0", nullptr, nullptr},
      {R"(".5")", "0.5", nullptr, nullptr},
      {R"("5.")", "5.0", nullptr, nullptr},
      {R"("+1E3")", "1000.0", nullptr, nullptr},
      {R"("1e-400")", "0.0", nullptr, nullptr},
      {R"("-1e-400")", "-0.0", nullptr, nullptr},
      {R"("9223372036854775807")", "9223372036854775807", nullptr, nullptr},
      {R"("-9223372036854775808")", "-9223372036854775808", nullptr, nullptr},
      {R"("9223372036854775808")", "9.223372036854776e18", nullptr, nullptr},
      {R"("1e400")", nullptr, nullptr, "Invalid number: 1e400 (NaN or Infinity)"},
      {R"("-1e99999999999999999999")", nullptr, nullptr, "Invalid number: -1e99999999999999999999 (NaN or Infinity)"},
      {R"("nan")", nullptr, nullptr, "Invalid number: nan (NaN or Infinity)"},
      {R"("-NaN")", nullptr, nullptr, "Invalid number: -NaN (NaN or Infinity)"},
      {R"("+inf")", nullptr, nullptr, "Invalid number: +inf (NaN or Infinity)"},
      {R"("Infinity")", nullptr, nullptr, "Invalid number: Infinity (NaN or Infinity)"},
      {R"(" 42")", nullptr, nullptr, "Cannot parse ' 42' as number"},
      {R"("42 ")", nullptr, nullptr, "Cannot parse '42 ' as number"},
      {R"("+-1")", nullptr, nullptr, "Cannot parse '+-1' as number"},
      {R"("--1")", nullptr, nullptr, "Cannot parse '--1' as number"},
      {R"("0x10")", nullptr, nullptr, "Cannot parse '0x10' as number"},
      {R"x("nan(1)")x", nullptr, nullptr, "Cannot parse 'nan(1)' as number"},
      {R"("infinit")", nullptr, nullptr, "Cannot parse 'infinit' as number"},
      {R"("1e")", nullptr, nullptr, "Cannot parse '1e' as number"},
      {R"(".")", nullptr, nullptr, "Cannot parse '.' as number"},
      {R"("-")", nullptr, nullptr, "Cannot parse '-' as number"},
      {R"("1,5")", nullptr, nullptr, "Cannot parse '1,5' as number"},
      {R"("abc")", nullptr, nullptr, "Cannot parse 'abc' as number"},
      {"true", nullptr, nullptr, R"(Expected number or numeric string, got "boolean")"},
      {"[1]", nullptr, nullptr, R"(Expected number or numeric string, got "array")"},
      {"{}", nullptr, nullptr, R"(Expected number or numeric string, got "object")"},
  };
  for (const Case& c : cases) expect_result(scalars::coerce_number(parse(c.input)), c);
}

// Numbers and booleans turn into their JSON text, so 100.0 keeps its ".0" and 1e21 its exponent.
// Strings keep their outer spaces. Arrays and objects are refused rather than written out as text.
TEST(CoerceNonLocalizedString, Table) {
  const Case cases[] = {
      {"null", "null", nullptr, nullptr},
      {R"("")", "null", nullptr, nullptr},
      {R"(" abc ")", R"(" abc ")", nullptr, nullptr},
      {"7", R"("7")", nullptr, nullptr},
      {"-3", R"("-3")", nullptr, nullptr},
      {"1.5", R"("1.5")", nullptr, nullptr},
      {"100.0", R"("100.0")", nullptr, nullptr},
      {"1e21", R"("1e21")", nullptr, nullptr},
      {"false", R"("false")", nullptr, nullptr},
      {"true", R"("true")", nullptr, nullptr},
      {"[]", nullptr, nullptr, R"(Expected string, got "array")"},
      {"{}", nullptr, nullptr, R"(Expected string, got "object")"},
  };
  for (const Case& c : cases) expect_result(scalars::coerce_non_localized_string(parse(c.input)), c);
}
