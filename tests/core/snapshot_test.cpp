#include "util/snapshot.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace brintel {
namespace {

// A batch's workers read process-wide tables while Python code on the calling
// thread may fork: the child, left with the forking thread alone, must still
// be able to read them (a reader's hold at the fork must not stay with it).
TEST(Snapshot, ReadableInAChildForkedWhileOtherThreadsRead) {
  util::Snapshot<std::vector<int>> table;
  table.update([](std::vector<int>& v) { v.push_back(7); });
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t)
    readers.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) (void)table.get();
    });
  int failed_at = -1;
  for (int k = 0; k < 400 && failed_at < 0; ++k) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      alarm(5);  // a child that cannot take the table ends by the alarm
      const auto v = table.get();
      table.update([](std::vector<int>& w) { w.push_back(8); });
      std::_Exit(v->size() == 1 && table.get()->size() == 2 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed_at = k;
  }
  stop = true;
  for (std::thread& r : readers) r.join();
  EXPECT_EQ(failed_at, -1) << "a child forked while others read could not read the table";
  EXPECT_EQ(table.get()->size(), 1u);
}

}  // namespace
}  // namespace brintel
