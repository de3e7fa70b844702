#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "json_test_util.hpp"

namespace json = brintel::json;
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> corpus_files(const char* sub) {
  std::vector<fs::path> out;
  fs::path dir = fs::path(BRINTEL_CORPUS_DIR) / "arches" / sub;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file()) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void check_directory(const char* sub) {
  auto files = corpus_files(sub);
  ASSERT_FALSE(files.empty()) << "no corpus files under " << BRINTEL_CORPUS_DIR << "/arches/" << sub;
  for (const auto& f : files) {
    SCOPED_TRACE(f.string());
    std::string text = slurp(f);
    auto v = json::parse(text);
    ASSERT_TRUE(v) << f << ": " << v.error();
    std::string compact = json::to_string(*v);
    auto back = json::parse(compact);
    ASSERT_TRUE(back) << f << ": compact output does not read back: " << back.error();
    EXPECT_TRUE(*back == *v) << f << ": compact round trip changed the value";
    EXPECT_EQ(json::to_string(*back), compact) << f;
    auto pretty = json::parse(json::to_pretty_string(*v));
    ASSERT_TRUE(pretty) << f << ": pretty output does not read back: " << pretty.error();
    EXPECT_TRUE(*pretty == *v) << f << ": pretty round trip changed the value";
  }
}

}  // namespace

TEST(JsonCorpus, GraphFilesRoundTrip) { check_directory("graph"); }
TEST(JsonCorpus, BusinessFilesRoundTrip) { check_directory("business"); }
