// Grafting a published branch graph under a node of a target graph: every
// branch node but the root is copied with a new deterministic id, the root's
// children hang under the target node, aliases are prefixed and made unique,
// names may be prefixed, and every copy records the branch's publication.
#pragma once

#include <optional>
#include <string>

#include "graph/static_graph.hpp"
#include "graph_mutator/branch_graft.hpp"
#include "graph_mutator/errors.hpp"
#include "json/record.hpp"

namespace brintel::graph_mutator {

struct AddSubgraphParams {
  BranchGraph subgraph;
  std::string target_node_id;     // alias or node id of the node the branch hangs under
  std::string ontology_property;  // of the connecting edges; empty keeps the branch edge's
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

}  // namespace brintel::graph_mutator
