/*
 * Two kinds of input become a new graph here: a mutation request and an instruction list. The
 * first entry settles the starting graph when none is given, and it is taken off the list before
 * the rest goes on. Both routes then meet in apply_mutations_with_extensions, which applies
 * everything that is left as one batch. When nothing follows the creating entry the batch is
 * skipped, and finished() does the closing steps instead. Failures travel back as plain text.
 */
#include "graph_mutator/instructions/graph_building.hpp"

#include <utility>

#include "graph_mutator/instructions/skeleton.hpp"
#include "graph_mutator/publication.hpp"
#include "registry/registry.hpp"

namespace brintel::graph_mutator {

namespace {

// A graph that no mutation follows: stamped and indexed as a batch leaves it.
graph::StaticGraph finished(graph::StaticGraph g) {
  stamp_publication(g);
  g.build_indices();
  return g;
}

// The skeleton comes with ids derived from the name, and a given graph id is then written over
// them. The top node's own nodeid is left alone, so it still depends on the name and alias and not
// on the given id.
graph::StaticGraph created(CreateGraphParams p) {
  graph::StaticGraph g = create_skeleton_graph(p.name, p.root_alias, p.is_resource, p.root_ontology_class);
  if (p.graph_id) {
    // The old id is kept because the next line overwrites graphid, while the comparisons below
    // still need it to find the records that carry it.
    const std::string derived = std::move(g.graphid);
    g.graphid = *p.graph_id;
    for (graph::StaticNode& n : g.nodes)
      if (n.graph_id == derived) n.graph_id = *p.graph_id;
    // The root is a second copy of the top node, separate from the one in nodes, so both have to
    // change or they would disagree about their graph.
    if (g.root.graph_id == derived) g.root.graph_id = *p.graph_id;
    g.invalidate_indices();  // the alias index holds copies of the nodes
  }
  if (p.author) g.author = std::move(*p.author);
  if (p.description) g.description = graph::StaticTranslatableString::from_string(std::move(*p.description));
  return g;
}

}  // namespace

GraphResult apply_mutations_create_from_json(std::string_view mutations_json, const graph::StaticGraph* base) {
  auto request = read_mutation_request(mutations_json);
  if (!request) return std::unexpected("Failed to parse mutations JSON: " + request.error());
  const MutatorOptions options = MutatorOptions::from(request->options);
  std::vector<GraphMutation>& mutations = request->mutations;
  auto is_create = [](const GraphMutation& m) { return std::holds_alternative<CreateGraphParams>(m.params); };
  // With a base graph an empty list is accepted and goes to the batch, whereas without one it is
  // an error.
  if (base) {
    if (!mutations.empty() && is_create(mutations.front()))
      return std::unexpected("CreateGraph cannot be used when a graph already exists");
    return apply_mutations_with_extensions(*base, std::move(mutations), options, nullptr);
  }
  if (mutations.empty()) return std::unexpected("No graph provided and no mutations to apply");
  if (!is_create(mutations.front())) return std::unexpected("No graph provided and first mutation is not CreateGraph");
  // This moves the parameters out of the first mutation but leaves its entry in the list. The
  // count tested next therefore still includes it, and 1 means that nothing else was requested.
  graph::StaticGraph g = created(std::get<CreateGraphParams>(std::move(mutations.front().params)));
  if (mutations.size() == 1) return finished(std::move(g));
  mutations.erase(mutations.begin());
  return apply_mutations_with_extensions(g, std::move(mutations), options, nullptr);
}

GraphResult apply_instructions(const graph::StaticGraph& graph, const std::vector<GraphInstruction>& instructions,
                               const MutatorOptions& options, const ExtensionMutationRegistry* registry) {
  std::vector<GraphMutation> mutations;
  mutations.reserve(instructions.size());
  for (const GraphInstruction& in : instructions) {
    // Turning an add_subgraph or update_subgraph into a mutation also resolves its branch, so
    // registry lookups for branches are done in this loop, before the batch starts.
    auto m = in.to_mutation();
    if (!m) return std::unexpected(m.error().to_string());
    mutations.push_back(std::move(*m));
  }
  return apply_mutations_with_extensions(graph, std::move(mutations), options, registry);
}

GraphResult build_graph_from_instructions_json(std::string_view text) {
  auto request = read_build_request(text);
  if (!request) return std::unexpected("Failed to parse build request JSON: " + request.error());
  return build_graph_from_instructions_with_extensions(
      std::move(request->instructions), request->options.autocreate_card, request->options.autocreate_widget, nullptr);
}

GraphResult build_graph_from_instructions_with_extensions(std::vector<GraphInstruction> instructions,
                                                          bool autocreate_card, bool autocreate_widget,
                                                          const ExtensionMutationRegistry* registry) {
  if (instructions.empty()) return std::unexpected("No instructions provided");
  const GraphInstruction& first = instructions.front();
  if (!first.is_create_action())
    return std::unexpected("First instruction must be 'create_model', 'create_branch', or 'load_graph', got '" +
                           first.action + "'");
  // A registered graph is only read: the batch (or the finished copy) makes
  // the one copy that is changed.
  registry::GraphHandle registered;
  // Only one of the two is filled. For create actions the handle stays null, and the choices
  // further down test exactly that.
  graph::StaticGraph skeleton;
  if (first.action == "load_graph") {
    registered = registry::get_graph(first.subject);
    if (!registered)
      return std::unexpected("Graph '" + first.subject + "' not found in registry. Call register_graph() first.");
  } else {
    auto made = first.to_skeleton_graph();
    if (!made) return std::unexpected(made.error().to_string());
    skeleton = std::move(*made);
  }
  // finished() modifies the graph it gets, so a registered graph is cloned first. A list with a
  // lone load_graph thus returns a stamped copy and leaves the registry's graph as it was.
  if (instructions.size() == 1) return finished(registered ? registered->deep_clone() : std::move(skeleton));
  // Erasing invalidates the reference `first`, so everything needed from the first instruction
  // must have been read before this point.
  instructions.erase(instructions.begin());
  return apply_instructions(registered ? *registered : skeleton, instructions,
                            MutatorOptions{autocreate_card, autocreate_widget}, registry);
}

}  // namespace brintel::graph_mutator
