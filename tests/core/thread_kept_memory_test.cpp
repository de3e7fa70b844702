// What a thread keeps after a very large use of each of its kept blocks: the
// heap in use after the large use and a small one, against that after the
// small one alone, is within the caps of the blocks the use reaches
// (util/spare_block.hpp). The heap is read from the allocator, not from the
// resident set, so the figures do not depend on the system.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "graph/translatable.hpp"
#include "graph_mutator/widgets.hpp"
#include "json/compact_value.hpp"
#include "json/reader.hpp"
#include "json/value.hpp"
#include "resources/conversion/tiles_to_tree.hpp"
#include "util/spare_block.hpp"

namespace util = brintel::util;
namespace cap = brintel::util::spare_cap;
namespace json = brintel::json;

namespace {

std::size_t heap_in_use() { return mallinfo2().uordblks; }

std::string array_of(std::size_t n) {
  std::string s = "[";
  for (std::size_t i = 0; i < n; ++i) s += i ? ",0" : "0";
  return s + "]";
}

std::string object_of(std::size_t n) {
  std::string s = "{";
  for (std::size_t i = 0; i < n; ++i) {
    if (i) s += ',';
    s += "\"k" + std::to_string(1000000 + i) + "\":0";
  }
  return s + "}";
}

// A resource of `tiles` tiles, each with `members` data members.
std::string resource_of(std::size_t tiles, std::size_t members) {
  std::string s = R"({"resourceinstance":{"graph_id":"a1b2c3d4-0000-4000-8000-000000000001",)"
                  R"("resourceinstanceid":"a1b2c3d4-0000-4000-8000-000000000002"},"tiles":[)";
  for (std::size_t t = 0; t < tiles; ++t) {
    if (t) s += ',';
    s += R"({"data":{)";
    for (std::size_t m = 0; m < members; ++m) {
      if (m) s += ',';
      s += "\"m" + std::to_string(1000000 + m) + "\":\"value " + std::to_string(t) + "\"";
    }
    s += R"(},"nodegroup_id":"a1b2c3d4-0000-4000-8000-000000000003",)"
         R"("resourceinstance_id":"a1b2c3d4-0000-4000-8000-000000000002","tileid":null})";
  }
  return s + "]}";
}

void parse(const std::string& text) { ASSERT_TRUE(json::parse(text).has_value()); }

void compact(const std::string& text) {
  json::Reader r(text);
  std::string out;
  r.read_compact(out);
}

void translatable(const std::string& text) {
  json::Reader r(text);
  (void)json::Codec<brintel::graph::StaticTranslatableString>::read(r);
}

void read_resource(const std::string& text) { ASSERT_TRUE(brintel::resources::read_text_resource(text)); }

void label(const std::string& config_text) {
  const auto config = json::CompactValue::from_compact_text(config_text);
  (void)brintel::graph_mutator::labelled_config(config, "a label");
}

}  // namespace

// Each use, large then small: what the thread holds afterwards beyond what it
// held after the small use alone stays within the caps of the blocks it
// reaches (a block grown past its cap is freed, not kept).
TEST(ThreadKeptMemory, ALargeUseLeavesNoMoreThanTheCaps) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> use;
    std::string small, large;
    std::size_t caps;
  };
  const std::string escaped_text(4 << 20, 'x');
  std::string large_config = R"({"label":"","pad":")" + std::string(4 << 20, 'p') + "\"}";
  const std::vector<Case> cases = {
      {"array of 1,000,000 elements", parse, "[0]", array_of(1000000), cap::kReaderStacks},
      {"object of 1,000,000 members", parse, R"({"a":0})", object_of(1000000), cap::kReaderStacks},
      {"compact value of 4 MiB", compact, R"({"a":"b"})", R"({"a":")" + std::string(4 << 20, 'b') + "\"}",
       cap::kCompactText + cap::kReaderStacks},
      {"translatable text of 4 MiB with escapes", translatable, R"({"en":"a\nb"})",
       R"({"en":"\n)" + escaped_text + "\"}", cap::kDecodedText + cap::kReaderStacks},
      {"resource of 20,000 tiles", read_resource, resource_of(2, 2), resource_of(20000, 8),
       util::kConversionKeepsAtMost},
      {"tile of 100,000 data members", read_resource, resource_of(1, 2), resource_of(1, 100000),
       util::kConversionKeepsAtMost},
      {"widget config of 4 MiB", label, R"({"label":"","x":1})", large_config,
       cap::kWidgetSplits + cap::kEditText + cap::kCompactText + cap::kReaderStacks},
  };
  for (const Case& c : cases) {
    c.use(c.small);
    const std::size_t before = heap_in_use();
    c.use(c.large);
    c.use(c.small);
    const std::size_t after = heap_in_use();
    EXPECT_LE(static_cast<long long>(after) - static_cast<long long>(before), static_cast<long long>(c.caps)) << c.name;
  }
}
