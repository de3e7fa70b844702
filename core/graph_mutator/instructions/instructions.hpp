// Graph-building instructions: flat records of an action, a subject, an
// object and parameters, so that a graph can be written as a table with one
// row per step. The first instruction creates (or loads) the graph; each later
// one becomes one graph mutation.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/static_graph.hpp"
#include "graph_mutator/errors.hpp"
#include "graph_mutator/mutations/mutation.hpp"
#include "json/record.hpp"

namespace brintel::graph_mutator {

struct GraphInstruction {
  std::string action;
  std::string subject;  // empty: not given
  std::string object;   // empty: not given
  json::Object params;

  static const json::RecordInfo& json_record();

  // ---- parameter lookups: never fail ----
  // The value under `key` when it is a JSON text.
  std::optional<std::string> get_str(std::string_view key) const;
  std::string get_str_or(std::string_view key, std::string_view fallback) const;
  // The text entries of an object under `key`; none when there are none.
  std::optional<LanguageMap> get_translatable_map(std::string_view key) const;

  // "create_model", "create_branch" or "load_graph".
  bool is_create_action() const;
  // The mutation of any other instruction; an action that names no built-in
  // operation becomes an extension mutation of that name. Every error is
  // InvalidSubgraph.
  [[nodiscard]] std::expected<GraphMutation, MutationError> to_mutation() const;
  // The branch of "add_subgraph" and "update_subgraph": the "subgraph"
  // parameter read as a graph, else the registered graph named by `object`
  // (shared read-only, never changed).
  [[nodiscard]] std::expected<BranchGraph, MutationError> resolve_subgraph() const;
  // The new graph of "create_model" (a resource model) or "create_branch".
  [[nodiscard]] std::expected<graph::StaticGraph, MutationError> to_skeleton_graph() const;
};

struct BuildRequest {
  std::vector<GraphInstruction> instructions;
  // Without an "options" key both switches are off.
  MutationRequestOptions options{false, false};

  static const json::RecordInfo& json_record();
};

// The whole text as one build request, or the reader's message.
[[nodiscard]] json::Result<BuildRequest> read_build_request(std::string_view text);

}  // namespace brintel::graph_mutator
