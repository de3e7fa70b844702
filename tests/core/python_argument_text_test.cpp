// Wording of the binding's argument-count errors in each of their forms (one
// name, two, more; optional parameters), checked without Python.
#include <gtest/gtest.h>

#include "../../python/toolkit/argument_text.hpp"

namespace brintel::python {
namespace {

// Checks the error texts as whole strings. A range such as "from 1 to 3" appears when the required
// and total counts differ, "was" goes with exactly one given argument, and "arguments" stays
// plural here even after 1.
TEST(ArgumentText, TooManyPositional) {
  struct Case {
    std::size_t params, required, given;
    const char* text;
  } cases[] = {
      {1, 1, 2, "f() takes 1 positional arguments but 2 were given"},
      {0, 0, 1, "f() takes 0 positional arguments but 1 was given"},
      {3, 1, 4, "f() takes from 1 to 3 positional arguments but 4 were given"},
      {8, 3, 9, "f() takes from 3 to 8 positional arguments but 9 were given"},
  };
  for (const Case& c : cases) EXPECT_EQ(too_many_positional_text("f", c.params, c.required, c.given), c.text);
}

// Here the noun does follow the count, singular for one. Two names are joined by "and" without a
// comma; from three on, a comma also stands before "and".
TEST(ArgumentText, MissingRequired) {
  EXPECT_EQ(missing_required_text("f", {"a"}), "f() missing 1 required positional argument: 'a'");
  EXPECT_EQ(missing_required_text("f", {"a", "b"}), "f() missing 2 required positional arguments: 'a' and 'b'");
  EXPECT_EQ(missing_required_text("Cls.m", {"a", "b", "c"}),
            "Cls.m() missing 3 required positional arguments: 'a', 'b', and 'c'");
  EXPECT_EQ(missing_required_text("f", {"a", "b", "c", "d"}),
            "f() missing 4 required positional arguments: 'a', 'b', 'c', and 'd'");
}

TEST(ArgumentText, MultipleValues) {
  EXPECT_EQ(multiple_values_text("f", "graph_id"), "f() got multiple values for argument 'graph_id'");
}

}  // namespace
}  // namespace brintel::python
