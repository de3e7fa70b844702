// The ordered pipeline on pools of several sizes: elements are taken in
// input order whatever finishes first (or as they finish, when the run asks
// for that), every element is freed on the thread
// that made it, and a fault, a stop or an interruption ends the run with
// nothing left behind and no lane waiting. Every run is bounded in time: a
// run that hangs fails the test (and ends the process, whose threads cannot
// be taken back).
#include "util/ordered_pipeline.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "util/interrupt.hpp"
#include "util/worker_pool.hpp"

namespace util = brintel::util;

namespace {

// Elements alive across the process, and elements freed on another thread
// than the one that made them.
std::atomic<long> g_live{0};
std::atomic<long> g_foreign_frees{0};

// An element that owns memory and knows the thread that made it.
class Element {
 public:
  Element() = default;
  explicit Element(std::size_t value)
      : value_(std::make_unique<std::size_t>(value)), maker_(std::this_thread::get_id()) {
    g_live.fetch_add(1);
  }
  Element(Element&& other) noexcept : value_(std::move(other.value_)), maker_(other.maker_) {}
  Element& operator=(Element&& other) noexcept {
    release();
    value_ = std::move(other.value_);
    maker_ = other.maker_;
    return *this;
  }
  ~Element() { release(); }

  std::optional<std::size_t> value() const { return value_ ? std::optional(*value_) : std::nullopt; }
  std::thread::id maker() const { return maker_; }

 private:
  void release() {
    if (!value_) return;
    if (std::this_thread::get_id() != maker_) g_foreign_frees.fetch_add(1);
    value_.reset();
    g_live.fetch_sub(1);
  }

  std::unique_ptr<std::size_t> value_;
  std::thread::id maker_;
};

// The value element i carries.
std::size_t value_of(std::size_t i) { return i * 7919 + 3; }

// Some work that takes longer for some elements, so that lanes finish out of
// order, and now and then long enough for the consumer to go to sleep.
void vary(std::size_t i) {
  if (i % 97 == 13) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return;
  }
  volatile std::size_t sink = 0;
  for (std::size_t k = 0; k < (i % 5) * 400; ++k) sink = sink + k;
}

// Runs `body` on a thread of its own and waits for it a bounded time: a run
// that does not end is a hang, reported and ended here.
template <class F>
auto bounded(F body) -> decltype(body()) {
  std::packaged_task<decltype(body())()> task(std::move(body));
  auto done = task.get_future();
  std::thread runner(std::move(task));
  if (done.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    std::fprintf(stderr, "ordered pipeline: a run did not end\n");
    std::fflush(stderr);
    std::_Exit(1);
  }
  runner.join();
  return done.get();
}

// What one run saw: the indices taken, whether each carried its own value,
// how it ended, and the fault it rethrew.
struct Seen {
  std::vector<std::size_t> taken;
  bool values_right = true;
  util::PipelineEnd end;
  std::string fault;  // the message of the rethrown exception, or empty
};

enum class Ending { None, ConvertThrows, TakeThrows, TakeStops };

struct Case {
  std::size_t workers;
  std::size_t count;
  Ending ending = Ending::None;
  std::size_t at = 0;  // the index the ending comes at
  // Taking is the slow part, now and then for long: lanes run far ahead of
  // the consumer and wait for it.
  bool slow_take = false;
};

Seen run_case(util::WorkerPool& pool, const Case& c) {
  return bounded([&pool, c] {
    Seen run;
    auto convert = [&](std::size_t i) {
      vary(i);
      if (c.ending == Ending::ConvertThrows && (i == c.at || i == c.at + 3))
        throw std::runtime_error("convert " + std::to_string(i));
      return Element(value_of(i));
    };
    auto take = [&](Element& e, std::size_t i) {
      if (c.slow_take) {
        if (i % 1500 == 7) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        volatile std::size_t sink = 0;
        for (std::size_t k = 0; k < 2000; ++k) sink = sink + k;
      }
      run.taken.push_back(i);
      if (e.value() != value_of(i)) run.values_right = false;
      if (c.ending == Ending::TakeThrows && i == c.at) throw std::runtime_error("take " + std::to_string(i));
      return !(c.ending == Ending::TakeStops && i == c.at);
    };
    try {
      run.end = util::run_ordered<Element>(pool, c.count, convert, take);
    } catch (const std::exception& e) {
      run.fault = e.what();
    }
    return run;
  });
}

std::string describe(const Case& c) {
  return "workers " + std::to_string(c.workers) + ", count " + std::to_string(c.count) + ", ending " +
         std::to_string(static_cast<int>(c.ending)) + " at " + std::to_string(c.at) +
         (c.slow_take ? ", slow take" : "");
}

std::vector<std::size_t> iota(std::size_t n) {
  std::vector<std::size_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = i;
  return out;
}

// Every element is taken once, in input order, and freed by its maker.
TEST(OrderedPipeline, TakesEveryElementInInputOrder) {
  for (std::size_t workers : {0, 1, 2, 3, 7}) {
    util::WorkerPool pool(workers);
    for (std::size_t count : {0, 1, 2, 3, 8, 17, 100, 1000, 3000}) {
      const Case c{workers, count};
      const Seen run = run_case(pool, c);
      EXPECT_EQ(run.fault, "") << describe(c);
      EXPECT_EQ(run.taken, iota(count)) << describe(c);
      EXPECT_TRUE(run.values_right) << describe(c);
      EXPECT_FALSE(run.end.stopped) << describe(c);
      EXPECT_EQ(g_live.load(), 0) << describe(c);
      EXPECT_EQ(g_foreign_frees.load(), 0) << describe(c);
    }
  }
}

// A fault or a stop ends the run: the consumer takes nothing past it, the
// fault is rethrown, and every element made is freed by its maker.
TEST(OrderedPipeline, EndsAtAFaultOrAStopWithEverythingFreed) {
  const Case cases[] = {
      // A conversion throws (at `at` and three further on): the consumer
      // takes only elements before the first failing index.
      {0, 50, Ending::ConvertThrows, 0},
      {0, 50, Ending::ConvertThrows, 20},
      {1, 50, Ending::ConvertThrows, 20},
      {3, 2, Ending::ConvertThrows, 1},
      {3, 400, Ending::ConvertThrows, 0},
      {3, 400, Ending::ConvertThrows, 150},
      {7, 400, Ending::ConvertThrows, 399},
      // Taking throws: rethrown, nothing taken after it.
      {0, 30, Ending::TakeThrows, 10},
      {3, 1, Ending::TakeThrows, 0},
      {3, 400, Ending::TakeThrows, 0},
      {7, 400, Ending::TakeThrows, 250},
      // Taking says to stop.
      {0, 30, Ending::TakeStops, 29},
      {2, 400, Ending::TakeStops, 0},
      {3, 400, Ending::TakeStops, 123},
      {7, 3, Ending::TakeStops, 1},
      // Lanes far ahead of a slow consumer, waiting for it when the run ends.
      {1, 5000, Ending::None, 0, true},
      {3, 5000, Ending::None, 0, true},
      {7, 5000, Ending::None, 0, true},
      {3, 5000, Ending::ConvertThrows, 4000, true},
      {7, 5000, Ending::TakeThrows, 2600, true},
      {3, 5000, Ending::TakeStops, 3000, true},
      {7, 5000, Ending::TakeStops, 10, true},
  };
  for (const Case& c : cases) {
    util::WorkerPool pool(c.workers);
    const Seen run = run_case(pool, c);
    switch (c.ending) {
      case Ending::ConvertThrows: {
        ASSERT_FALSE(run.fault.empty()) << describe(c);
        EXPECT_TRUE(run.fault == "convert " + std::to_string(c.at) ||
                    run.fault == "convert " + std::to_string(c.at + 3))
            << describe(c) << ": " << run.fault;
        // A prefix of the elements before the failing one.
        EXPECT_LE(run.taken.size(), c.at) << describe(c);
        EXPECT_EQ(run.taken, iota(run.taken.size())) << describe(c);
        break;
      }
      case Ending::TakeThrows:
        EXPECT_EQ(run.fault, "take " + std::to_string(c.at)) << describe(c);
        EXPECT_EQ(run.taken, iota(c.at + 1)) << describe(c);
        break;
      case Ending::TakeStops:
        EXPECT_EQ(run.fault, "") << describe(c);
        EXPECT_TRUE(run.end.stopped) << describe(c);
        EXPECT_EQ(run.taken, iota(c.at + 1)) << describe(c);
        break;
      case Ending::None:
        EXPECT_EQ(run.fault, "") << describe(c);
        EXPECT_EQ(run.taken, iota(c.count)) << describe(c);
        break;
    }
    EXPECT_TRUE(run.values_right) << describe(c);
    EXPECT_EQ(g_live.load(), 0) << describe(c);
    EXPECT_EQ(g_foreign_frees.load(), 0) << describe(c);
  }
}

// One pool serves run after run, whatever the last one ended with.
TEST(OrderedPipeline, OnePoolServesRepeatedRuns) {
  util::WorkerPool pool(3);
  const Ending endings[] = {Ending::None, Ending::ConvertThrows, Ending::None, Ending::TakeStops, Ending::TakeThrows};
  for (std::size_t round = 0; round < 60; ++round) {
    const Case c{3, (round * 37) % 211, endings[round % 5], (round * 13) % 50};
    const Seen run = run_case(pool, c);
    if (c.ending == Ending::None || c.at >= c.count) {
      EXPECT_EQ(run.fault, "") << describe(c);
      EXPECT_EQ(run.taken, iota(c.count)) << describe(c);
    }
    EXPECT_TRUE(run.values_right) << describe(c);
    EXPECT_EQ(g_live.load(), 0) << describe(c);
  }
  EXPECT_EQ(g_foreign_frees.load(), 0);
}

// Several threads run pipelines on one pool at once.
TEST(OrderedPipeline, ConcurrentRunsOnOnePool) {
  util::WorkerPool pool(4);
  bounded([&pool] {
    std::vector<std::thread> callers;
    std::atomic<int> wrong{0};
    for (std::size_t t = 0; t < 3; ++t)
      callers.emplace_back([&, t] {
        for (std::size_t round = 0; round < 10; ++round) {
          const std::size_t count = 50 + t * 31 + round;
          std::vector<std::size_t> taken;
          util::run_ordered<Element>(
              pool, count, [](std::size_t i) { return Element(value_of(i)); },
              [&](Element& e, std::size_t i) {
                if (e.value() != value_of(i)) wrong.fetch_add(1);
                taken.push_back(i);
                return true;
              });
          if (taken != iota(count)) wrong.fetch_add(1);
        }
      });
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(wrong.load(), 0);
    return 0;
  });
  EXPECT_EQ(g_live.load(), 0);
  EXPECT_EQ(g_foreign_frees.load(), 0);
}

// An interruption check that says to stop once `g_stop_after` elements are
// taken (installed with an interval of 1, it is asked at every element).
std::atomic<std::size_t> g_taken{0};
std::size_t g_stop_after = 0;

struct StopAfter {
  static bool ask(void*) noexcept { return g_taken.load() >= g_stop_after; }
};

// A check the caller installed before the run is asked between elements:
// once it says to stop, the run ends with Interrupted, every lane released
// (the pool's map does not ask it, so no lane is left waiting for a consumer
// that never comes), and everything freed. An interruption point inside a
// conversion, on the calling thread or a worker, stops nothing and is no
// fault of the run.
TEST(OrderedPipeline, ACheckInstalledBeforeTheRunInterruptsIt) {
  struct Interruption {
    std::size_t workers;
    std::size_t count;
    std::size_t stop_after;
    bool points_in_convert = false;
  };
  const Interruption cases[] = {
      {0, 100, 0},         {0, 100, 30},  {0, 100, 40, true},   {1, 300, 10, true}, {3, 400, 0},         {3, 400, 200},
      {3, 300, 150, true}, {7, 1000, 10}, {7, 1000, 500, true}, {3, 50, 1000},      {3, 20, 1000, true},
  };
  for (const Interruption& c : cases) {
    util::WorkerPool pool(c.workers);
    for (int round = 0; round < 20; ++round) {
      g_taken = 0;
      g_stop_after = c.stop_after;
      const Seen run = bounded([&pool, c] {
        Seen run;
        util::InterruptCheck check(&StopAfter::ask, nullptr, 1);
        try {
          run.end = util::run_ordered<Element>(
              pool, c.count,
              [&](std::size_t i) {
                if (c.points_in_convert) util::interruption_point(1);
                return Element(value_of(i));
              },
              [&](Element& e, std::size_t i) {
                run.taken.push_back(i);
                if (e.value() != value_of(i)) run.values_right = false;
                g_taken.fetch_add(1);
                return true;
              });
        } catch (const std::exception& e) {
          run.fault = e.what();
        }
        return run;
      });
      const std::string what = "workers " + std::to_string(c.workers) + ", count " + std::to_string(c.count) +
                               ", stop after " + std::to_string(c.stop_after) +
                               (c.points_in_convert ? ", points in convert" : "");
      EXPECT_EQ(run.fault, c.stop_after < c.count ? "interrupted" : "") << what;
      // Asked after each element taken, and maybe not before the first.
      const std::size_t want = std::min(c.count, c.stop_after);
      EXPECT_TRUE(run.taken == iota(want) || (want == 0 && run.taken == iota(1))) << what;
      EXPECT_TRUE(run.values_right) << what;
      EXPECT_EQ(g_live.load(), 0) << what;
      EXPECT_EQ(g_foreign_frees.load(), 0) << what;
    }
  }
}

// A worker held up on an element (set aside by the system, here asleep)
// holds up every element after it. Where the run allows it, the calling
// thread converts such an element again itself and takes its own copy;
// the worker's copy is freed by the worker, and nothing is taken twice or
// out of order. A conversion that fails fails the run either way.
TEST(OrderedPipeline, TheCallingThreadRedoesAnElementAWorkerHoldsUp) {
  struct Redo {
    std::size_t workers;
    std::size_t count;
    std::vector<std::size_t> held;  // the elements a worker sleeps on
    bool allowed;                   // the run lets the calling thread redo them
    bool throws = false;            // converting a held element throws
  };
  const Redo cases[] = {
      {1, 40, {3}, true},        {3, 300, {5, 6, 100, 299}, true}, {7, 1000, {2, 500, 501, 502}, true},
      {3, 300, {5, 100}, false}, {3, 300, {7}, true, true},        {0, 50, {3, 4}, true},
  };
  for (const Redo& c : cases) {
    std::string what = "workers " + std::to_string(c.workers) + ", count " + std::to_string(c.count) + ", held";
    for (std::size_t h : c.held) what += " " + std::to_string(h);
    what += c.allowed ? ", redo" : ", no redo";
    util::WorkerPool pool(c.workers);
    const auto held = [&c](std::size_t i) { return std::find(c.held.begin(), c.held.end(), i) != c.held.end(); };
    bounded([&] {
      const std::thread::id caller = std::this_thread::get_id();
      std::vector<std::size_t> taken;
      std::vector<std::size_t> made_here;  // held elements taken as the calling thread made them
      auto convert = [&](std::size_t i) {
        if (held(i) && std::this_thread::get_id() != caller) std::this_thread::sleep_for(std::chrono::milliseconds(60));
        if (c.throws && held(i)) throw std::runtime_error("convert " + std::to_string(i));
        return Element(value_of(i));
      };
      auto take = [&](Element& e, std::size_t i) {
        EXPECT_EQ(e.value(), value_of(i)) << what;
        if (held(i) && e.maker() == caller) made_here.push_back(i);
        taken.push_back(i);
        return true;
      };
      std::string fault;
      try {
        util::run_ordered<Element>(pool, c.count, convert, take, static_cast<std::size_t>(-1),
                                   [&](std::size_t i) { return c.allowed && held(i); });
      } catch (const std::exception& e) {
        fault = e.what();
      }
      if (c.throws) {
        EXPECT_EQ(fault, "convert " + std::to_string(c.held.front())) << what;
        EXPECT_EQ(taken, iota(c.held.front())) << what;
      } else {
        EXPECT_EQ(fault, "") << what;
        EXPECT_EQ(taken, iota(c.count)) << what;
        // Every held element was converted by the calling thread, either
        // because no worker had begun it or as a redo.
        if (c.allowed) {
          EXPECT_EQ(made_here, c.held) << what;
        }
      }
      return 0;
    });
    EXPECT_EQ(g_live.load(), 0) << what;
    EXPECT_EQ(g_foreign_frees.load(), 0) << what;
  }
}

// Taken as they are finished: every element below the take's limit is taken
// exactly once, none at or past it once it is set, an element a worker holds
// up does not hold up the others, and everything is freed by its maker.
TEST(OrderedPipeline, TakesFinishedElementsInAnyOrderBelowTheLimit) {
  struct AnyOrder {
    std::size_t workers;
    std::size_t count;
    std::vector<std::size_t> held;   // the elements a worker sleeps on
    std::vector<std::size_t> stops;  // taking one of these lowers the limit to it
    Ending ending = Ending::None;    // ConvertThrows / TakeThrows at `at`
    std::size_t at = 0;
    bool redo = false;  // the calling thread may redo a held element
    // A worker holds its held element until every other one is taken (at
    // most some seconds), instead of for a while: for runs within the window
    // the lanes may run ahead, where the others can all be taken first.
    bool until_others = false;
  };
  const AnyOrder cases[] = {
      {0, 50, {}, {}},
      {1, 1, {}, {}},
      {3, 300, {0}, {}, Ending::None, 0, false, true},
      {7, 900, {400}, {}, Ending::None, 0, false, true},
      {7, 1000, {0, 1, 500}, {}},
      // Lanes run a window ahead of the lowest untaken element; when it is
      // taken at last, that moves by the whole window at once.
      {3, 3000, {0}, {}},
      {7, 5000, {5, 2000}, {}},
      {2, 4000, {1, 1500}, {3500}},
      {3, 300, {0, 7}, {}, Ending::None, 0, true},
      {3, 400, {}, {250, 120, 399}},
      {7, 400, {3}, {2}},
      {0, 40, {}, {0}},
      {3, 400, {}, {}, Ending::ConvertThrows, 200},
      {7, 400, {}, {}, Ending::TakeThrows, 100},
  };
  for (const AnyOrder& c : cases) {
    std::string what = "workers " + std::to_string(c.workers) + ", count " + std::to_string(c.count) + ", held";
    for (std::size_t h : c.held) what += " " + std::to_string(h);
    what += ", stops";
    for (std::size_t h : c.stops) what += " " + std::to_string(h);
    what += ", ending " + std::to_string(static_cast<int>(c.ending)) + " at " + std::to_string(c.at);
    const auto among = [](const std::vector<std::size_t>& v, std::size_t i) {
      return std::find(v.begin(), v.end(), i) != v.end();
    };
    util::WorkerPool pool(c.workers);
    bounded([&] {
      const std::thread::id caller = std::this_thread::get_id();
      std::vector<std::size_t> taken;
      std::atomic<std::size_t> taken_count{0};
      bool held_made_by_worker = false;
      struct Take {
        std::function<bool(Element&, std::size_t)> f;
        std::size_t stop;
        bool operator()(Element& e, std::size_t i) { return f(e, i); }
        std::size_t limit() const { return stop; }
      } take{nullptr, c.count};
      take.f = [&](Element& e, std::size_t i) {
        EXPECT_EQ(e.value(), value_of(i)) << what;
        EXPECT_LT(i, take.stop) << what;
        if (among(c.held, i) && e.maker() != caller) held_made_by_worker = true;
        taken.push_back(i);
        taken_count.fetch_add(1);
        if (among(c.stops, i)) take.stop = std::min(take.stop, i);
        if (c.ending == Ending::TakeThrows && i == c.at) throw std::runtime_error("take " + std::to_string(i));
        return true;
      };
      auto convert = [&](std::size_t i) {
        if (among(c.held, i) && std::this_thread::get_id() != caller) {
          if (!c.until_others) {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
          } else {
            for (int k = 0; k < 10000 && taken_count.load() < c.count - c.held.size(); ++k)
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }
        if (c.ending == Ending::ConvertThrows && i == c.at) throw std::runtime_error("convert " + std::to_string(i));
        return Element(value_of(i));
      };
      std::string fault;
      util::PipelineEnd end;
      try {
        end = util::run_ordered<Element>(
            pool, c.count, convert, take, static_cast<std::size_t>(-1),
            [&](std::size_t i) { return c.redo && among(c.held, i); }, util::TakeOrder::Finished);
      } catch (const std::exception& e) {
        fault = e.what();
      }
      std::vector<std::size_t> sorted = taken;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) << what << ": taken twice";
      if (c.ending != Ending::None) {
        EXPECT_EQ(fault, (c.ending == Ending::TakeThrows ? "take " : "convert ") + std::to_string(c.at)) << what;
        return 0;
      }
      EXPECT_EQ(fault, "") << what;
      EXPECT_EQ(end.stopped, take.stop < c.count) << what;
      // Every element below the limit, and past it only some taken before it was set.
      const std::vector<std::size_t> below(sorted.begin(), std::lower_bound(sorted.begin(), sorted.end(), take.stop));
      EXPECT_EQ(below, iota(std::min(take.stop, c.count))) << what;
      // A held element a worker converted did not hold up the others: they
      // were all taken before it.
      if (c.until_others && held_made_by_worker) {
        EXPECT_EQ(taken.back(), c.held.front()) << what;
      }
      return 0;
    });
    EXPECT_EQ(g_live.load(), 0) << what;
    EXPECT_EQ(g_foreign_frees.load(), 0) << what;
  }
}

}  // namespace

// A run limited to fewer workers than the pool has converts on no more
// threads than that beside the calling thread (none at 0), and still takes
// every element in input order.
TEST(OrderedPipeline, ARunTakesNoMoreWorkersThanItMay) {
  for (std::size_t workers : {0, 3, 7}) {
    util::WorkerPool pool(workers);
    for (std::size_t most : {0, 1, 2}) {
      for (std::size_t count : {0, 1, 2, 17, 300}) {
        const std::string what = "workers " + std::to_string(workers) + ", most " + std::to_string(most) + ", count " +
                                 std::to_string(count);
        bounded([&] {
          const std::thread::id caller = std::this_thread::get_id();
          std::mutex mutex;
          std::vector<std::thread::id> makers;
          std::vector<std::size_t> taken;
          auto convert = [&](std::size_t i) {
            vary(i);
            if (std::this_thread::get_id() != caller) {
              std::lock_guard lock(mutex);
              if (std::find(makers.begin(), makers.end(), std::this_thread::get_id()) == makers.end())
                makers.push_back(std::this_thread::get_id());
            }
            return Element(value_of(i));
          };
          auto take = [&](Element& e, std::size_t i) {
            EXPECT_EQ(e.value(), value_of(i)) << what;
            taken.push_back(i);
            return true;
          };
          util::run_ordered<Element>(pool, count, convert, take, most);
          EXPECT_EQ(taken, iota(count)) << what;
          EXPECT_LE(makers.size(), most) << what;
          return 0;
        });
        EXPECT_EQ(g_live.load(), 0);
        EXPECT_EQ(g_foreign_frees.load(), 0);
      }
    }
  }
}
