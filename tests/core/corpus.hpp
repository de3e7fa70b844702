// Where the tests find the real Arches data: the folder named by the
// environment variable BRINTEL_CORPUS, else the default the build passes in
// (`../shared/corpus` beside the repository). A test that needs the corpus
// starts with BRINTEL_CORPUS_OR_SKIP: when the folder is missing the test is
// skipped with the missing path in its message, or fails instead when
// BRINTEL_REQUIRE_CORPUS=1 (as in CI, where a missing corpus is a fault).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#ifndef BRINTEL_CORPUS_DEFAULT
#error "the build passes the default corpus folder as BRINTEL_CORPUS_DEFAULT"
#endif

namespace brintel::test {

inline std::filesystem::path corpus_root() {
  const char* env = std::getenv("BRINTEL_CORPUS");
  return std::filesystem::path(env && *env ? env : BRINTEL_CORPUS_DEFAULT);
}

inline bool corpus_required() {
  const char* env = std::getenv("BRINTEL_REQUIRE_CORPUS");
  return env && std::string_view(env) == "1";
}

// The regular files directly inside `dir` whose names end in `suffix`
// (any file when empty), in name order.
inline std::vector<std::filesystem::path> files_in(const std::filesystem::path& dir, std::string_view suffix = {}) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.is_regular_file() && e.path().filename().string().ends_with(suffix)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace brintel::test

// Declares `var` as the corpus subfolder `sub` (e.g. "arches/graph"), or ends
// the test: skipped when the corpus folder is missing, failed when the corpus
// is required.
#define BRINTEL_CORPUS_OR_SKIP(var, sub)                                                \
  const std::filesystem::path var = ::brintel::test::corpus_root() / (sub);             \
  if (!std::filesystem::is_directory(::brintel::test::corpus_root())) {                 \
    if (::brintel::test::corpus_required())                                             \
      FAIL() << "corpus not found at " << ::brintel::test::corpus_root().string()       \
             << " (BRINTEL_REQUIRE_CORPUS=1; set BRINTEL_CORPUS to the corpus folder)"; \
    GTEST_SKIP() << "corpus not found at " << ::brintel::test::corpus_root().string()   \
                 << " (set BRINTEL_CORPUS to the corpus folder)";                       \
  }
