// Mutations that grow a graph's structure: AddNode (with, as needed, its
// nodegroup, an automatic card, the edge from its parent and an automatic
// widget binding), AddNodegroup and AddEdge. Every id they make is derived
// from the graph's id and the parameters, so one batch always gives the same
// records.
#pragma once

#include "graph_mutator/errors.hpp"
#include "graph_mutator/mutation_params.hpp"
#include "graph_mutator/working_graph.hpp"

namespace brintel::graph_mutator {

[[nodiscard]] MutationResult apply_add_node(WorkingGraph& working, AddNodeParams params, const MutatorOptions& options);
[[nodiscard]] MutationResult apply_add_nodegroup(WorkingGraph& working, AddNodegroupParams params,
                                                 const MutatorOptions& options);
// The node ids are taken as given, unchecked. Cannot fail.
void apply_add_edge(WorkingGraph& working, AddEdgeParams params);

}  // namespace brintel::graph_mutator
