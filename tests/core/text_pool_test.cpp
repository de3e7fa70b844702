#include "util/text_pool.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using brintel::util::TextPool;

// Texts of every length up to the limit and across hash neighbourhoods: each
// one kept is found again at the same copy, holds exactly its bytes and a
// zero, and texts that differ in one byte or in length are apart.
TEST(TextPool, KeepsEachTextOnceAndExactly) {
  for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 16u, 17u, 47u, 63u, 64u, 65u, 200u, 256u}) {
    const std::string a = "pool-a-" + std::string(n, 'x');
    std::string b = a;
    b.back() = 'y';
    const std::string text = a.substr(0, std::min(a.size(), TextPool::kMaxLength));
    SCOPED_TRACE(text.size());
    const char* first = TextPool::keep(text);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::string(first), text);
    EXPECT_EQ(TextPool::keep(std::string(text)), first);
    const std::string other = b.substr(0, std::min(b.size(), TextPool::kMaxLength));
    if (other != text) {
      EXPECT_NE(TextPool::keep(other), first);
    }
    if (text.size() < TextPool::kMaxLength) {
      EXPECT_NE(TextPool::keep(text + "z"), first);
    }
  }
  EXPECT_EQ(TextPool::keep(std::string(TextPool::kMaxLength + 1, 'q')), nullptr);
}

// Threads keeping the same texts at once all get the one copy of each.
TEST(TextPool, ThreadsRacingForTheSameTextsGetOneCopy) {
  constexpr int kThreads = 4, kTexts = 200;
  std::vector<std::vector<const char*>> got(kThreads, std::vector<const char*>(kTexts));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kTexts; ++i)
        got[t][i] = TextPool::keep("http://example.org/race/" + std::to_string(i) + "/with-a-longer-tail");
    });
  for (auto& th : threads) th.join();
  for (int i = 0; i < kTexts; ++i) {
    ASSERT_NE(got[0][i], nullptr);
    EXPECT_EQ(std::string(got[0][i]), "http://example.org/race/" + std::to_string(i) + "/with-a-longer-tail");
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(got[t][i], got[0][i]);
  }
}
