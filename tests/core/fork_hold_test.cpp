// The process-wide tables across fork(): a batch's workers read them while
// Python code on the calling thread may fork, and the child, left with the
// forking thread alone, must still be able to read and write them (a reader's
// hold at the fork must not stay with it).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "registry/registry.hpp"
#include "resource_fixture.hpp"
#include "resources/conversion/prepared_graph.hpp"
#include "util/locked.hpp"
#include "util/snapshot.hpp"

namespace brintel {
namespace {

// Forks 400 times while three other threads run `read` in a loop. Each child
// runs `child` and exits 0 when it answers true; a child that cannot take a
// lock ends by an alarm. Answers the first fork whose child failed, or -1.
template <class Read, class Child>
int first_failed_fork(Read read, Child child) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t)
    readers.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) read();
    });
  int failed_at = -1;
  for (int k = 0; k < 400 && failed_at < 0; ++k) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      alarm(5);
      std::_Exit(child() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed_at = k;
  }
  stop = true;
  for (std::thread& r : readers) r.join();
  return failed_at;
}

TEST(Snapshot, ReadableInAChildForkedWhileOtherThreadsRead) {
  util::Snapshot<std::vector<int>> table;
  table.update([](std::vector<int>& v) { v.push_back(7); });
  const int failed_at = first_failed_fork([&] { (void)table.get(); },
                                          [&] {
                                            const auto v = table.get();
                                            table.update([](std::vector<int>& w) { w.push_back(8); });
                                            return v->size() == 1 && table.get()->size() == 2;
                                          });
  EXPECT_EQ(failed_at, -1) << "a child forked while others read could not read the table";
  EXPECT_EQ(table.get()->size(), 1u);
}

struct ForkTableTag;

// The process-wide readers-writer tables (graphs, list datatypes, the current
// language): a worker's read hold at the fork would keep the child's writes
// waiting forever.
TEST(Locked, WritableInAChildForkedWhileOtherThreadsRead) {
  auto& table = util::global<std::vector<int>, ForkTableTag>();
  const auto size = [&] { return table.read([](const std::vector<int>& v) { return v.size(); }, std::size_t{0}); };
  ASSERT_TRUE(table.write([](std::vector<int>& v) { v.assign({7}); }));
  const int failed_at = first_failed_fork([&] { (void)size(); },
                                          [&] {
                                            const std::size_t before = size();
                                            const bool wrote = table.write([](std::vector<int>& v) { v.push_back(8); });
                                            return before == 1 && wrote && size() == 2;
                                          });
  EXPECT_EQ(failed_at, -1) << "a child forked while others read could not write to the table";
  EXPECT_EQ(size(), 1u);
}

// The prepared graphs the conversions share: a batch's workers look their
// graph up on every element.
TEST(PreparedGraphs, FoundInAChildForkedWhileOtherThreadsLookThemUp) {
  ASSERT_TRUE(registry::register_graph_owned(fixture::graph()));
  const registry::GraphHandle graph = registry::get_graph(fixture::kGraphId);
  ASSERT_TRUE(graph);
  // Prepared once before the threads start, as a batch prepares its graph
  // before its workers look it up: the forks then meet the table's own lock,
  // not a first preparation's making of the process's lazily made constants
  // (a child forked while another thread makes one waits on it for good).
  ASSERT_TRUE(resources::prepared_graph_for(graph));
  const int failed_at = first_failed_fork([&] { (void)resources::prepared_graph_for(graph); },
                                          [&] { return resources::prepared_graph_for(graph) != nullptr; });
  EXPECT_EQ(failed_at, -1) << "a child forked while others looked a graph up could not look it up";
}

}  // namespace
}  // namespace brintel
