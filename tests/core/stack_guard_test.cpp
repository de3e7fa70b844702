// Deeply nested JSON values on threads with stacks of different sizes: every
// recursive walk either completes or reports the shortage of stack (an error,
// util::StackExhausted), and destroying a value of any depth completes.
#include "util/stack_guard.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "graph/translatable.hpp"
#include "json/compact_value.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "json_test_util.hpp"

namespace json = brintel::json;
namespace util = brintel::util;

namespace {

// Runs `body` on a new thread with a stack of `stack_bytes` (0: the default).
void run_on_thread(std::size_t stack_bytes, const std::function<void()>& body) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  if (stack_bytes) {
    ASSERT_EQ(pthread_attr_setstacksize(&attr, stack_bytes), 0);
  }
  pthread_t thread;
  auto call = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, call, const_cast<std::function<void()>*>(&body)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// An array nested `depth` levels deep around one string, built without recursion.
json::Value nested_arrays(int depth) {
  json::Value v("leaf");
  for (int i = 0; i < depth; ++i) {
    json::Array a;
    a.push_back(std::move(v));
    v = json::Value(std::move(a));
  }
  return v;
}

// The same with objects and a sibling at every level.
json::Value nested_objects(int depth) {
  json::Value v(1);
  for (int i = 0; i < depth; ++i) {
    json::Object o;
    o.insert_or_assign("a", std::move(v));
    o.insert_or_assign("b", json::Value(json::Array{json::Value(2)}));
    v = json::Value(std::move(o));
  }
  return v;
}

// What each walk over `v` did: "ok" or "short of stack".
template <class F>
std::string outcome(F&& walk) {
  try {
    walk();
    return "ok";
  } catch (const util::StackExhausted& e) {
    EXPECT_STREQ(e.what(), "maximum recursion depth exceeded");
    return "short of stack";
  }
}

struct DepthCase {
  int depth;
  // Whether every walk must complete on every stack tried, or must run short
  // on the small ones; neither for depths whose outcome depends on the build.
  bool always_completes;
  bool short_on_small_stacks;
};

}  // namespace

TEST(StackGuard, DeepValuesOnSmallAndDefaultStacks) {
  const DepthCase depths[] = {{50, true, false}, {4000, false, false}, {20000, false, true}};
  const std::size_t stacks[] = {0, 256 * 1024, 64 * 1024};
  for (const DepthCase& d : depths) {
    for (auto make : {nested_arrays, nested_objects}) {
      for (std::size_t stack : stacks) {
        SCOPED_TRACE("depth " + std::to_string(d.depth) + ", stack " + std::to_string(stack));
        run_on_thread(stack, [&] {
          json::Value value = make(d.depth);
          std::string copied = outcome([&] {
            json::Value copy = value;
            EXPECT_TRUE(copy == value);
          });
          std::string written = outcome([&] { EXPECT_FALSE(json::to_string(value).empty()); });
          // Pretty text grows with the square of the depth: written up to 4000 levels.
          std::string pretty = d.depth > 4000 && stack == 0
                                   ? "skipped"
                                   : outcome([&] { EXPECT_FALSE(json::to_pretty_string(value).empty()); });
          std::string debug = outcome([&] { EXPECT_FALSE(json::debug(value).empty()); });
          for (const std::string& o : {copied, written, pretty, debug}) {
            if (d.always_completes) {
              EXPECT_EQ(o, "ok");
            }
            if (d.short_on_small_stacks && stack != 0) {
              EXPECT_EQ(o, "short of stack");
            }
          }
          // A compact text written whole reads back to the same value (within
          // the reader's own level limit).
          if (written == "ok" && d.depth < 100) {
            EXPECT_EQ(json::parse(json::to_string(value)), value);
          }
          // Destroying the value (at the end of this scope) always completes.
        });
      }
    }
  }
}

TEST(StackGuard, ReaderNestingOnATinyStack) {
  // 127 levels are within the reader's level limit; on a stack this small
  // they may not fit, which is an error at a bracket, never a crash.
  const std::string text = std::string(127, '[') + std::string(127, ']');
  for (std::size_t stack : {std::size_t{0}, std::size_t{32 * 1024}}) {
    std::string result;
    run_on_thread(stack, [&] {
      auto v = json::parse(text);
      result = v ? "ok" : v.error();
    });
    if (stack == 0)
      EXPECT_EQ(result, "ok");
    else
      EXPECT_TRUE(result == "ok" || result.starts_with("recursion limit exceeded at line 1 column ")) << result;
  }
}

TEST(StackGuard, RoomOnTheCallingThread) {
  EXPECT_TRUE(util::stack_room());
  std::size_t room_on_small_stack = 0;
  run_on_thread(64 * 1024, [&] {
    // The limit lies within this thread's own stack.
    const util::StackLimit limit = util::stack_limit();
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    EXPECT_NE(limit.low, 0u);
    EXPECT_LT(limit.low, here);
    EXPECT_GE(limit.reserve, 16u * 1024);
    room_on_small_stack = util::stack_room() ? 1 : 0;
  });
  EXPECT_EQ(room_on_small_stack, 1u);
}

TEST(StackGuard, StoredTextsReadBackOrReportTheShortage) {
  // A value kept as its compact text is read again where something looks
  // inside it (a node's config when a conversion prepares its graph); on a
  // thread whose stack is all but spent that reading reports the shortage
  // as every walk does, never with the reader's own error.
  const json::Value object = json::parse(R"({"a":[1,{"b":"c"}],"d":null})").value();
  const json::CompactValue stored(object);
  const brintel::graph::CompactTranslatable label = brintel::graph::CompactTranslatable::from_string("Name");
  struct Case {
    std::string name;
    std::function<void()> read;
  };
  const std::vector<Case> cases = {
      {"value", [&] { EXPECT_EQ(stored.value(), object); }},
      {"object", [&] { EXPECT_EQ(stored.object().size(), 2u); }},
      {"translatable", [&] { EXPECT_EQ(label.value().translations.size(), 1u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string with_room, spent;
    run_on_thread(0, [&] {
      with_room = outcome(c.read);
      // This thread's stack counted as spent from here on: every frame below
      // this one (however large the build makes them) lies within the reserve.
      const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
      util::t_stack_limit = {util::StackLimit{here - (64u << 10), 1u << 20}, true};
      spent = outcome(c.read);
    });
    EXPECT_EQ(with_room, "ok");
    EXPECT_EQ(spent, "short of stack");
  }
  // A value built in code past the reader's level limit is kept whole and
  // reads back as too deep, the same report.
  const json::CompactValue too_deep(nested_arrays(200));
  EXPECT_EQ(outcome([&] { (void)too_deep.value(); }), "short of stack");
}
