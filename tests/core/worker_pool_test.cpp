#include "util/worker_pool.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "text/uuid.hpp"

namespace util = brintel::util;

namespace {

// Pools of every shape the process-wide one can take: no workers (one
// processor), one, and several.
const std::size_t kWorkerCounts[] = {0, 1, 3};

TEST(WorkerPool, MapKeepsInputOrderAndRunsEachTaskOnce) {
  for (std::size_t workers : kWorkerCounts) {
    util::WorkerPool pool(workers);
    for (std::size_t n : {0u, 1u, 2u, 7u, 1000u}) {
      std::vector<std::atomic<int>> runs(n);
      auto out = pool.parallel_map(n, [&](std::size_t i) {
        runs[i].fetch_add(1);
        return std::to_string(i * i);
      });
      ASSERT_EQ(out.size(), n);
      for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(out[i], std::to_string(i * i)) << workers << " workers, n=" << n;
        EXPECT_EQ(runs[i].load(), 1) << workers << " workers, n=" << n << ", task " << i;
      }
    }
  }
}

TEST(WorkerPool, ExceptionOfLowestFailingTaskIsRethrownAfterEveryTaskRan) {
  for (std::size_t workers : kWorkerCounts) {
    util::WorkerPool pool(workers);
    const std::size_t n = 200;
    std::vector<std::atomic<int>> runs(n);
    try {
      pool.for_each_index(n, [&](std::size_t i) {
        runs[i].fetch_add(1);
        // The later failure finishes first, so order of completion cannot
        // decide which one is reported.
        if (i == 150) throw std::runtime_error("task 150");
        if (i == 40) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          throw std::out_of_range("task 40");
        }
      });
      ADD_FAILURE() << "no exception with " << workers << " workers";
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "task 40");
    } catch (...) {
      ADD_FAILURE() << "wrong exception with " << workers << " workers";
    }
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(runs[i].load(), 1) << workers << " workers, task " << i;
    // The pool still serves after a failed map.
    EXPECT_EQ(pool.parallel_map(3, [](std::size_t i) { return i + 1; }), (std::vector<std::size_t>{1, 2, 3}));
  }
}

TEST(WorkerPool, CallerRunsTheMapWhileEveryWorkerIsBusy) {
  util::WorkerPool pool(2);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> blocked{0};
  // Another thread's map keeps both workers (and its own thread) waiting.
  std::thread other([&] {
    pool.for_each_index(3, [&](std::size_t) {
      blocked.fetch_add(1);
      released.wait();
    });
  });
  while (blocked.load() < 3) std::this_thread::yield();

  const auto caller = std::this_thread::get_id();
  auto threads = pool.parallel_map(50, [](std::size_t) { return std::this_thread::get_id(); });
  for (const auto& id : threads) EXPECT_EQ(id, caller);

  release.set_value();
  other.join();
}

TEST(WorkerPool, NestedAndConcurrentMapsFinish) {
  util::WorkerPool pool(3);
  std::vector<std::thread> submitters;
  std::vector<std::vector<std::size_t>> results(4);
  for (std::size_t t = 0; t < results.size(); ++t) {
    submitters.emplace_back([&, t] {
      results[t] = pool.parallel_map(20, [&](std::size_t i) {
        auto inner = pool.parallel_map(10, [&](std::size_t j) { return t * 1000 + i * 10 + j; });
        std::size_t sum = 0;
        for (auto v : inner) sum += v;
        return sum;
      });
    });
  }
  for (auto& s : submitters) s.join();
  for (std::size_t t = 0; t < results.size(); ++t) {
    ASSERT_EQ(results[t].size(), 20u);
    for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(results[t][i], 10 * (t * 1000 + i * 10) + 45);
  }
}

TEST(RandomUuid, DistinctAcrossPoolThreads) {
  util::WorkerPool pool(3);
  auto ids = pool.parallel_map(4000, [](std::size_t) { return brintel::text::uuid_v4().to_string(); });
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
}

// Runs `child` in a forked process and returns its wait status; the child
// ends with exit(child()) so that static destructors run, and is killed by
// an alarm should it hang.
int in_child(const std::function<int()>& child) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(30);
    std::exit(child());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

std::size_t sum_of_map(util::WorkerPool& pool, std::size_t n) {
  auto out = pool.parallel_map(n, [](std::size_t i) { return i; });
  std::size_t sum = 0;
  for (auto v : out) sum += v;
  return sum;
}

TEST(ProcessPool, ForkedChildGetsAWorkingPoolAndEveryProcessExitsCleanly) {
  util::WorkerPool& parent_pool = util::worker_pool();
  EXPECT_EQ(sum_of_map(parent_pool, 10000), 10000u * 9999u / 2);
  EXPECT_EQ(&util::worker_pool(), &parent_pool);

  const int status = in_child([&] {
    util::WorkerPool& pool = util::worker_pool();
    const bool fresh = &pool != &parent_pool;
    const bool works = sum_of_map(pool, 10000) == 10000u * 9999u / 2;
    // A grandchild forked from this child needs a pool of its own too.
    const int grandchild = in_child([] { return sum_of_map(util::worker_pool(), 500) == 500u * 499u / 2 ? 0 : 3; });
    const bool grandchild_ok = WIFEXITED(grandchild) && WEXITSTATUS(grandchild) == 0;
    return fresh && works && grandchild_ok ? 0 : 2;
  });
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The parent's pool is untouched by the child.
  EXPECT_EQ(sum_of_map(util::worker_pool(), 100), 4950u);
}

// A failure whose destruction waits until the test lets it go: destroyed
// when a failure of a lower index replaces it, which happens under the map's
// lock, it keeps a worker holding that lock.
std::atomic<bool> g_destroying{false};
std::atomic<bool> g_let_go{false};
struct SlowToDestroy : std::runtime_error {
  using std::runtime_error::runtime_error;
  ~SlowToDestroy() override {
    g_destroying = true;
    for (int k = 0; k < 10000 && !g_let_go; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

// A task forks while a worker holds the map's lock (inside the destructor
// above): the child goes on with the map on its one thread, must not wait for
// that lock (its holder does not exist there), and gets ForkedDuringRun.
TEST(ProcessPool, ChildForkedWhileAWorkerHoldsTheMapsLockFinishes) {
  (void)util::worker_pool();  // installs the fork handler
  util::WorkerPool pool(2);
  const pid_t parent = getpid();
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<std::size_t> caller_index{0};
  std::atomic<int> arrived{0};
  std::atomic<bool> first_thrown{false};
  int child_status = -1;
  bool waited_for_the_lock_holder = false;
  const auto wait_until = [](const std::atomic<bool>& flag) {
    for (int k = 0; k < 10000 && !flag; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return flag.load();
  };
  bool child_forked = false;
  try {
    // Three tasks, one on each thread (each waits until all three started).
    pool.for_each_index(3, [&](std::size_t i) {
      if (std::this_thread::get_id() == caller) caller_index = i;
      ++arrived;
      while (arrived < 3) std::this_thread::yield();
      if (std::this_thread::get_id() == caller) {
        waited_for_the_lock_holder = wait_until(g_destroying);
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
          alarm(10);
          return;  // the child goes on with the map
        }
        waitpid(pid, &child_status, 0);
        g_let_go = true;
        return;
      }
      // The workers: the higher index fails first, the lower one then
      // replaces that failure.
      const std::size_t other = 3 - i - caller_index;
      if (i > other) {
        first_thrown = true;
        throw SlowToDestroy("first");
      }
      wait_until(first_thrown);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      throw std::runtime_error("second");
    });
  } catch (const util::ForkedDuringRun&) {
    child_forked = true;
  } catch (const std::runtime_error& e) {
    if (getpid() == parent) {
      EXPECT_STREQ(e.what(), "second");
    }
  }
  if (getpid() != parent) std::_Exit(child_forked ? 0 : 1);
  EXPECT_TRUE(waited_for_the_lock_holder);
  ASSERT_TRUE(WIFEXITED(child_status)) << "child ended by signal "
                                       << (WIFSIGNALED(child_status) ? WTERMSIG(child_status) : 0);
  EXPECT_EQ(WEXITSTATUS(child_status), 0);
}

TEST(ProcessPool, SizedByTheAffinityMask) {
  const int status = in_child([] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) return 4;
    if (util::usable_processors() != 1) return 5;
    util::WorkerPool& pool = util::worker_pool();
    if (pool.workers() != 0) return 6;
    return sum_of_map(pool, 100) == 4950u ? 0 : 7;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
