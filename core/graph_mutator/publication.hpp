// The publication record that every graph the mutator hands back carries.
#pragma once

#include <chrono>

#include "graph/static_graph.hpp"

namespace brintel::graph_mutator {

// Replaces the graph's `publication` with {"graph_id", "notes": null,
// "publicationid", "published_time"}: the id is derived from the graph id and
// the stamp time in whole milliseconds since 1970, the time is UTC written as
// "YYYY-MM-DDTHH:MM:SS.mmm". Both come from one reading of the stamp clock.
// Nothing else of the graph changes. Never fails.
void stamp_publication(graph::StaticGraph& graph);

// The clock the stamp reads. Tests set one so that stamps are reproducible;
// null restores the system clock. Returns the clock set before. Not meant to
// be changed while other threads stamp graphs.
using StampClock = std::chrono::system_clock::time_point (*)();
StampClock set_stamp_clock(StampClock clock);

}  // namespace brintel::graph_mutator
