// The resource registry's hold on the blocks its entries share: a text read
// by a merge goes once few of its resources are still held, their copies
// reading as before; summaries read back as stored, share blocks and are
// copied out of blocks mostly replaced; and a merge that stops halfway
// (interrupted, at any of its interruption points) leaves every entry as it
// was.
#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "json/record.hpp"
#include "resources/registry/resource_registry.hpp"
#include "util/interrupt.hpp"

namespace json = brintel::json;
namespace res = brintel::resources;
namespace util = brintel::util;
using res::StaticResource;
using res::StaticResourceRegistry;

namespace {

// A whole resource of round `round` with one tile and a cache naming
// `related` (none when empty).
std::string resource(const std::string& id, int round, const std::string& related = "") {
  std::string out = R"({"resourceinstance":{"graph_id":"g","name":"r)" + std::to_string(round) +
                    R"(","resourceinstanceid":")" + id + R"("},"tiles":[{"data":{"a":"value of )" + id + " in round " +
                    std::to_string(round) + R"(","b":[1,2,3]},"nodegroup_id":"ng","resourceinstance_id":")" + id +
                    R"(","tileid":"t-)" + id + R"("}])";
  if (!related.empty())
    out += R"(,"__cache":{"t-)" + id + R"(":{"n":{"datatype":"resource-instance","id":")" + related +
           R"(","type":"T","graphId":"gr","title":"Related"}}})";
  return out + "}";
}

std::string array(const std::vector<std::string>& items) {
  std::string out = "[";
  for (const std::string& item : items) out += (out.size() > 1 ? "," : "") + item;
  return out + "]";
}

std::string id(int i) { return "res-" + std::to_string(i); }

// Every entry as it reads: id, kind, and its whole text or summary.
std::vector<std::string> listing(const StaticResourceRegistry& r) {
  std::vector<std::string> out;
  for (const auto& [key, entry] : r.entries()) {
    if (const auto* full = std::get_if<res::StoredResource>(&entry))
      out.push_back(key + " full " + std::string(full->text()));
    else
      out.push_back(key + " summary " + std::string(std::get<res::StoredSummary>(entry).text()));
  }
  return out;
}

// The bytes of the whole resources held.
std::size_t held_bytes(const StaticResourceRegistry& r) {
  std::size_t out = 0;
  for (const auto& [key, entry] : r.entries())
    if (const auto* full = std::get_if<res::StoredResource>(&entry)) out += full->bytes();
  return out;
}

// A text for the registry to keep, that notes when it is let go.
std::shared_ptr<const std::string> kept(std::string text, bool& released) {
  released = false;
  return std::shared_ptr<const std::string>(new std::string(std::move(text)), [&released](const std::string* p) {
    released = true;
    delete p;
  });
}

// Merges of whole resources, each of the ids from a start on; a text whose
// resources the later merges mostly replace goes, one mostly still held stays.
TEST(ResourceRegistryBlocks, ATextMostlyReplacedGoesAndItsSurvivorsReadTheSame) {
  constexpr int kResources = 200;
  struct Case {
    const char* label;
    std::vector<int> starts;      // each merge holds the ids from its start on
    std::vector<int> texts_held;  // after each merge, the texts still held
  } cases[] = {
      {"each merge leaves out one more", {0, 1, 2, 3, 4}, {1, 1, 1, 1, 1}},
      {"a merge replaces more than half", {0, 90}, {1, 1}},
      {"a merge replaces less than half", {0, 110}, {1, 2}},
      {"then another replaces most of both", {0, 110, 20}, {1, 2, 1}},
  };
  for (const Case& c : cases) {
    for (bool keep_texts : {true, false}) {
      const std::string label = std::string(c.label) + (keep_texts ? ", texts kept" : ", texts copied");
      std::vector<std::unique_ptr<bool>> released;  // outlives the registry, which sets them
      StaticResourceRegistry r;
      std::vector<std::string> want(kResources);
      for (std::size_t k = 0; k < c.starts.size(); ++k) {
        std::vector<std::string> items;
        for (int i = c.starts[k]; i < kResources; ++i) items.push_back(want[i] = resource(id(i), static_cast<int>(k)));
        released.push_back(std::make_unique<bool>(false));
        std::shared_ptr<const std::string> text = kept(array(items), *released.back());
        ASSERT_TRUE(r.merge_from_text(*text, true, false, keep_texts ? res::KeptText(text) : res::KeptText())) << label;
        text.reset();
        const std::string step = label + ", after merge " + std::to_string(k);
        if (keep_texts) {
          int held = 0;
          for (const auto& gone : released) held += *gone ? 0 : 1;
          EXPECT_EQ(held, c.texts_held[k]) << step;
        }
        if (c.texts_held[k] == 1)
          EXPECT_EQ(r.block_bytes(), held_bytes(r)) << step;
        else
          EXPECT_GT(r.block_bytes(), held_bytes(r)) << step;
        // Everything reads as merged, copied out or not.
        ASSERT_EQ(r.len(), static_cast<std::size_t>(kResources)) << step;
        for (int i = 0; i < kResources; ++i) {
          auto got = r.get_full(id(i));
          ASSERT_TRUE(got) << step << " " << id(i);
          EXPECT_EQ(json::to_text(*got), json::to_text(*json::from_text<StaticResource>(want[i])))
              << step << " " << id(i);
        }
      }
    }
  }
}

// Summaries of every shape read back as they were stored, however they came
// in: inserted, or summarised from resources read from text or as records.
TEST(ResourceRegistrySummaries, ReadBackAsStored) {
  const std::string cases[] = {
      R"({"graph_id":"g","name":"","resourceinstanceid":"s-min"})",
      R"({"graph_id":"g\u00e9","name":"Caf\u00e9 \"q\" \\ \n\t\u0001","resourceinstanceid":"s-text",
          "metadata":{"z":"1","a":"\u65e5"},"createdtime":"2024-01-01T00:00:00","lastmodified":"x",
          "publication_id":"p","principaluser_id":-5,"legacyid":"","graph_publication_id":"gp"})",
      R"({"graph_id":"g","name":"N","resourceinstanceid":"s-desc",
          "descriptors":{"name":"N","map_popup":"","description":"D","slug":"s"}})",
      R"({"graph_id":"g","name":"N","resourceinstanceid":"s-lang",
          "descriptors":{"en":{"name":"N","nested":[1,-2,2.5,-0.0,1e300,null,true,{"b":[]}]},"de":{}}})",
  };
  for (const std::string& text : cases) {
    auto want = json::from_text<res::StaticResourceSummary>(text);
    ASSERT_TRUE(want) << text << ": " << want.error();
    // As a resource holding the same metadata.
    res::StaticResource record;
    record.resourceinstance.resourceinstanceid = want->resourceinstanceid;
    record.resourceinstance.graph_id = want->graph_id;
    record.resourceinstance.name = want->name;
    record.resourceinstance.descriptors = want->descriptors;
    record.resourceinstance.createdtime = want->createdtime;
    record.resourceinstance.lastmodified = want->lastmodified;
    record.resourceinstance.publication_id = want->publication_id;
    record.resourceinstance.principaluser_id = want->principaluser_id;
    record.resourceinstance.legacyid = want->legacyid;
    record.resourceinstance.graph_publication_id = want->graph_publication_id;
    record.metadata = want->metadata;
    ASSERT_EQ(record.to_summary(), *want) << text;
    using Fill = std::function<void(StaticResourceRegistry&)>;
    const std::pair<const char*, Fill> fills[] = {
        {"inserted", [&](StaticResourceRegistry& r) { r.insert_summary(*want); }},
        {"from text",
         [&](StaticResourceRegistry& r) {
           ASSERT_TRUE(r.merge_from_text(array({json::to_text(record)}), false, true));
         }},
        {"from records",
         [&](StaticResourceRegistry& r) { ASSERT_TRUE(r.merge_from_resources({record}, false, true)); }},
    };
    for (const auto& [how, fill] : fills) {
      StaticResourceRegistry r;
      fill(r);
      const std::string& id = want->resourceinstanceid;
      EXPECT_EQ(r.get_summary(id), *want) << how << " " << text;
      ASSERT_NE(r.get_graph_id(id), nullptr) << how;
      EXPECT_EQ(*r.get_graph_id(id), want->graph_id) << how;
      EXPECT_EQ(r.get(id), std::optional<res::ResourceEntry>(*want)) << how;
      EXPECT_FALSE(r.has_full(id)) << how;
    }
  }
}

// Summaries share blocks; once whole records replace most of them, the few
// left are copied out and read the same, and the blocks held are what the
// entries use.
TEST(ResourceRegistrySummaries, ShareBlocksAndLeaveThemWhenMostlyReplaced) {
  constexpr int kResources = 2000;
  std::vector<std::string> items;
  // Summaries of some 250 bytes: the nine in ten replaced waste more than
  // the registry lets blocks waste per entry.
  for (int i = 0; i < kResources; ++i)
    items.push_back(R"({"resourceinstance":{"graph_id":"g","name":")" + std::string(200, 'n') +
                    R"(","resourceinstanceid":")" + id(i) + R"("}})");
  StaticResourceRegistry r;
  ASSERT_TRUE(r.merge_from_text(array(items), false, false));
  std::set<const void*> blocks;
  std::size_t bytes = 0;
  for (const auto& [key, entry] : r.entries()) {
    const auto& summary = std::get<res::StoredSummary>(entry);
    blocks.insert(summary.block());
    bytes += summary.bytes();
  }
  EXPECT_LT(blocks.size(), static_cast<std::size_t>(kResources / 100)) << bytes;
  EXPECT_EQ(r.block_bytes(), bytes);

  const std::vector<std::string> summaries_before = listing(r);
  std::vector<std::string> whole;
  for (int i = 0; i < kResources; ++i)
    if (i % 10 != 0) whole.push_back(resource(id(i), 1));
  ASSERT_TRUE(r.merge_from_text(array(whole), true, false));
  std::size_t held = 0;
  std::set<const void*> summary_blocks;
  for (const auto& [key, entry] : r.entries()) {
    held += std::visit([](const auto& stored) { return stored.bytes(); }, entry);
    if (const auto* summary = std::get_if<res::StoredSummary>(&entry)) summary_blocks.insert(summary->block());
  }
  EXPECT_EQ(r.block_bytes(), held);
  EXPECT_EQ(summary_blocks.size(), 1u);
  const std::vector<std::string> after = listing(r);
  for (int i = 0; i < kResources; i += 10) EXPECT_EQ(after[i], summaries_before[i]) << id(i);
}

// Says to stop at the `stop_at`th question.
struct StopAt {
  int stop_at;
  int asked = 0;
  static bool ask(void* context) noexcept {
    auto* self = static_cast<StopAt*>(context);
    return ++self->asked >= self->stop_at;
  }
};

// A registry with whole entries, summaries and a text mostly replaced, and a
// merge that replaces some of them (one twice), adds new ones and, through
// caches, summaries of ids known and unknown.
StaticResourceRegistry before_merge() {
  StaticResourceRegistry r;
  std::vector<std::string> first;
  for (int i = 0; i < 6; ++i) first.push_back(resource(id(i), 0, i % 2 ? "cached-" + id(i) : ""));
  EXPECT_TRUE(r.merge_from_text(array(first), true, true));
  EXPECT_TRUE(r.merge_from_text(array({resource(id(1), 1), resource(id(2), 1), resource(id(3), 1)}), true, false));
  EXPECT_TRUE(r.merge_from_text(array({resource("summary-only", 1)}), false, false));
  return r;
}

const std::vector<std::string>& merged_items() {
  static const std::vector<std::string> items = {
      resource(id(2), 2, "cached-" + id(1)),
      resource("new-a", 2, "cached-new"),
      resource(id(4), 2),
      resource("summary-only", 2, id(0)),
      resource(id(2), 3),
      resource("new-b", 2, "cached-" + id(3)),
  };
  return items;
}

TEST(ResourceRegistryBlocks, AnInterruptedMergeLeavesEveryEntryAsItWas) {
  const std::string text = array(merged_items());
  std::vector<StaticResource> records;
  for (const std::string& item : merged_items()) records.push_back(*json::from_text<StaticResource>(item));
  using Merge = std::function<std::expected<void, std::string>(StaticResourceRegistry&, bool)>;
  const std::vector<std::pair<std::string, Merge>> merges = {
      {"text", [&](StaticResourceRegistry& r, bool full) { return r.merge_from_text(text, full, true); }},
      {"kept text",
       [&](StaticResourceRegistry& r, bool full) {
         return r.merge_from_text(text, full, true, std::make_shared<const std::string>(text));
       }},
      {"records", [&](StaticResourceRegistry& r, bool full) { return r.merge_from_resources(records, full, true); }},
  };
  const std::vector<std::string> original = listing(before_merge());
  const std::size_t original_bytes = before_merge().block_bytes();
  for (const auto& [name, merge] : merges)
    for (bool full : {true, false}) {
      const std::string label = name + (full ? ", whole" : ", summaries");
      StaticResourceRegistry uninterrupted = before_merge();
      ASSERT_TRUE(merge(uninterrupted, full)) << label;
      const std::vector<std::string> merged = listing(uninterrupted);
      ASSERT_NE(merged, original) << label;
      // Stopped at each question in turn (one at every interruption point)
      // until the merge gets through.
      int stops = 0;
      for (int stop_at = 1;; ++stop_at) {
        StaticResourceRegistry r = before_merge();
        StopAt asker{stop_at};
        bool interrupted = false;
        {
          util::InterruptCheck check(&StopAt::ask, &asker, 1);
          try {
            ASSERT_TRUE(merge(r, full)) << label;
          } catch (const util::Interrupted&) {
            interrupted = true;
          }
        }
        if (!interrupted) {
          EXPECT_EQ(listing(r), merged) << label;
          break;
        }
        ++stops;
        EXPECT_EQ(listing(r), original) << label << ", stopped at question " << stop_at;
        EXPECT_EQ(r.block_bytes(), original_bytes) << label << ", stopped at question " << stop_at;
        // The registry goes on working: the same merge then gets through.
        ASSERT_TRUE(merge(r, full)) << label;
        EXPECT_EQ(listing(r), merged) << label << ", stopped at question " << stop_at;
      }
      // A question before reading or storing each resource, at least.
      EXPECT_GE(stops, static_cast<int>(merged_items().size())) << label;
    }
}

}  // namespace
