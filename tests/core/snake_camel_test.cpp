/*
 * Checks the two name conversions against tables of input and expected output, including non-ASCII
 * letters and malformed UTF-8.
 */
#include "text/snake_camel.hpp"

#include <gtest/gtest.h>

using brintel::text::camel_to_snake;
using brintel::text::snake_to_camel;

// An underscore goes before a capital that follows a small letter or digit, and before the last
// capital of a run when a small letter comes next: HTTPServer splits before the S, ABC not at all.
// Literals are broken after some hex escapes because a following a or b would be read as another
// hex digit.
TEST(StringUtils, CamelToSnake) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"nodeGroupId", "node_group_id"},
      {"HTTPServer", "http_server"},
      {"getHTTP", "get_http"},
      {"Name", "name"},
      {"already_snake_case", "already_snake_case"},
      {"ABC", "abc"},
      {"aBC", "a_bc"},
      {"ABc", "a_bc"},
      {"a1B", "a1_b"},
      {"version2Name", "version2_name"},
      {"\xc3\x89"
       "a",
       "\xc3\xa9"
       "a"},  // Éa -> éa
      {"caf\xc3\xa9"
       "Cr\xc3\xa8me",
       "caf\xc3\xa9_cr\xc3\xa8me"},                    // caféCrème
      {"x\xc3\x89t\xc3\x89", "x_\xc3\xa9t_\xc3\xa9"},  // xÉtÉ
      {"\xce\xa3\xce\xa3", "\xcf\x83\xcf\x83"},        // ΣΣ -> σσ
      {"a\xc4\xb0", "a_i"},                            // İ takes the first character of its mapping
      {"a\xc7\x85"
       "b",
       "a\xc7\x85"
       "b"},  // titlecase ǅ is not uppercase
      {"a\xff"
       "B",
       "a\xff_b"},  // ill-formed bytes are copied unchanged
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(camel_to_snake(in), out) << in;
}

// Underscores are dropped, even doubled or trailing ones, and an ASCII letter after them is
// capitalised. Converting back can therefore lose detail: a__b and a_b both give aB.
TEST(StringUtils, SnakeToCamel) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"node_group_id", "nodeGroupId"},
      {"a__b", "aB"},
      {"_x", "X"},
      {"x_", "x"},
      {"x_1y", "x1y"},
      {"x_\xc3\xa9", "x\xc3\xa9"},  // é is not changed
      {"alreadyCamel", "alreadyCamel"},
      {"___", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(snake_to_camel(in), out) << in;
}
