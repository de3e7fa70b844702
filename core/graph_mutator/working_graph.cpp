#include "graph_mutator/working_graph.hpp"

#include <utility>

#include "graph_mutator/identifiers.hpp"

namespace brintel::graph_mutator {

std::string WorkingGraph::new_id(std::string_view key) {
  // An extension mutation may change the graph's id mid-batch.
  if (!group_ || group_of_ != graph_.graphid) {
    group_ = uuid_group_namespace({"graph", graph_.graphid});
    group_of_ = graph_.graphid;
  }
  return generate_uuid_v5(*group_, key);
}

void WorkingGraph::ensure_alias_lookup() {
  if (aliases_current_) return;
  alias_.clear();
  alias_.reserve(graph_.nodes.size());
  for (std::size_t i = 0; i < graph_.nodes.size(); ++i)
    if (graph_.nodes[i].alias) alias_.try_emplace(graph_.nodes[i].alias->str(), i);
  aliases_current_ = true;
}

void WorkingGraph::ensure_id_lookup() {
  if (ids_current_) return;
  id_.clear();
  id_.reserve(graph_.nodes.size());
  for (std::size_t i = 0; i < graph_.nodes.size(); ++i) id_.try_emplace(graph_.nodes[i].nodeid.str(), i);
  ids_current_ = true;
}

void WorkingGraph::ensure_card_lookup() {
  if (cards_current_) return;
  card_.clear();
  if (graph_.cards)
    for (std::size_t i = 0; i < graph_.cards->size(); ++i) card_.try_emplace((*graph_.cards)[i].nodegroup_id.str(), i);
  cards_current_ = true;
}

graph::StaticNode* WorkingGraph::find_node_by_alias(std::string_view alias) {
  if (const graph::StaticNode* n = graph_.get_node_by_alias(alias))
    return &graph_.nodes[static_cast<std::size_t>(n - graph_.nodes.data())];
  ensure_alias_lookup();
  auto it = alias_.find(alias);
  return it == alias_.end() ? nullptr : &graph_.nodes[it->second];
}

graph::StaticNode* WorkingGraph::find_node_by_id(std::string_view node_id) {
  ensure_id_lookup();
  auto it = id_.find(node_id);
  return it == id_.end() ? nullptr : &graph_.nodes[it->second];
}

std::expected<graph::StaticNode*, MutationError> WorkingGraph::resolve_node(std::string_view reference) {
  if (graph::StaticNode* n = find_node_by_alias(reference)) return n;
  if (graph::StaticNode* n = find_node_by_id(reference)) return n;
  return std::unexpected(MutationError::node_not_found(std::string(reference)));
}

const graph::StaticCard* WorkingGraph::find_card_by_nodegroup(std::string_view nodegroup_id) {
  ensure_card_lookup();
  auto it = card_.find(nodegroup_id);
  return it == card_.end() ? nullptr : &(*graph_.cards)[it->second];
}

void WorkingGraph::push_node(graph::StaticNode node) {
  const std::size_t at = graph_.nodes.size();
  if (aliases_current_ && node.alias) alias_.try_emplace(node.alias->str(), at);
  if (ids_current_) id_.try_emplace(node.nodeid.str(), at);
  graph_.push_node(std::move(node));
}

void WorkingGraph::push_card(graph::StaticCard card) {
  const std::size_t at = graph_.cards ? graph_.cards->size() : 0;
  if (cards_current_) card_.try_emplace(card.nodegroup_id.str(), at);
  graph_.push_card(std::move(card));
}

void WorkingGraph::invalidate() {
  graph_.invalidate_indices();
  aliases_current_ = false;
  ids_current_ = false;
  cards_current_ = false;
}

}  // namespace brintel::graph_mutator
