// The mutation engine: applies an ordered batch of graph mutations to a copy
// of a graph. The first failure ends the batch and only its text comes back;
// a batch that succeeds returns the copy, stamped with a new publication and
// with its lookup indices built. A graph handed in is only read.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "graph/static_graph.hpp"
#include "graph_mutator/errors.hpp"
#include "graph_mutator/extension_registry.hpp"
#include "graph_mutator/mutations/mutation.hpp"
#include "graph_mutator/working_graph.hpp"

namespace brintel::graph_mutator {

// A new graph, or the text of the failure.
using GraphResult = std::expected<graph::StaticGraph, std::string>;

// Reads the text as a mutation request ("Failed to parse mutations JSON: {}"
// with the reader's message when it does not read) and applies its mutations
// with its options, without extension mutations.
[[nodiscard]] GraphResult apply_mutations_from_json(const graph::StaticGraph& graph, std::string_view mutations_json);
// The same, with extension mutations found in `registry` (may be null).
[[nodiscard]] GraphResult apply_mutations_from_json_with_extensions(const graph::StaticGraph& graph,
                                                                    std::string_view mutations_json,
                                                                    const ExtensionMutationRegistry* registry);
// Whether a batch's result gets its lookup indices; a result that is only to
// be written needs none.
enum class ResultIndices { build, skip };

// The same for a graph the caller gives up (one just read from text, whose
// indices are built): the batch works on it in place instead of on a deep
// copy.
[[nodiscard]] GraphResult apply_mutations_from_json_with_extensions(graph::StaticGraph&& graph,
                                                                    std::string_view mutations_json,
                                                                    const ExtensionMutationRegistry* registry,
                                                                    ResultIndices indices = ResultIndices::build);

// A request read from text into the list of mutations this thread keeps,
// for a caller that looks at the mutations before the batch runs them; the
// reader's message when it does not read.
[[nodiscard]] json::Result<MutationRequest> read_batch_request(std::string_view mutations_json);
// The batch of a request so read, on a graph the caller gives up (as
// apply_mutations_from_json_with_extensions does after reading it).
[[nodiscard]] GraphResult apply_batch_request(graph::StaticGraph&& graph, MutationRequest request,
                                              const ExtensionMutationRegistry* registry,
                                              ResultIndices indices = ResultIndices::build);

// Reads a graph (StaticGraph::from_json_string) for a batch of the calling
// thread, its node, nodegroup and edge lists into the room kept from the
// thread's last batch (see keep_list_room); of its indices only the alias
// index is built, the one a batch asks the graph for.
[[nodiscard]] json::Result<graph::StaticGraph> read_batch_graph(std::string_view graph_json);

// Takes the room of the graph's node, nodegroup, edge, card and binding
// lists for the calling thread's next batch, whose appended records then go
// to memory already in use rather than to fresh pages. For a caller done with
// a batch's result (written out, say); the lists it takes are left empty.
void keep_list_room(graph::StaticGraph& graph) noexcept;

// The batch: a deep copy of `graph`, each mutation applied in order, the
// first failure returned as its display text. `registry` (may be null) is
// only read and must not change while the batch runs.
[[nodiscard]] GraphResult apply_mutations_with_extensions(const graph::StaticGraph& graph,
                                                          std::vector<GraphMutation> mutations,
                                                          const MutatorOptions& options,
                                                          const ExtensionMutationRegistry* registry);

// One mutation on the batch's working copy. A `CreateGraph` is refused; an
// `Extension` goes to the registry's handler. For a caller that holds one
// mutation and a working copy of its own; the batches above apply their
// mutations in place by the same step.
[[nodiscard]] MutationResult apply_mutation_with_extensions(WorkingGraph& working, GraphMutation mutation,
                                                            const MutatorOptions& options,
                                                            const ExtensionMutationRegistry* registry);

}  // namespace brintel::graph_mutator
