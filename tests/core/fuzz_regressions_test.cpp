// Inputs the fuzzers once found a fault with, kept in fuzz/regressions/<target>/,
// run again through their target.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "corpus.hpp"
#include "targets.hpp"

namespace fs = std::filesystem;
using brintel::fuzz::kTargets;

TEST(FuzzRegressions, SavedInputsPassTheirTarget) {
  std::error_code ec;
  for (const auto& dir : fs::directory_iterator(BRINTEL_FUZZ_REGRESSIONS, ec)) {
    if (!dir.is_directory()) continue;
    const std::string name = dir.path().filename().string();
    auto target = std::find_if(std::begin(kTargets), std::end(kTargets), [&](const auto& t) { return t.name == name; });
    ASSERT_NE(target, std::end(kTargets)) << "no fuzz target named " << name;
    for (const fs::path& input : brintel::test::files_in(dir.path())) {
      SCOPED_TRACE(input.string());
      EXPECT_EQ(target->run(brintel::test::slurp(input)), "");
    }
  }
  ASSERT_FALSE(ec) << ec.message();
}
