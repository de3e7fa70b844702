/*
 * Pins down the result that coercion hands back and two small helpers. The first test builds
 * results through the named constructors and reads them back through display(), the flags and the
 * fields. The others fix the kind names for JSON values, the same words the error texts of the
 * coercion tables quote, and the spellings is_uuid accepts, held against parse_uuid.
 */
#include <gtest/gtest.h>

#include "text/uuid.hpp"
#include "type_coercion/helpers.hpp"
#include "type_coercion/result.hpp"

using brintel::json::Value;
using brintel::type_coercion::CoercionResult;
namespace helpers = brintel::type_coercion::helpers;
namespace text = brintel::text;

TEST(CoercionResult, Constructors) {
  auto s = CoercionResult::success(Value(1), Value("one"));
  EXPECT_EQ(s.tile_data, Value(1));
  EXPECT_EQ(s.display(), Value("one"));
  EXPECT_FALSE(s.is_error());
  EXPECT_FALSE(s.is_null());
  EXPECT_FALSE(s.passthrough);

  auto same = CoercionResult::success_same(Value("x"));
  EXPECT_EQ(same.tile_data, Value("x"));
  EXPECT_EQ(same.display(), Value("x"));
  EXPECT_FALSE(same.passthrough);

  EXPECT_TRUE(CoercionResult::success_same(nullptr).is_null());

  // Passthrough is a flag of its own beside the value, so a result can be both null and passed
  // through.
  auto pass = CoercionResult::success_passthrough(nullptr);
  EXPECT_TRUE(pass.passthrough);
  EXPECT_TRUE(pass.is_null());

  // A failed result holds null as tile_data and as display(), yet is_null() stays false. That
  // keeps a failure apart from a null that was coerced well, so is_null() cannot rest on tile_data
  // alone.
  auto err = CoercionResult::error_("bad");
  EXPECT_TRUE(err.is_error());
  EXPECT_FALSE(err.is_null());
  EXPECT_EQ(*err.error, "bad");
  EXPECT_TRUE(err.tile_data.is_null());
  EXPECT_TRUE(err.display().is_null());
  EXPECT_FALSE(err.passthrough);
}

TEST(CoercionHelpers, KindNames) {
  EXPECT_EQ(helpers::value_type_name(Value()), "null");
  EXPECT_EQ(helpers::value_type_name(Value(true)), "boolean");
  // Integers of either sign and fractions share one name.
  EXPECT_EQ(helpers::value_type_name(Value(1)), "number");
  EXPECT_EQ(helpers::value_type_name(Value(-1)), "number");
  EXPECT_EQ(helpers::value_type_name(Value(1.5)), "number");
  EXPECT_EQ(helpers::value_type_name(Value("")), "string");
  EXPECT_EQ(helpers::value_type_name(Value(brintel::json::Array{})), "array");
  EXPECT_EQ(helpers::value_type_name(Value(brintel::json::Object{})), "object");
}

TEST(CoercionHelpers, UuidForms) {
  EXPECT_TRUE(text::is_uuid("6c7a8a5e-2f1b-4c5d-9e0f-1a2b3c4d5e6f"));
  EXPECT_TRUE(text::is_uuid("6C7A8A5E-2F1B-4C5D-9E0F-1A2B3C4D5E6F"));
  EXPECT_TRUE(text::is_uuid("6c7a8a5e2f1b4c5d9e0f1a2b3c4d5e6f"));
  EXPECT_TRUE(text::is_uuid("{6c7a8a5e-2f1b-4c5d-9e0f-1a2b3c4d5e6f}"));
  EXPECT_TRUE(text::is_uuid("urn:uuid:6c7a8a5e-2f1b-4c5d-9e0f-1a2b3c4d5e6f"));
  // One digit short, then a letter beyond f, then a leading space: nothing is trimmed or skipped.
  EXPECT_FALSE(text::is_uuid("6c7a8a5e-2f1b-4c5d-9e0f-1a2b3c4d5e6"));
  EXPECT_FALSE(text::is_uuid("6c7a8a5e-2f1b-4c5d-9e0f-1a2b3c4d5e6g"));
  EXPECT_FALSE(text::is_uuid(" 6c7a8a5e-2f1b-4c5d-9e0f-1a2b3c4d5e6f"));
  EXPECT_FALSE(text::is_uuid(""));
  // The written form checked by its fixed places: any one byte changed
  // anywhere gives what the parse gives.
  for (std::size_t at = 0; at < 36; ++at)
    for (const char c : {'-', '0', '9', 'a', 'f', 'A', 'F', 'g', 'G', '/', ':', '@', '`', ' ', '\0', '\xff'}) {
      // A fresh copy each time, so at most one byte differs from a valid id. At place 8 a '-'
      // leaves it valid and an 'a' does not. The bytes tried include the ASCII neighbours of the
      // hex ranges, such as '/' and ':' around the digits and '@' before 'A'.
      std::string id = "6c7a8a5e-2f1b-4c5d-9e0f-1a2b3c4d5e6f";
      id[at] = c;
      EXPECT_EQ(text::is_uuid(id), text::parse_uuid(id).has_value()) << id;
    }
}
