/*
 * Parses real JSON files from two corpus directories and checks that what the writer makes of
 * each, compact or pretty, parses back to an equal value.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "corpus.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "json_test_util.hpp"

namespace json = brintel::json;
namespace fs = std::filesystem;

namespace {

using brintel::test::slurp;

void check_directory(const fs::path& dir) {
  auto files = brintel::test::files_in(dir);
  // An empty listing fails here; otherwise the loop would run zero times and the test would pass
  // having checked nothing.
  ASSERT_FALSE(files.empty()) << "no corpus files under " << dir.string();
  for (const auto& f : files) {
    SCOPED_TRACE(f.string());
    std::string text = slurp(f);
    auto v = json::parse(text);
    // A fatal failure returns from this function, so `*v` is not read without a value, and the
    // directory's remaining files go unchecked.
    ASSERT_TRUE(v) << f << ": " << v.error();
    std::string compact = json::to_string(*v);
    auto back = json::parse(compact);
    ASSERT_TRUE(back) << f << ": compact output does not read back: " << back.error();
    EXPECT_TRUE(*back == *v) << f << ": compact round trip changed the value";
    // Compares text as well as values: writing the reread value must reproduce the same bytes.
    EXPECT_EQ(json::to_string(*back), compact) << f;
    auto pretty = json::parse(json::to_pretty_string(*v));
    ASSERT_TRUE(pretty) << f << ": pretty output does not read back: " << pretty.error();
    EXPECT_TRUE(*pretty == *v) << f << ": pretty round trip changed the value";
  }
}

}  // namespace

TEST(JsonCorpus, GraphFilesRoundTrip) {
  BRINTEL_CORPUS_OR_SKIP(dir, "arches/graph");
  check_directory(dir);
}

TEST(JsonCorpus, BusinessFilesRoundTrip) {
  BRINTEL_CORPUS_OR_SKIP(dir, "arches/business");
  check_directory(dir);
}
