#include "graph_mutator/engine.hpp"

#include <type_traits>
#include <utility>

#include "graph_mutator/publication.hpp"

namespace brintel::graph_mutator {

namespace {

// One mutation, its parameters handed on from where they stand (the batch
// does not move each mutation out of its list first) to the apply step of
// their kind.
MutationResult apply_one(WorkingGraph& working, GraphMutation& mutation, const MutationContext& context) {
  return std::visit([&](auto&& p) { return apply(working, std::move(p), context); }, std::move(mutation.params));
}

}  // namespace

MutationResult apply_mutation_with_extensions(WorkingGraph& working, GraphMutation mutation,
                                              const MutatorOptions& options,
                                              const ExtensionMutationRegistry* registry) {
  return apply_one(working, mutation, MutationContext{options, registry});
}

namespace {

// Room for the records the additions in the batch append at most, so that
// the lists grow once rather than moving every record several times.
void reserve_for(graph::StaticGraph& g, const std::vector<GraphMutation>& mutations) {
  RecordRoom room;
  for (const GraphMutation& m : mutations)
    std::visit(
        [&](const auto& p) {
          using P = unboxed_t<std::decay_t<decltype(p)>>;
          if constexpr (requires { P::kRoom; }) room += P::kRoom;
        },
        m.params);
  g.nodes.reserve(g.nodes.size() + room.nodes);
  g.nodegroups.reserve(g.nodegroups.size() + room.nodegroups);
  g.edges.reserve(g.edges.size() + room.edges);
  // An absent list stays absent until a record is appended to it.
  if (g.cards) g.cards->reserve(g.cards->size() + room.cards);
  if (g.cards_x_nodes_x_widgets)
    g.cards_x_nodes_x_widgets->reserve(g.cards_x_nodes_x_widgets->size() + room.bindings);
}

// The list a request's mutations are read into, kept by each thread between
// batches with its room: a large batch then neither moves its mutations
// while the list grows nor touches fresh pages. A batch run from within
// another on the same thread (by an extension handler) finds none kept and
// makes its own. A list with room for more than 16 MiB is not kept.
thread_local std::vector<GraphMutation> t_kept_mutations;

std::vector<GraphMutation> take_kept_mutations() { return std::exchange(t_kept_mutations, {}); }

struct KeepMutations {
  std::vector<GraphMutation>& list;
  ~KeepMutations() {
    constexpr std::size_t kKeptRoom = std::size_t{16} << 20;
    if (list.capacity() * sizeof(GraphMutation) > kKeptRoom || list.capacity() <= t_kept_mutations.capacity()) return;
    list.clear();
    t_kept_mutations = std::move(list);
  }
};

// A request read into the list this thread kept.
json::Result<MutationRequest> read_request(std::string_view text) {
  MutationRequest request;
  request.mutations = take_kept_mutations();
  auto read = json::from_text_into(text, request);
  if (!read) {
    KeepMutations{request.mutations};
    return std::unexpected(std::move(read.error()));
  }
  return request;
}

// The batch on a graph of its own, whose indices are current.
GraphResult apply_batch(graph::StaticGraph copy, std::vector<GraphMutation> mutations, const MutatorOptions& options,
                        const ExtensionMutationRegistry* registry, ResultIndices indices) {
  KeepMutations keep{mutations};
  reserve_for(copy, mutations);
  {
    WorkingGraph working(copy);
    const MutationContext context{options, registry};
    for (GraphMutation& m : mutations)
      if (MutationResult r = apply_one(working, m, context); !r)
        return std::unexpected(r.error().to_string());
    working.graph();  // carries out the removals still pending
  }
  stamp_publication(copy);
  if (indices == ResultIndices::build) copy.build_indices();
  return copy;
}

}  // namespace

GraphResult apply_mutations_with_extensions(const graph::StaticGraph& graph, std::vector<GraphMutation> mutations,
                                            const MutatorOptions& options, const ExtensionMutationRegistry* registry) {
  return apply_batch(graph.deep_clone(), std::move(mutations), options, registry, ResultIndices::build);
}

GraphResult apply_mutations_from_json_with_extensions(const graph::StaticGraph& graph, std::string_view mutations_json,
                                                      const ExtensionMutationRegistry* registry) {
  auto request = read_request(mutations_json);
  if (!request) return std::unexpected("Failed to parse mutations JSON: " + request.error());
  return apply_mutations_with_extensions(graph, std::move(request->mutations), MutatorOptions::from(request->options),
                                         registry);
}

GraphResult apply_mutations_from_json_with_extensions(graph::StaticGraph&& graph, std::string_view mutations_json,
                                                      const ExtensionMutationRegistry* registry,
                                                      ResultIndices indices) {
  auto request = read_request(mutations_json);
  if (!request) return std::unexpected("Failed to parse mutations JSON: " + request.error());
  return apply_batch(std::move(graph), std::move(request->mutations), MutatorOptions::from(request->options), registry,
                     indices);
}

GraphResult apply_mutations_from_json(const graph::StaticGraph& graph, std::string_view mutations_json) {
  return apply_mutations_from_json_with_extensions(graph, mutations_json, nullptr);
}

}  // namespace brintel::graph_mutator
