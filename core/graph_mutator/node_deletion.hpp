// Removing a branch of a model: DeleteNode takes a node and every node below
// it along edges, DeleteNodegroup a nodegroup with every nodegroup below it
// and their nodes; each with the nodegroups, cards, widget bindings and edges
// that belong to them. Top nodes are never removed. Every check runs before
// anything is removed.
#pragma once

#include "graph_mutator/errors.hpp"
#include "graph_mutator/mutation_params.hpp"
#include "graph_mutator/working_graph.hpp"

namespace brintel::graph_mutator {

// The node by alias, else by id. Nodegroups go with it only where a removed
// node is their grouping node (its id is the nodegroup's id).
[[nodiscard]] MutationResult apply_delete_node(WorkingGraph& working, const DeleteNodeParams& params);
[[nodiscard]] MutationResult apply_delete_nodegroup(WorkingGraph& working, const DeleteNodegroupParams& params);

}  // namespace brintel::graph_mutator
