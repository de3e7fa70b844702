/*
 * Bulk operations on sets and on a graph's record lists. Each removal handles a single list, so
 * dropping nodes along with their edges and bindings takes three calls with the same id set. The
 * rewrites look nodes up in the remapper, which must already hold them.
 */
#include "graph_mutator/branch_filters.hpp"

#include <algorithm>

namespace brintel::graph_mutator {

void collect_reverse_map(const OptionalValueMap& in, graph::TextMap<std::string>& out) {
  // Keys come in ascending order, so {a: x, b: x} leaves x -> b. An entry `out` already has for
  // that value is replaced too.
  for (const auto& [key, value] : in)
    if (value) out.insert_or_assign(*value, key);
}

void collect_keys_without_known_value(const OptionalValueMap& in, const TextSet& known, TextSet& out) {
  for (const auto& [key, value] : in)
    if (!value || !known.contains(*value)) out.insert(key);
}

void collect_prefixed(const TextSet& in, std::string_view prefix, TextSet& out) {
  // `in` and `out` must be different sets, since inserting into the set being walked could feed
  // new members back into the loop.
  for (const std::string& member : in) {
    std::string s(prefix);
    s += '_';
    s += member;
    out.insert(std::move(s));
  }
}

void collect_aliases(const std::vector<graph::StaticNode>& nodes, TextSet& out) {
  for (const graph::StaticNode& n : nodes)
    if (n.alias) out.insert(n.alias->str());
}

void remove_listed_nodes(graph::StaticGraph& graph, const TextSet& node_ids) {
  std::erase_if(graph.nodes, [&](const graph::StaticNode& n) { return node_ids.contains(n.nodeid); });
  graph.invalidate_indices();
}

void remove_edges_touching(graph::StaticGraph& graph, const TextSet& node_ids) {
  std::erase_if(graph.edges, [&](const graph::StaticEdge& e) {
    return node_ids.contains(e.domainnode_id) || node_ids.contains(e.rangenode_id);
  });
  graph.invalidate_indices();
}

void remove_bindings_of_listed_nodes(graph::StaticGraph& graph, const TextSet& node_ids) {
  // An absent list stays absent; a present one stays present even when its last binding goes.
  if (!graph.cards_x_nodes_x_widgets) return;
  std::erase_if(*graph.cards_x_nodes_x_widgets,
                [&](const graph::StaticCardsXNodesXWidgets& b) { return node_ids.contains(b.node_id); });
}

std::vector<std::string> remap_node_ids(const std::vector<std::string>& ids, const IdRemapper& remapper) {
  std::vector<std::string> out;
  out.reserve(ids.size());
  // The result can be shorter than the input, so positions need not match: {a, b, c} with b
  // unmapped gives two ids.
  for (const std::string& id : ids)
    if (const std::string* mapped = remapper.get_node(id)) out.push_back(*mapped);
  return out;
}

std::vector<graph::StaticConstraint> remap_card_constraints(const std::vector<graph::StaticConstraint>& constraints,
                                                            IdRemapper& remapper, std::string_view new_card_id) {
  std::vector<graph::StaticConstraint> out;
  out.reserve(constraints.size());
  for (const graph::StaticConstraint& c : constraints) {
    graph::StaticConstraint copy;
    copy.card_id = std::string(new_card_id);
    copy.constraintid = remapper.remap_constraint(c.constraintid);
    // Nodes are only looked up here, so an unmapped one drops out, but the constraint is kept even
    // if its node list ends up empty.
    copy.nodes = remap_node_ids(c.nodes, remapper);
    copy.uniquetoallinstances = c.uniquetoallinstances;
    out.push_back(std::move(copy));
  }
  return out;
}

}  // namespace brintel::graph_mutator
