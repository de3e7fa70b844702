#include <gtest/gtest.h>

#include "json/reader.hpp"
#include "json/writer.hpp"

TEST(JsonSmoke, RoundTrip) {
  auto v = brintel::json::parse(R"({"b":[1,-2,1.5,null,true],"a":"x"})");
  ASSERT_TRUE(v);
  EXPECT_EQ(brintel::json::to_string(*v), R"({"a":"x","b":[1,-2,1.5,null,true]})");
}
