// Table-driven checking of coercion results.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "type_coercion/result.hpp"

namespace coercion_test {

// One row: input as JSON text; expected tile data and display value as JSON
// text (display nullptr: same as tile); expected error text (nullptr: none).
struct Case {
  const char* input;
  const char* tile;
  const char* display;
  const char* error;
};

inline brintel::json::Value parse(const char* text) {
  auto v = brintel::json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : brintel::json::Value();
}

inline void expect_result(const brintel::type_coercion::CoercionResult& r, const Case& c) {
  SCOPED_TRACE(c.input);
  if (c.error) {
    ASSERT_TRUE(r.error.has_value()) << "tile: " << brintel::json::to_string(r.tile_data);
    EXPECT_EQ(*r.error, c.error);
    EXPECT_TRUE(r.tile_data.is_null());
    EXPECT_TRUE(r.display().is_null());
    EXPECT_TRUE(r.is_error());
  } else {
    ASSERT_FALSE(r.error.has_value()) << *r.error;
    EXPECT_EQ(brintel::json::to_string(r.tile_data), c.tile);
    EXPECT_EQ(brintel::json::to_string(r.display()), c.display ? c.display : c.tile);
  }
  EXPECT_FALSE(r.passthrough);
}

}  // namespace coercion_test
