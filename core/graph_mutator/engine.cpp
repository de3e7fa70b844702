#include "graph_mutator/engine.hpp"

#include <iterator>
#include <span>
#include <type_traits>
#include <utility>

#include "graph_mutator/publication.hpp"
#include "util/spare_block.hpp"

namespace brintel::graph_mutator {

namespace {

// One mutation, its parameters handed on from where they stand (the batch
// does not move each mutation out of its list first) to the apply step of
// their kind.
[[nodiscard]] MutationResult apply_one(WorkingGraph& working, GraphMutation& mutation, const MutationContext& context) {
  return std::visit([&](auto&& p) { return apply(working, std::forward<decltype(p)>(p), context); },
                    std::move(mutation.params));
}

}  // namespace

MutationResult apply_mutation_with_extensions(WorkingGraph& working, GraphMutation mutation,
                                              const MutatorOptions& options,
                                              const ExtensionMutationRegistry* registry) {
  return apply_one(working, mutation, MutationContext{options, registry});
}

namespace {

// The graph lists' room, kept by each thread between batches (see
// keep_list_room), one list of each kind up to util::spare_cap::kGraphList
// bytes: the records a batch appends then go to memory that the thread's
// previous batch touched, not to fresh pages, and the room is not given back
// to the system after every batch. A batch run from within another on the
// same thread (by an extension handler) finds none kept.
template <class T>
using KeptList = util::SpareBlock<std::vector<T>, util::spare_cap::kGraphList>;

// Room in `list` for `room` more records: the kept list, when it has that
// room and the list has not, takes the list's records (moved one by one,
// which cannot throw); otherwise the list grows as usual and the kept list
// stays kept.
template <class T>
void reserve_in(std::vector<T>& list, std::size_t room) {
  static_assert(std::is_nothrow_move_constructible_v<T>);
  const std::size_t need = list.size() + room;
  if (list.capacity() >= need) return;
  std::vector<T> kept = KeptList<T>::take();
  if (kept.capacity() < need) {
    KeptList<T>::give_back(kept);
    list.reserve(need);
    return;
  }
  kept.insert(kept.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
  list.swap(kept);
}

// Room for the records the additions in the batch append at most, so that
// the lists grow once rather than moving every record several times.
void reserve_for(graph::StaticGraph& g, const std::vector<GraphMutation>& mutations) {
  RecordRoom room;
  for (const GraphMutation& m : mutations)
    std::visit(
        [&](const auto& p) {
          using P = record_t<std::decay_t<decltype(p)>>;
          if constexpr (requires { P::kRoom; }) room += P::kRoom;
        },
        m.params);
  reserve_in(g.nodes, room.nodes);
  reserve_in(g.nodegroups, room.nodegroups);
  reserve_in(g.edges, room.edges);
  // An absent list stays absent until a record is appended to it.
  if (g.cards) reserve_in(*g.cards, room.cards);
  if (g.cards_x_nodes_x_widgets) reserve_in(*g.cards_x_nodes_x_widgets, room.bindings);
}

// The list a request's mutations are read into, kept by each thread between
// batches with its room: a large batch then neither moves its mutations
// while the list grows nor touches fresh pages. A batch run from within
// another on the same thread (by an extension handler) finds none kept and
// makes its own. A list with room for more than util::spare_cap::kMutations
// bytes is not kept.
using KeptMutations = util::SpareBlock<std::vector<GraphMutation>, util::spare_cap::kMutations>;

struct KeepMutations {
  std::vector<GraphMutation>& list;
  ~KeepMutations() { KeptMutations::give_back(list); }
};

// A request read into the list this thread kept.
[[nodiscard]] json::Result<MutationRequest> read_request(std::string_view text) {
  MutationRequest request;
  request.mutations = KeptMutations::take();
  auto read = json::from_text_into(text, request);
  if (!read) {
    // The list's room is kept for the next request, its mutations dropped.
    {
      const KeepMutations keep{request.mutations};
    }
    return std::unexpected(std::move(read.error()));
  }
  return request;
}

// The batch on a graph of its own, whose indices are current.
[[nodiscard]] GraphResult apply_batch(graph::StaticGraph copy, std::vector<GraphMutation> mutations,
                                      const MutatorOptions& options, const ExtensionMutationRegistry* registry,
                                      ResultIndices indices) {
  KeepMutations keep{mutations};
  reserve_for(copy, mutations);
  {
    WorkingGraph working(copy);
    // The node additions of the batch, each shown to the mutations before
    // it (an addition works out ids for those to come beside its own).
    std::vector<const AddNodeParams*> additions;
    for (const GraphMutation& m : mutations)
      if (const auto* p = std::get_if<AddNodeParams>(&m.params)) additions.push_back(p);
    AdditionIds addition_ids(additions);
    std::size_t passed = 0;
    for (GraphMutation& m : mutations) {
      const bool adds = std::holds_alternative<AddNodeParams>(m.params);
      const MutationContext context{options, registry, &addition_ids, adds ? passed++ : 0};
      if (MutationResult r = apply_one(working, m, context); !r) return std::unexpected(r.error().to_string());
    }
    working.graph();  // carries out the removals still pending
  }
  stamp_publication(copy);
  if (indices == ResultIndices::build) copy.build_indices();
  return copy;
}

}  // namespace

json::Result<graph::StaticGraph> read_batch_graph(std::string_view graph_json) {
  return graph::StaticGraph::from_json_string(
      graph_json, graph::GraphListRoom{KeptList<graph::StaticNode>::take(), KeptList<graph::StaticNodegroup>::take(),
                                       KeptList<graph::StaticEdge>::take(), KeptList<graph::StaticCard>::take(),
                                       KeptList<graph::StaticCardsXNodesXWidgets>::take()});
}

void keep_list_room(graph::StaticGraph& graph) noexcept {
  KeptList<graph::StaticNode>::give_back(graph.nodes);
  KeptList<graph::StaticNodegroup>::give_back(graph.nodegroups);
  KeptList<graph::StaticEdge>::give_back(graph.edges);
  if (graph.cards) KeptList<graph::StaticCard>::give_back(*graph.cards);
  if (graph.cards_x_nodes_x_widgets)
    KeptList<graph::StaticCardsXNodesXWidgets>::give_back(*graph.cards_x_nodes_x_widgets);
}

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

json::Result<MutationRequest> read_batch_request(std::string_view mutations_json) {
  return read_request(mutations_json);
}

GraphResult apply_batch_request(graph::StaticGraph&& graph, MutationRequest request,
                                const ExtensionMutationRegistry* registry, ResultIndices indices) {
  return apply_batch(std::move(graph), std::move(request.mutations), MutatorOptions::from(request.options), registry,
                     indices);
}

GraphResult apply_mutations_from_json_with_extensions(graph::StaticGraph&& graph, std::string_view mutations_json,
                                                      const ExtensionMutationRegistry* registry,
                                                      ResultIndices indices) {
  auto request = read_request(mutations_json);
  if (!request) return std::unexpected("Failed to parse mutations JSON: " + request.error());
  return apply_batch_request(std::move(graph), std::move(*request), registry, indices);
}

GraphResult apply_mutations_from_json(const graph::StaticGraph& graph, std::string_view mutations_json) {
  return apply_mutations_from_json_with_extensions(graph, mutations_json, nullptr);
}

}  // namespace brintel::graph_mutator
