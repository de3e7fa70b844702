// The mutations that copy a published branch graph into a graph, each with
// its parameter record (read from JSON; rows in add_subgraph.cpp and
// update_subgraph.cpp) and its apply step:
//
// - AddSubgraph grafts the branch under a node of the target graph: every
//   branch node but the root is copied with a new deterministic id, the root's
//   children hang under the target node, aliases are prefixed and made unique,
//   names may be prefixed, and every copy records the branch's publication.
// - UpdateSubgraph brings a copy grafted earlier in line with the branch as it
//   is now: copies matched by alias get the branch's current definitions,
//   branch nodes without a copy are added under the target node, and on
//   request copies whose node left the branch are removed. Without an earlier
//   copy under the target node, the update is a first graft.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "graph/static_graph.hpp"
#include "graph_mutator/branch_filters.hpp"
#include "graph_mutator/branch_graft.hpp"
#include "graph_mutator/errors.hpp"
#include "graph_mutator/mutations/options.hpp"
#include "graph_mutator/working_graph.hpp"
#include "json/record.hpp"

namespace brintel::graph_mutator {

// ---- AddSubgraph ----

struct AddSubgraphParams {
  static constexpr std::string_view kMutationName = "AddSubgraph";
  BranchGraph subgraph;
  std::string target_node_id;               // alias or node id of the node the branch hangs under
  std::string ontology_property;            // of the connecting edges; empty keeps the branch edge's
  std::optional<std::string> alias_suffix;  // enters every new id; changes no alias
  std::optional<std::string> alias_prefix;  // "<prefix>_<alias>"
  std::optional<std::string> name_prefix;   // "<prefix> <name>"

  static const json::RecordInfo& json_record();
};

// Appends the copies to the graph's lists (through the append operations,
// which drop the indices they invalidate). Every record is built and checked
// before the first is appended, so a failure leaves the graph unchanged.
//
// Copies whose ids the graph already holds (the same branch grafted here
// before with the same suffix) are refused rather than appended twice.
[[nodiscard]] MutationResult apply_add_subgraph(graph::StaticGraph& graph, AddSubgraphParams params);

// ---- UpdateSubgraph ----

struct UpdateSubgraphParams {
  static constexpr std::string_view kMutationName = "UpdateSubgraph";
  BranchGraph subgraph;
  std::string target_node_id;
  std::string ontology_property;  // of the edges to added nodes; empty keeps the branch edge's
  std::optional<std::string> alias_suffix;
  bool remove_orphaned = false;
  std::optional<std::string> alias_prefix;  // also used to match copies to branch nodes
  std::optional<std::string> name_prefix;

  static const json::RecordInfo& json_record();
};

// The nodes below the target that belong to an earlier graft (node id ->
// alias): a depth-first walk from the target's children that stops at nodes
// without a source publication and fails at a node copied from another
// publication of the branch.
[[nodiscard]] std::expected<OptionalValueMap, MutationError> find_branch_nodes_by_traversal(
    const graph::StaticGraph& graph, const std::string& target_node_id, const std::string& expected_publication_id);

// Every change is worked out and checked before the graph is touched, so a
// failure leaves it unchanged; nodes changed or removed in place drop the
// graph's lookup indices.
//
// A branch node that would be added again under the id its earlier copy
// still holds (its alias changed, it has none, or its copy's alias was made
// unique), or whose nodegroup the earlier graft already copied, is refused
// rather than leaving two records with one id in the graph.
[[nodiscard]] MutationResult apply_update_subgraph(graph::StaticGraph& graph, UpdateSubgraphParams params);

// The two as steps of a batch: on the working graph itself, whose lookups
// are dropped after it.
[[nodiscard]] MutationResult apply(WorkingGraph& working, AddSubgraphParams params, const MutationContext& context);
[[nodiscard]] MutationResult apply(WorkingGraph& working, UpdateSubgraphParams params, const MutationContext& context);

}  // namespace brintel::graph_mutator
