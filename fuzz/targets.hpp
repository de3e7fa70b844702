// The fuzz targets: each reads one input and answers an empty text, or what
// went wrong when the reader accepted the input but broke one of its promises
// (its output does not read back to the same thing). Crashes, leaks and
// undefined behaviour are caught by the sanitizers around the call.
//
// The libFuzzer executables (fuzz/main.cpp) and the replay of saved inputs in
// the core tests (fuzz/regressions/<target>/) both reach a target through
// kTargets.
#pragma once

#include <string>
#include <string_view>

#include "graph/static_graph.hpp"
#include "graph_mutator/csv_instructions.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

namespace brintel::fuzz {

// JSON text: what reads also writes, compact and pretty, and reads back equal.
inline std::string json_reader(std::string_view input) {
  auto value = json::parse(input);
  if (!value) return {};
  const std::string compact = json::to_string(*value);
  auto back = json::parse(compact);
  if (!back) return "compact output does not read back: " + back.error();
  if (!(*back == *value)) return "compact round trip changed the value";
  if (json::to_string(*back) != compact) return "compact output is not stable";
  auto pretty = json::parse(json::to_pretty_string(*value));
  if (!pretty) return "pretty output does not read back: " + pretty.error();
  if (!(*pretty == *value)) return "pretty round trip changed the value";
  return {};
}

// A graph export: a graph that reads is written, reads back to the same
// text, and has a schema.
inline std::string graph_reader(std::string_view input) {
  auto graph = graph::StaticGraph::from_json_string(input);
  if (!graph) return {};
  const std::string text = graph->serialize();
  auto again = graph::StaticGraph::from_json_string(text);
  if (!again) return "written graph does not read back: " + again.error();
  if (again->serialize() != text) return "graph round trip changed the text";
  if (!graph->get_schema().is_object()) return "schema is not an object";
  return {};
}

// Graph-building instructions from CSV: no instruction that reads has an
// action that skips its row, and each goes through the mutation converter.
inline std::string csv_instructions(std::string_view input) {
  auto instructions = graph_mutator::parse_instructions_from_csv(input);
  if (!instructions) return {};
  for (const graph_mutator::GraphInstruction& in : *instructions) {
    if (in.action.empty() || in.action.starts_with('#')) return "a row that skips was kept";
    (void)in.to_mutation();
  }
  return {};
}

struct Target {
  std::string_view name;
  std::string (*run)(std::string_view input);
};

inline constexpr Target kTargets[] = {
    {"json_reader", json_reader},
    {"graph_reader", graph_reader},
    {"csv_instructions", csv_instructions},
};

}  // namespace brintel::fuzz
