#include "util/interrupt.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "json/record.hpp"
#include "resources/merging/merging.hpp"
#include "skos/reader.hpp"
#include "util/worker_pool.hpp"

namespace util = brintel::util;

namespace {

// A check that counts its questions and says to stop from question
// `stop_at` on (0: never).
struct Asker {
  std::uint32_t stop_at = 0;
  std::uint32_t asked = 0;

  static bool ask(void* context) noexcept {
    auto* self = static_cast<Asker*>(context);
    ++self->asked;
    return self->stop_at != 0 && self->asked >= self->stop_at;
  }
};

TEST(Interrupt, AsksEveryIntervalAndStaysStopped) {
  Asker asker{.stop_at = 3};
  util::InterruptCheck check(&Asker::ask, &asker, 10);
  std::uint32_t steps = 0;
  while (!util::interrupt_requested()) ++steps;
  // Questions at steps 10, 20 and 30: the third says to stop.
  EXPECT_EQ(steps, 29u);
  EXPECT_EQ(asker.asked, 3u);
  EXPECT_TRUE(check.stopped());
  EXPECT_THROW(util::interruption_point(), util::Interrupted);
  EXPECT_EQ(asker.asked, 3u) << "a stopped check is not asked again";
}

TEST(Interrupt, CostsCountTowardsTheIntervalAndNowAsksAtOnce) {
  Asker asker;
  util::InterruptCheck check(&Asker::ask, &asker, 100);
  util::interruption_point(60);
  EXPECT_EQ(asker.asked, 0u);
  util::interruption_point(60);
  EXPECT_EQ(asker.asked, 1u);
  util::interruption_point_now();
  util::interruption_point_now();
  EXPECT_EQ(asker.asked, 3u);
  util::interruption_point(1000);  // a cost beyond the interval asks once
  EXPECT_EQ(asker.asked, 4u);
}

TEST(Interrupt, NoCheckNeverStopsAndChecksNestPerThread) {
  EXPECT_EQ(util::installed_interrupt_check(), nullptr);
  for (int i = 0; i < 100000; ++i) util::interruption_point();
  Asker outer_asker;
  util::InterruptCheck outer(&Asker::ask, &outer_asker, 1);
  {
    Asker inner_asker{.stop_at = 1};
    util::InterruptCheck inner(&Asker::ask, &inner_asker, 1);
    EXPECT_EQ(util::installed_interrupt_check(), &inner);
    EXPECT_THROW(util::interruption_point(), util::Interrupted);
    // Another thread has no check of its own.
    std::thread([] {
      EXPECT_EQ(util::installed_interrupt_check(), nullptr);
      EXPECT_NO_THROW(util::interruption_point_now());
    }).join();
  }
  EXPECT_EQ(util::installed_interrupt_check(), &outer);
  EXPECT_NO_THROW(util::interruption_point());
  EXPECT_FALSE(outer.stopped());
}

// A map submitted under a check that stops stops handing out tasks, waits for
// those running, throws Interrupted, and leaves the pool usable.
TEST(Interrupt, PoolMapStopsHandingOutTasks) {
  for (std::size_t workers : {0u, 1u, 3u}) {
    util::WorkerPool pool(workers);
    const std::size_t n = 20000;
    std::vector<std::atomic<int>> runs(n);
    std::atomic<int> running{0};
    std::atomic<int> overlap{0};
    {
      Asker asker{.stop_at = 2};
      util::InterruptCheck check(&Asker::ask, &asker, util::InterruptCheck::kDefaultInterval);
      const std::thread::id caller = std::this_thread::get_id();
      // A worker's task lasts until the check has said to stop, so the
      // workers cannot finish the map while the submitter waits for its turn.
      EXPECT_THROW(pool.for_each_index(n,
                                       [&](std::size_t i) {
                                         ++running;
                                         runs[i].fetch_add(1);
                                         while (std::this_thread::get_id() != caller && !check.stopped())
                                           std::this_thread::sleep_for(std::chrono::microseconds(20));
                                         --running;
                                       }),
                   util::Interrupted)
          << workers << " workers";
      overlap = running.load();
    }
    EXPECT_EQ(overlap.load(), 0) << "a task was still running when the map returned";
    std::size_t ran = 0;
    for (auto& r : runs) {
      EXPECT_LE(r.load(), 1);
      ran += static_cast<std::size_t>(r.load());
    }
    EXPECT_LT(ran, n / 2) << workers << " workers";
    // Without a check every task runs again.
    for (auto& r : runs) r = 0;
    pool.for_each_index(n, [&](std::size_t i) { runs[i].fetch_add(1); });
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(runs[i].load(), 1) << workers << " workers, task " << i;
  }
}

// A task on the submitting thread that is interrupted inside stops the map
// the same way; the exception of a task that failed otherwise gives way.
TEST(Interrupt, InterruptionInsideATaskStopsTheMap) {
  util::WorkerPool pool(2);
  Asker asker{.stop_at = 1};
  util::InterruptCheck check(&Asker::ask, &asker, 1000000);
  std::atomic<std::size_t> ran{0};
  std::atomic<int> caller_tasks{0};
  const std::thread::id caller = std::this_thread::get_id();
  // The submitter's first task fails, its second is interrupted; the
  // workers' tasks wait for that second task, then keep taking time, so that
  // the stop lands before they could run every task even when the submitter
  // is descheduled between releasing them and being interrupted.
  EXPECT_THROW(pool.for_each_index(100000,
                                   [&](std::size_t) {
                                     ++ran;
                                     if (std::this_thread::get_id() == caller) {
                                       if (++caller_tasks == 1) throw std::runtime_error("first task");
                                       util::interruption_point_now();
                                     }
                                     while (caller_tasks.load() < 2)
                                       std::this_thread::sleep_for(std::chrono::microseconds(20));
                                     std::this_thread::sleep_for(std::chrono::microseconds(50));
                                   }),
               util::Interrupted);
  EXPECT_LT(ran.load(), 100000u);
}

std::string skos_chain(int concepts) {
  std::string xml =
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
      "xmlns:skos=\"http://www.w3.org/2004/02/skos/core#\">\n"
      "<skos:ConceptScheme rdf:about=\"http://ex.org/s\"/>\n";
  for (int i = 0; i < concepts; ++i) {
    const std::string n = std::to_string(i);
    xml += "<skos:Concept rdf:about=\"http://ex.org/c" + n +
           "\"><skos:inScheme rdf:resource=\"http://ex.org/s\"/><skos:prefLabel xml:lang=\"en\">c" + n +
           "</skos:prefLabel></skos:Concept>\n";
  }
  return xml + "</rdf:RDF>\n";
}

// Every stage of a SKOS read (the XML, the assembly) stops at its
// interruption points; the same read without a check completes.
TEST(Interrupt, SkosReadStopsInEachStage) {
  const std::string xml = skos_chain(3000);
  auto whole = brintel::skos::parse_skos_to_collections(xml, "http://ex.org/");
  ASSERT_TRUE(whole);
  ASSERT_EQ(whole->size(), 1u);
  EXPECT_EQ(whole->front().concepts.size(), 3000u);
  std::uint32_t questions = 0;
  {
    Asker count;
    util::InterruptCheck check(&Asker::ask, &count, 64);
    ASSERT_TRUE(brintel::skos::parse_skos_to_collections(xml, "http://ex.org/"));
    questions = count.asked;
  }
  ASSERT_GT(questions, 4u);
  // Stopping at the first question ends in the XML; at the last, in the assembly.
  for (std::uint32_t stop_at : {1u, questions / 2, questions}) {
    Asker asker{.stop_at = stop_at};
    util::InterruptCheck check(&Asker::ask, &asker, 64);
    EXPECT_THROW((void)brintel::skos::parse_skos_to_collections(xml, "http://ex.org/"), util::Interrupted)
        << "stop at question " << stop_at << " of " << questions;
  }
}

// Merging a batch stops between resources.
TEST(Interrupt, BatchMergeStopsBetweenResources) {
  auto batch = [] {
    std::vector<std::vector<brintel::resources::StaticResource>> batches(1);
    for (int i = 0; i < 2000; ++i) {
      auto r = brintel::json::from_text<brintel::resources::StaticResource>(
          R"({"resourceinstance":{"resourceinstanceid":"r)" + std::to_string(i) +
          R"(","graph_id":"g","name":"n"},"tiles":[]})");
      EXPECT_TRUE(r) << r.error();
      batches[0].push_back(std::move(*r));
    }
    return batches;
  };
  EXPECT_EQ(brintel::resources::batch_merge_resources(batch(), false, true).resources.size(), 2000u);
  Asker asker{.stop_at = 2};
  util::InterruptCheck check(&Asker::ask, &asker, util::InterruptCheck::kDefaultInterval);
  EXPECT_THROW((void)brintel::resources::batch_merge_resources(batch(), false, true), util::Interrupted);
  EXPECT_EQ(asker.asked, 2u);
}

}  // namespace
