/*
 * Stamps a graph with a new publication record, taking the time from a process-wide clock function
 * that set_stamp_clock can swap.
 */
#include "graph_mutator/publication.hpp"

#include <date/date.h>

#include <atomic>
#include <string>

#include "text/identifiers.hpp"

namespace brintel::graph_mutator {

namespace {

std::atomic<StampClock> g_clock{nullptr};

std::chrono::system_clock::time_point now() {
  // Loaded once, so that the null test and the call use the same pointer even if it is exchanged
  // in between.
  StampClock c = g_clock.load(std::memory_order_acquire);
  return c ? c() : std::chrono::system_clock::now();
}

}  // namespace

StampClock set_stamp_clock(StampClock clock) { return g_clock.exchange(clock, std::memory_order_acq_rel); }

void stamp_publication(graph::StaticGraph& graph) {
  // Whole milliseconds, rounded towards the past, so that the count and the
  // three fraction digits always agree (also before 1970).
  const auto at = std::chrono::floor<std::chrono::milliseconds>(now());
  const std::string millis = std::to_string(at.time_since_epoch().count());
  json::Object pub;
  pub.insert_or_assign("graph_id", json::Value(graph.graphid));
  pub.insert_or_assign("notes", json::Value());
  pub.insert_or_assign("publicationid",
                       json::Value(text::generate_uuid_v5("publication", std::string_view(graph.graphid), millis)));
  // %S writes the fraction because `at` counts milliseconds: 1500 since the epoch gives
  // 1970-01-01T00:00:01.500.
  pub.insert_or_assign("published_time", json::Value(date::format("%Y-%m-%dT%H:%M:%S", at)));
  graph.publication = json::Value(std::move(pub));
}

}  // namespace brintel::graph_mutator
