// The publication stamp, read from a clock the test sets.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "graph_mutator/publication.hpp"
#include "json/writer.hpp"
#include "text/identifiers.hpp"

namespace gm = brintel::graph_mutator;
namespace json = brintel::json;
using std::chrono::milliseconds;
using std::chrono::system_clock;

namespace {

// Held at namespace scope because `fixed_now` takes no argument through which a test could hand it
// the time. Each test that uses `FixedClock` assigns it before stamping.
system_clock::time_point g_now;
system_clock::time_point fixed_now() { return g_now; }

// Sets the stamp clock to `g_now` for the test's lifetime.
struct FixedClock {
  // `set_stamp_clock` hands back the clock that was in place, and the destructor puts it back.
  // Without that, a later test in the same process, such as `SystemClockWhenNoneIsSet`, would
  // still be stamped from `g_now`.
  FixedClock() : previous(gm::set_stamp_clock(&fixed_now)) {}
  ~FixedClock() { gm::set_stamp_clock(previous); }
  gm::StampClock previous;
};

}  // namespace

TEST(StampPublication, FromASetClock) {
  FixedClock clock;
  struct Case {
    long long micros;  // since 1970
    const char* millis;
    const char* time;
  };
  // Both columns come from one rounding down to the millisecond: 1772355907042999 µs gives
  // 1772355907042 and a time ending in .042. Rounding towards zero would turn -1 µs into 0 and
  // 1970, where rounding down gives -1 and the last millisecond of 1969.
  const Case cases[] = {
      {1772355907042999LL, "1772355907042", "2026-03-01T09:05:07.042"},  // sub-millisecond part dropped
      {1772355907000000LL, "1772355907000", "2026-03-01T09:05:07.000"},
      {0, "0", "1970-01-01T00:00:00.000"},
      {-1, "-1", "1969-12-31T23:59:59.999"},  // before 1970: still one instant for both
  };
  for (const Case& c : cases) {
    g_now = system_clock::time_point(std::chrono::microseconds(c.micros));
    brintel::graph::StaticGraph g;
    g.graphid = "g-1";
    g.name.translations = {{"en", "kept"}};
    // A plain string stands where the stamp goes, so the exact comparison below shows that the
    // record is replaced whole and not merged into.
    g.publication = json::Value("an older record of another system");
    gm::stamp_publication(g);
    // The id is worked out from the millisecond count as decimal text, not from the formatted
    // time.
    const std::string id = brintel::text::generate_uuid_v5("publication", std::string_view("g-1"), c.millis);
    EXPECT_EQ(json::to_string(*g.publication), std::string(R"({"graph_id":"g-1","notes":null,"publicationid":")") + id +
                                                   R"(","published_time":")" + c.time + R"("})");
    EXPECT_EQ(g.name.translations.at("en"), "kept");
  }
}

TEST(StampPublication, IdDependsOnGraphAndMillisecond) {
  FixedClock clock;
  brintel::graph::StaticGraph a, b;
  a.graphid = "a";
  b.graphid = "b";
  // Returns a copy of the id, because the next stamp replaces the publication it was read from.
  auto id_of = [](brintel::graph::StaticGraph& g) {
    gm::stamp_publication(g);
    return *g.publication->get("publicationid")->as_string();
  };
  g_now = system_clock::time_point(milliseconds(1000));
  const std::string a1 = id_of(a);
  EXPECT_NE(id_of(b), a1);
  g_now += std::chrono::microseconds(500);  // the same millisecond
  EXPECT_EQ(id_of(a), a1);
  // From 1000.5 ms to 1001.5 ms: the count goes from 1000 to 1001, and the id must change with it.
  g_now += milliseconds(1);
  EXPECT_NE(id_of(a), a1);
  EXPECT_EQ(*a.publication->get("graph_id")->as_string(), "a");
}

TEST(StampPublication, SystemClockWhenNoneIsSet) {
  brintel::graph::StaticGraph g;
  g.graphid = "x";
  gm::stamp_publication(g);
  const std::string t = *g.publication->get("published_time")->as_string();
  // Ten characters of date, the T, and twelve of time with milliseconds make 23. The indexing
  // below relies on this length, hence the assertion that stops the test.
  ASSERT_EQ(t.size(), 23u) << t;
  EXPECT_EQ(t[10], 'T');
  EXPECT_EQ(t[19], '.');
}
