// Parameter lists of the binding's definitions: what the argument parser
// reads of them, and the signature texts and docs built from them at compile
// time (the interpreter reads the parameters from that text).
#include <gtest/gtest.h>

#include <string_view>

#include "../../python/toolkit/params.hpp"

namespace brintel::python {
namespace {

constexpr Params kTwo{"a", "b"};
constexpr Params kMixed{"tree_json", optional("cache"), optional("strict", "False")};
constexpr Params kOnlyOptional{optional("loader")};

// Texts kept for the life of the program, as the definitions keep them.
template <const auto& Ps, bool Self>
constexpr auto kText = params_text<Ps, Self>();

TEST(Params, ParserView) {
  static_assert(kTwo.required == 2 && kMixed.required == 1 && kOnlyOptional.required == 0 && kNoParams.required == 0);
  EXPECT_EQ(std::string_view(kMixed.names[0]), "tree_json");
  EXPECT_EQ(std::string_view(kMixed.names[2]), "strict");
}

TEST(Params, SignatureText) {
  struct Case {
    std::string_view got, want;
  } cases[] = {
      {kText<kTwo, false>.text, "a, b"},
      {kText<kTwo, true>.text, "$self, a, b"},
      {kText<kMixed, false>.text, "tree_json, cache=None, strict=False"},
      {kText<kOnlyOptional, true>.text, "$self, loader=None"},
      {kText<kNoParams, false>.text, ""},
      {kText<kNoParams, true>.text, "$self"},
      {signature_doc<"f", kMixed, false, "Does f.">.text, "f(tree_json, cache=None, strict=False)\n--\n\nDoes f."},
      {signature_doc<"m", kNoParams, true, "">.text, "m($self)\n--\n\n"},
      {joined<"Class", ".", "method">.text, "Class.method"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace brintel::python
