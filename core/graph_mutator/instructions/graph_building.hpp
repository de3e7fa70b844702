// Building graphs that may start from nothing: a mutation request whose first
// mutation creates the graph, and instruction lists (from a JSON build
// request or from CSV) whose first instruction creates or loads the graph
// and whose others become mutations. Each returns a new graph or one error
// text, and never changes a graph it is given.
#pragma once

#include <vector>

#include "graph/static_graph.hpp"
#include "graph_mutator/engine.hpp"
#include "graph_mutator/extension_registry.hpp"
#include "graph_mutator/instructions/instructions.hpp"

namespace brintel::graph_mutator {

// With `base` (only read), the request's mutations applied to it; a first
// `CreateGraph` is refused. Without one, the first mutation must be
// `CreateGraph`: it makes a skeleton (the given graph id, author and
// description set on it) to which the others are applied. No extension
// mutations.
[[nodiscard]] GraphResult apply_mutations_create_from_json(std::string_view mutations_json,
                                                           const graph::StaticGraph* base);

// Each instruction turned into a mutation (the first that cannot be ends
// everything, with nothing applied), then the batch on `graph`.
[[nodiscard]] GraphResult apply_instructions(const graph::StaticGraph& graph,
                                             const std::vector<GraphInstruction>& instructions,
                                             const MutatorOptions& options, const ExtensionMutationRegistry* registry);

// The text read as a build request ({"instructions": [...], "options": {...}}),
// built without extension mutations.
[[nodiscard]] GraphResult build_graph_from_instructions_json(std::string_view text);

// The first instruction makes the graph ("create_model", "create_branch") or
// copies a registered one ("load_graph", by its id in `subject`); the others
// are applied to it. `registry` (may be null) is only read.
[[nodiscard]] GraphResult build_graph_from_instructions_with_extensions(std::vector<GraphInstruction> instructions,
                                                                        bool autocreate_card, bool autocreate_widget,
                                                                        const ExtensionMutationRegistry* registry);

}  // namespace brintel::graph_mutator
