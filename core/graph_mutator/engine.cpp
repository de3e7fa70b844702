#include "graph_mutator/engine.hpp"

#include <type_traits>
#include <utility>

#include "graph_mutator/card_mutations.hpp"
#include "graph_mutator/node_additions.hpp"
#include "graph_mutator/node_deletion.hpp"
#include "graph_mutator/node_edits.hpp"
#include "graph_mutator/publication.hpp"

namespace brintel::graph_mutator {

namespace {

template <class>
inline constexpr bool kUnhandled = false;

MutationResult apply_extension(WorkingGraph& working, ExtensionMutationParams p, const MutatorOptions& options,
                               const ExtensionMutationRegistry* registry) {
  if (!registry) return std::unexpected(MutationError::no_extension_registry(std::move(p.name)));
  ExtensionMutationHandler* handler = registry->get(p.name);
  if (!handler) return std::unexpected(MutationError::extension_not_found(std::move(p.name)));
  MutationResult r = handler->apply(working.graph(), p.params, options);
  // The handler may have changed or replaced anything: nothing looked up
  // before it can be trusted.
  working.invalidate();
  return r;
}

// One mutation, its parameters handed on from where they stand (the batch
// does not move each mutation out of its list first).
MutationResult apply_one(WorkingGraph& working, GraphMutation& mutation, const MutatorOptions& options,
                         const ExtensionMutationRegistry* registry) {
  return std::visit(
      [&](auto&& p) -> MutationResult {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, AddNodeParams>) {
          return apply_add_node(working, std::move(p), options);
        } else if constexpr (std::is_same_v<P, AddNodegroupParams>) {
          return apply_add_nodegroup(working, std::move(p), options);
        } else if constexpr (std::is_same_v<P, AddEdgeParams>) {
          apply_add_edge(working, std::move(p));
          return {};
        } else if constexpr (std::is_same_v<P, Boxed<AddCardParams>>) {
          return apply_add_card(working, std::move(*p));
        } else if constexpr (std::is_same_v<P, AddWidgetParams>) {
          return apply_add_widget(working, std::move(p));
        } else if constexpr (std::is_same_v<P, AddSubgraphParams>) {
          MutationResult r = apply_add_subgraph(working.graph(), std::move(p));
          working.invalidate();
          return r;
        } else if constexpr (std::is_same_v<P, UpdateSubgraphParams>) {
          MutationResult r = apply_update_subgraph(working.graph(), std::move(p));
          working.invalidate();
          return r;
        } else if constexpr (std::is_same_v<P, ConceptChangeCollectionParams>) {
          return apply_concept_change_collection(working, p);
        } else if constexpr (std::is_same_v<P, DeleteCardParams>) {
          return apply_delete_card(working, p);
        } else if constexpr (std::is_same_v<P, DeleteWidgetParams>) {
          return apply_delete_widget(working, p);
        } else if constexpr (std::is_same_v<P, DeleteFunctionParams>) {
          return apply_delete_function(working, p);
        } else if constexpr (std::is_same_v<P, DeleteNodeParams>) {
          return apply_delete_node(working, p);
        } else if constexpr (std::is_same_v<P, DeleteNodegroupParams>) {
          return apply_delete_nodegroup(working, p);
        } else if constexpr (std::is_same_v<P, UpdateNodeParams>) {
          return apply_update_node(working, std::move(p));
        } else if constexpr (std::is_same_v<P, ChangeNodeTypeParams>) {
          return apply_change_node_type(working, std::move(p));
        } else if constexpr (std::is_same_v<P, ChangeCardinalityParams>) {
          return apply_change_cardinality(working, p);
        } else if constexpr (std::is_same_v<P, RenameNodeParams>) {
          return apply_rename_node(working, std::move(p));
        } else if constexpr (std::is_same_v<P, RenameGraphParams>) {
          return apply_rename_graph(working, std::move(p));
        } else if constexpr (std::is_same_v<P, CreateGraphParams>) {
          return std::unexpected(MutationError::other(
              "CreateGraph cannot be used as a regular mutation. Use apply_mutations_create_from_json instead."));
        } else if constexpr (std::is_same_v<P, ExtensionMutationParams>) {
          return apply_extension(working, std::move(p), options, registry);
        } else {
          static_assert(kUnhandled<P>, "every kind of mutation has its handler");
        }
      },
      std::move(mutation.params));
}

}  // namespace

MutationResult apply_mutation_with_extensions(WorkingGraph& working, GraphMutation mutation,
                                              const MutatorOptions& options,
                                              const ExtensionMutationRegistry* registry) {
  return apply_one(working, mutation, options, registry);
}

namespace {

// Room for the records the additions in the batch append at most, so that
// the lists grow once rather than moving every record several times.
void reserve_for(graph::StaticGraph& g, const std::vector<GraphMutation>& mutations) {
  std::size_t nodes = 0, nodegroups = 0, cards = 0, bindings = 0, edges = 0;
  for (const GraphMutation& m : mutations) {
    if (std::holds_alternative<AddNodeParams>(m.params)) {
      ++nodes, ++nodegroups, ++cards, ++bindings, ++edges;
    } else if (std::holds_alternative<AddNodegroupParams>(m.params)) {
      ++nodegroups, ++cards;
    } else if (std::holds_alternative<AddEdgeParams>(m.params)) {
      ++edges;
    } else if (std::holds_alternative<Boxed<AddCardParams>>(m.params)) {
      ++cards;
    } else if (std::holds_alternative<AddWidgetParams>(m.params)) {
      ++bindings;
    }
  }
  g.nodes.reserve(g.nodes.size() + nodes);
  g.nodegroups.reserve(g.nodegroups.size() + nodegroups);
  g.edges.reserve(g.edges.size() + edges);
  // An absent list stays absent until a record is appended to it.
  if (g.cards) g.cards->reserve(g.cards->size() + cards);
  if (g.cards_x_nodes_x_widgets) g.cards_x_nodes_x_widgets->reserve(g.cards_x_nodes_x_widgets->size() + bindings);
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
    for (GraphMutation& m : mutations)
      if (MutationResult r = apply_one(working, m, options, registry); !r)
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
