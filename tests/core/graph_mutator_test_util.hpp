// Shared helpers for the graph mutator's tests: reading fixture graphs,
// expected JSON with derived ids filled in, and a stamp clock fixed for a
// test's lifetime.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "graph/static_graph.hpp"
#include "graph_mutator/publication.hpp"
#include "json/reader.hpp"
#include "json/record.hpp"
#include "json_test_util.hpp"
#include "text/identifiers.hpp"

namespace brintel::test {

inline graph::StaticGraph read_graph(std::string_view text) {
  auto g = graph::StaticGraph::from_json_string(text);
  EXPECT_TRUE(g) << g.error();
  return g ? std::move(*g) : graph::StaticGraph{};
}

// Reads `text` as JSON after replacing each "{key}" (a key without quotes,
// blanks, colons, commas or brackets) by the id of the key in the group of
// `graph_id`, as the mutator derives it.
inline json::Value expected_json(std::string text, std::string_view graph_id) {
  for (std::size_t at = text.find('{'); at != std::string::npos; at = text.find('{', at)) {
    const std::size_t end = text.find('}', at);
    const std::string key = text.substr(at + 1, end - at - 1);
    if (key.empty() || key.find_first_of("\" :,[{") != std::string::npos) {
      ++at;
      continue;
    }
    const std::string id = text::generate_uuid_v5("graph", graph_id, key);
    text.replace(at, end - at + 1, id);
    at += id.size();
  }
  auto v = json::parse(text);
  EXPECT_TRUE(v) << v.error() << "\n" << text;
  return v ? *v : json::Value();
}

// The records of a list from position `from` on, as one JSON array.
template <class T>
json::Value tail(const std::vector<T>& xs, std::size_t from) {
  if (from > xs.size()) from = xs.size();
  return json::to_value(std::vector<T>(xs.begin() + static_cast<std::ptrdiff_t>(from), xs.end()));
}

// Publication stamps read this fixed time while the object lives.
struct FixedStampClock {
  static std::chrono::system_clock::time_point now() {
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(1767225600000));
  }
  FixedStampClock() : previous(graph_mutator::set_stamp_clock(&now)) {}
  ~FixedStampClock() { graph_mutator::set_stamp_clock(previous); }
  FixedStampClock(const FixedStampClock&) = delete;
  FixedStampClock& operator=(const FixedStampClock&) = delete;
  graph_mutator::StampClock previous;
};

}  // namespace brintel::test
