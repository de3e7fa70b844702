// Mutations that change one existing node, or its nodegroup, in place:
// UpdateNode, ChangeNodeType, ChangeCardinality, RenameNode and
// ConceptChangeCollection. Each names its node by alias, else by id; the
// edges, bindings and cards around it, and the graph's separate root record,
// stay as they are. Every check runs before anything changes.
#pragma once

#include "graph_mutator/errors.hpp"
#include "graph_mutator/mutation_params.hpp"
#include "graph_mutator/working_graph.hpp"

namespace brintel::graph_mutator {

[[nodiscard]] MutationResult apply_update_node(WorkingGraph& working, UpdateNodeParams params);
// Refused while a widget binding refers to the node.
[[nodiscard]] MutationResult apply_change_node_type(WorkingGraph& working, ChangeNodeTypeParams params);
// Only the nodegroup's grouping node may change its cardinality.
[[nodiscard]] MutationResult apply_change_cardinality(WorkingGraph& working, const ChangeCardinalityParams& params);
[[nodiscard]] MutationResult apply_rename_node(WorkingGraph& working, RenameNodeParams params);
// Points a concept or concept-list node at another collection.
[[nodiscard]] MutationResult apply_concept_change_collection(WorkingGraph& working,
                                                             const ConceptChangeCollectionParams& params);

}  // namespace brintel::graph_mutator
