// Inputs the fuzzers once found a fault with, kept in fuzz/regressions/<target>/,
// and the fuzz folder's own seeds, run again through their target.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "corpus.hpp"
#include "targets.hpp"

namespace fs = std::filesystem;
using brintel::fuzz::kTargets;

namespace {

// Every file of each target's folder under `root` passes that target.
void replay_folders(const fs::path& root) {
  std::error_code ec;
  for (const auto& dir : fs::directory_iterator(root, ec)) {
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

}  // namespace

TEST(FuzzRegressions, SavedInputsPassTheirTarget) { replay_folders(BRINTEL_FUZZ_REGRESSIONS); }

// The seeds the fuzz folder adds to the corpus (fuzz/seeds/<target>/).
TEST(FuzzRegressions, SeedsPassTheirTarget) { replay_folders(BRINTEL_FUZZ_SEEDS); }
