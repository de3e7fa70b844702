// The decisions of a batch of trees: how its text is read and shared out,
// and what it gives once its trees are taken, whatever order they come in.

#include "resources/conversion/tree_batch_plan.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace res = brintel::resources;
using End = res::TreeBatchTally::End;

// Each text is planned twice, with and without an extension pass. The pass may change only
// may_redo; the split, the worker count and the fault must come out the same both times.
TEST(TreeBatchPlan, TextsAreSplitOrReadWhole) {
  struct Case {
    std::string text;
    std::optional<std::size_t> elements;  // none: read whole
    bool reads;                           // read whole: whether it reads
  };
  // 20004 bytes that hold a single element: the padding lies between the bracket and the tree, so
  // size alone must not add elements.
  const std::string big = "[" + std::string(20000, ' ') + "{}]";
  const std::vector<Case> cases = {
      {"[]", 0, true},
      {R"([{"a":1}, {"b":[2,{"c":"]"}]}, 3])", 3, true},
      {big, 1, true},
      {R"({"a":1})", std::nullopt, false},
      {"[1,]", std::nullopt, false},
      {R"([{"a":1})", std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    for (bool extension_pass : {false, true}) {
      const res::TreeBatchPlan plan = res::plan_tree_batch(c.text, extension_pass);
      EXPECT_EQ(plan.workers, res::tree_batch_workers(c.text.size()));
      EXPECT_EQ(plan.may_redo, !extension_pass);
      // A split plan carries elements only, so whole and fault must both be empty. The continue
      // keeps the checks below for texts that were not split.
      if (c.elements) {
        ASSERT_TRUE(plan.elements);
        EXPECT_EQ(plan.elements->size(), *c.elements);
        EXPECT_EQ(plan.count(), *c.elements);
        EXPECT_FALSE(plan.whole || plan.fault);
        continue;
      }
      EXPECT_FALSE(plan.elements);
      // The reader run directly on the same text is the reference: the plan holds a whole value
      // exactly when it reads, and otherwise a fault with the very same message.
      const auto read = res::read_trees_text(c.text);
      EXPECT_EQ(read.has_value(), c.reads);
      EXPECT_EQ(plan.whole.has_value(), c.reads);
      EXPECT_EQ(plan.fault.has_value(), !c.reads);
      if (plan.fault) {
        EXPECT_EQ(*plan.fault, read.error());
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(plan.fault->rfind("Failed to parse trees: ", 0), 0u) << *plan.fault;
      }
    }
  }
}

TEST(TreeBatchPlan, WorkersAndRedoneTrees) {
  // No worker below 8 KiB, one up to 64 KiB, then one every 32 KiB.
  const std::vector<std::pair<std::size_t, std::size_t>> workers = {{0, 0},     {8191, 0},  {8192, 1},
                                                                    {65535, 1}, {65536, 2}, {32 * 1024 * 10 + 5, 10}};
  // The pairs sit on both sides of each step: 65535 still gives 1, 65536 gives 65536 / 32768 = 2,
  // and 327685 gives 10 because the 5 bytes left over add no worker.
  for (const auto& [size, want] : workers) EXPECT_EQ(res::tree_batch_workers(size), want) << size;
  // Trees of at most 8 KiB are redone by the calling thread, never with an
  // extension pass.
  const std::string text = "[" + std::string(8192 - 2, ' ') + "[]" + ",[" + std::string(8192 - 1, ' ') + "]]";
  for (bool extension_pass : {false, true}) {
    const res::TreeBatchPlan plan = res::plan_tree_batch(text, extension_pass);
    ASSERT_TRUE(plan.elements);
    ASSERT_EQ(plan.elements->size(), 2u);
    // The 8190 spaces before the first tree belong to no element, so its size is the 2 bytes of
    // its brackets. The second tree's 8191 spaces lie inside its brackets, which makes 1 + 8191 +
    // 1 = 8193, one byte too many to be redone.
    EXPECT_EQ((*plan.elements)[0].size(), 2u);
    EXPECT_EQ((*plan.elements)[1].size(), 8193u);
    EXPECT_EQ(plan.redo(0), !extension_pass);
    EXPECT_FALSE(plan.redo(1));
  }
}

// Each case reports some of four trees to a fresh tally, out of order in several of them, then
// checks the limit before finish and the end that finish gives.
TEST(TreeBatchPlan, TallyGivesTheResultsTheMessageOrTheWholeText) {
  using Tally = res::TreeBatchTally;
  const std::string good = "[1,2,3,4]";
  const std::string bad = "[1,2,3,4,]";
  struct Case {
    const char* name;
    bool strict;
    bool check_slugs;
    std::string text;
    std::function<void(Tally&)> take;  // the trees as taken, in any order
    // Stays at the tree count, 4, until something stops the batch: an unreadable tree in either
    // mode, or a failed one in strict mode, lowers it to the lowest such position.
    std::size_t limit;
    End::Kind kind;
    std::string message;
    std::vector<std::string> errors;
  };
  const std::vector<Case> cases = {
      // Duplicate slugs name the resources' positions among the kept ones.
      {"lenient: messages in input order, then duplicate slugs",
       false,
       true,
       good,
       [](Tally& t) {
         // Input trees 1 and 3 are kept, so they become resources 0 and 1 in the duplicate
         // message. Failures 2 and 0 arrive backwards but are listed as a, b, and being lenient
         // they leave the limit at 4.
         t.kept(3, "s");
         t.failed(2, "b");
         t.kept(1, "s");
         t.failed(0, "a");
       },
       4,
       End::Kind::Results,
       "",
       {"a", "b", "Duplicate slug 's' on trees 0 and 1"}},
      {"lenient without the slug check",
       false,
       false,
       good,
       [](Tally& t) {
         t.kept(1, "s");
         t.kept(3, "s");
       },
       4,
       End::Kind::Results,
       "",
       {}},
      {"resources without slugs never repeat one",
       false,
       true,
       good,
       [](Tally& t) {
         t.kept(0, std::nullopt);
         t.kept(2, std::nullopt);
       },
       4,
       End::Kind::Results,
       "",
       {}},
      {"strict: the lowest failure stops the batch",
       true,
       true,
       good,
       [](Tally& t) {
         // The limit drops to 3, then to 1. Only the message of tree 1 survives, and the kept tree
         // 0 changes nothing.
         t.failed(3, "x");
         t.kept(0, "s");
         t.failed(1, "y");
       },
       1,
       End::Kind::Raise,
       "Strict mode error: y",
       {}},
      {"strict: the reader's message of a text that does not read comes first",
       true,
       true,
       bad,
       [](Tally& t) { t.failed(2, "x"); },
       2,
       End::Kind::Raise,
       res::read_trees_text(bad).error(),
       {}},
      {"strict: a duplicate slug raises",
       true,
       true,
       good,
       [](Tally& t) {
         // A repeated slug does not lower the limit, which is still 4 after all three trees; it
         // turns into a raise only in finish.
         t.kept(0, "s");
         t.kept(1, "t");
         t.kept(2, "s");
       },
       4,
       End::Kind::Raise,
       "Duplicate slug 's' on trees 0 and 2",
       {}},
      {"an unreadable tree below a failure: the whole text",
       true,
       true,
       good,
       [](Tally& t) {
         // Tree 2 lies below the failure at 3, so the failure's message gives way to a reading of
         // the whole text.
         t.failed(3, "x");
         t.unreadable(2);
       },
       2,
       End::Kind::ReadWhole,
       "",
       {}},
      {"a failure below an unreadable tree: its message",
       true,
       true,
       good,
       [](Tally& t) {
         t.unreadable(2);
         t.failed(1, "x");
       },
       1,
       End::Kind::Raise,
       "Strict mode error: x",
       {}},
      {"lenient: an unreadable tree, the whole text",
       false,
       true,
       good,
       [](Tally& t) {
         // The lenient failure of tree 0 leaves the limit alone and its message is not in the
         // end's errors; the unreadable tree decides, though it comes later in the input.
         t.failed(0, "a");
         t.unreadable(3);
       },
       3,
       End::Kind::ReadWhole,
       "",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tally tally(4, c.strict, c.check_slugs);
    c.take(tally);
    EXPECT_EQ(tally.limit(), c.limit);
    // finish needs the batch's text as well as the tally: with the trailing comma of bad, its
    // reader message replaces the strict failure of tree 2.
    const End end = tally.finish(c.text);
    EXPECT_EQ(end.kind, c.kind);
    EXPECT_EQ(end.message, c.message);
    EXPECT_EQ(end.errors, c.errors);
  }
}
