#include "util/inline_text.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

using brintel::InlineText;

namespace {

// Lengths around the in-place limit, and one far beyond it.
constexpr std::size_t kLimit = InlineText::kInline;
const std::size_t kLengths[] = {0, 1, 15, 16, 36, kLimit - 1, kLimit, kLimit + 1, kLimit + 2, 200};

std::string text_of(std::size_t n, char first = 'a') {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(first + static_cast<char>(i % 26)));
  return s;
}

void expect_holds(const InlineText& t, const std::string& want) {
  EXPECT_EQ(t.size(), want.size());
  EXPECT_EQ(t.view(), want);
  EXPECT_EQ(t.c_str()[t.size()], '\0');  // terminated in place and on the heap
  EXPECT_EQ(std::string(t.c_str()), want);
}

}  // namespace

TEST(InlineText, EveryLengthSurvivesCopyMoveAndAssignment) {
  for (std::size_t n : kLengths) {
    for (std::size_t m : kLengths) {
      const std::string a = text_of(n, 'a');
      const std::string b = text_of(m, 'A');
      SCOPED_TRACE(std::to_string(n) + " then " + std::to_string(m));
      InlineText t(a);
      expect_holds(t, a);
      InlineText copy(t);
      expect_holds(copy, a);
      InlineText moved(std::move(copy));
      expect_holds(moved, a);
      expect_holds(copy, "");  // a moved-from text is empty and usable
      copy = b;
      expect_holds(copy, b);
      t = copy;  // copy-assign over a text of another length
      expect_holds(t, b);
      moved = std::move(t);
      expect_holds(moved, b);
      moved = std::string_view(a);
      expect_holds(moved, a);
      moved.clear();
      expect_holds(moved, "");
    }
  }
}

TEST(InlineText, AssignsFromItsOwnBytes) {
  for (std::size_t n : kLengths) {
    SCOPED_TRACE(n);
    const std::string s = text_of(n);
    InlineText t(s);
    t = t;  // self-assignment
    expect_holds(t, s);
    t.assign(t.view().substr(n / 2));
    expect_holds(t, s.substr(n / 2));
    InlineText u(s);
    u = std::move(u);
    expect_holds(u, s);
  }
}

TEST(InlineText, ComparesWithEveryTextKind) {
  const InlineText id("6a4c3ff5-e7a4-4b4d-8e19-2d8dd1f7ab10");
  const std::string same = "6a4c3ff5-e7a4-4b4d-8e19-2d8dd1f7ab10";
  EXPECT_TRUE(id == same);
  EXPECT_TRUE(same == id);
  EXPECT_TRUE(id == std::string_view(same));
  EXPECT_TRUE(id == same.c_str());
  EXPECT_TRUE(id == "6a4c3ff5-e7a4-4b4d-8e19-2d8dd1f7ab10");
  EXPECT_TRUE(id != "6a4c3ff5");
  EXPECT_TRUE(InlineText("a") < InlineText("b"));
  EXPECT_TRUE(InlineText("ab") > "a");
  EXPECT_TRUE(std::string("a") < InlineText("b"));
  EXPECT_EQ("x-" + id + "-y", "x-" + same + "-y");
  EXPECT_EQ(std::hash<InlineText>{}(id), std::hash<std::string_view>{}(same));
  std::unordered_set<InlineText> set{id, InlineText(text_of(100))};
  EXPECT_TRUE(set.contains(InlineText(same)));
  EXPECT_TRUE(set.contains(InlineText(text_of(100))));
}

// The plain mark says a text needs no escape in JSON; a copy or move keeps
// it, every change of the text drops it, and the length it shares a byte
// with is unchanged by it.
TEST(InlineText, PlainMarkFollowsTheText) {
  for (std::size_t n : kLengths) {
    SCOPED_TRACE(n);
    const std::string a = text_of(n);
    InlineText t(a);
    EXPECT_FALSE(t.plain());
    t.mark_plain();
    expect_holds(t, a);
    const bool in_place = n <= kLimit;  // only texts kept in place carry the mark
    EXPECT_EQ(t.plain(), in_place);
    InlineText copy(t);
    EXPECT_EQ(copy.plain(), in_place);
    InlineText assigned;
    assigned = t;
    EXPECT_EQ(assigned.plain(), in_place);
    InlineText moved(std::move(copy));
    EXPECT_EQ(moved.plain(), in_place);
    expect_holds(moved, a);
    struct Change {
      const char* name;
      void (*apply)(InlineText&);
    };
    const Change changes[] = {
        {"assign", [](InlineText& x) { x = std::string_view("x\"y"); }},
        {"assign same", [](InlineText& x) { x.assign(x.data(), x.size()); }},
        {"clear", [](InlineText& x) { x.clear(); }},
        {"copy of unmarked", [](InlineText& x) { x = InlineText("q"); }},
    };
    for (const Change& c : changes) {
      SCOPED_TRACE(c.name);
      InlineText x(moved);
      c.apply(x);
      EXPECT_FALSE(x.plain());
    }
  }
}

// A long text kept in the process's pool points at the pool's copy: it must
// hold its bytes through every copy, move and assignment, to and from texts
// of every other kind, keep its plain mark through copies and lose it on a
// change, and never free the pool's copy (the sanitizer builds catch that).
TEST(InlineText, KeptTextsActAsTheirBytes) {
  for (std::size_t n : kLengths) {
    for (std::size_t m : kLengths) {
      for (bool plain : {false, true}) {
        const std::string a = text_of(n, 'a');
        const std::string b = text_of(m, 'A');
        SCOPED_TRACE(std::to_string(n) + " then " + std::to_string(m) + (plain ? " plain" : ""));
        const InlineText kept = InlineText::kept(a, plain);
        expect_holds(kept, a);
        EXPECT_EQ(kept.kept_in_pool(), n > kLimit);
        EXPECT_EQ(kept.plain(), plain);
        InlineText copy(kept);
        expect_holds(copy, a);
        EXPECT_EQ(copy.plain(), plain);
        InlineText other(b);  // an ordinary text, assigned over and over a kept one
        other = kept;
        expect_holds(other, a);
        // A short text copied into a block of its own drops the mark (it
        // still writes the same bytes); the pool's copy and unmarked texts
        // keep theirs.
        if (n > kLimit || !plain) {
          EXPECT_EQ(other.plain(), plain);
        }
        other = InlineText(b);
        expect_holds(other, b);
        copy = InlineText::kept(b, false);
        expect_holds(copy, b);
        copy = kept;
        copy = copy;  // self-assignment
        expect_holds(copy, a);
        InlineText moved(std::move(copy));
        expect_holds(moved, a);
        expect_holds(copy, "");
        moved.assign(moved.view().substr(n / 3));  // from its own (pooled) bytes
        expect_holds(moved, a.substr(n / 3));
        EXPECT_FALSE(moved.plain());
        moved = kept;
        moved.mark_plain();
        EXPECT_TRUE(moved.plain());
        moved.clear();
        expect_holds(moved, "");
        EXPECT_FALSE(moved.plain());
        expect_holds(kept, a);  // none of that touched the pool's copy
      }
    }
  }
}

// The same bytes kept twice are one copy; texts the pool does not take (too
// long) are ordinary texts.
TEST(InlineText, KeptTextsShareOneCopy) {
  const std::string url = "http://www.cidoc-crm.org/cidoc-crm/P1_is_identified_by";
  const InlineText a = InlineText::kept(url, true);
  const InlineText b = InlineText::kept(std::string(url), false);
  EXPECT_EQ(a.data(), b.data());
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<InlineText>{}(a), std::hash<std::string_view>{}(url));
  const std::string huge = text_of(brintel::util::TextPool::kMaxLength + 1);
  const InlineText c = InlineText::kept(huge, true);
  EXPECT_FALSE(c.kept_in_pool());
  EXPECT_FALSE(c.plain());  // a block of its own carries no mark
  expect_holds(c, huge);
}

// A short text taken from a whole block (the bytes after it of no meaning)
// replaces a text of every kind, frees a block of its own (the sanitizer
// builds catch a leak), leaves the pool's copy alone, and is a plain text
// kept in place whose whole block gives back its bytes.
TEST(InlineText, TakesAShortTextFromAWholeBlock) {
  const std::string block = text_of(InlineText::kSize, 'k');
  for (std::size_t n : kLengths) {
    if (n > kLimit) continue;
    for (std::size_t m : kLengths) {
      for (bool kept : {false, true}) {
        SCOPED_TRACE(std::to_string(n) + " over " + std::to_string(m) + (kept ? " kept" : ""));
        const std::string before = text_of(m, 'A');
        InlineText t = kept ? InlineText::kept(before, true) : InlineText(before);
        t.assign_plain_from_block(block.data(), n);
        expect_holds(t, block.substr(0, n));
        EXPECT_TRUE(t.plain());
        ASSERT_NE(t.in_place_block(), nullptr);
        EXPECT_EQ(std::string_view(t.in_place_block(), n), block.substr(0, n));
        InlineText copy(t);
        expect_holds(copy, block.substr(0, n));
        EXPECT_TRUE(copy.plain());
        if (kept) expect_holds(InlineText::kept(before, true), before);
      }
    }
  }
  // Texts not kept in place have no block.
  EXPECT_EQ(InlineText(text_of(kLimit + 1)).in_place_block(), nullptr);
  EXPECT_EQ(InlineText::kept(text_of(200), true).in_place_block(), nullptr);
}

// A text filled in place at its final size replaces a text of every kind:
// in place, in a block of its own (reused when large enough, else freed:
// the sanitizer builds catch a leak or a use after it), or the pool's copy
// (left alone).
TEST(InlineText, FilledAtItsSize) {
  for (std::size_t n : kLengths) {
    for (std::size_t m : kLengths) {
      for (bool kept : {false, true}) {
        SCOPED_TRACE(std::to_string(n) + " over " + std::to_string(m) + (kept ? " kept" : ""));
        const std::string before = text_of(m, 'A');
        const std::string want = text_of(n, 'a');
        InlineText t = kept ? InlineText::kept(before, true) : InlineText(before);
        t.assign_filled(n, [&](char* p) { std::memcpy(p, want.data(), n); });
        expect_holds(t, want);
        EXPECT_FALSE(t.plain());
        InlineText copy(t);
        expect_holds(copy, want);
        if (kept) expect_holds(InlineText::kept(before, true), before);
      }
    }
  }
}
