// The engine's working copy of a graph, with the lookups its mutations need
// kept current as the batch runs, so that a batch costs time in proportion
// to its length rather than to its length times the graph's size.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "graph/static_graph.hpp"
#include "graph_mutator/errors.hpp"
#include "text/uuid.hpp"
#include "util/text_map.hpp"

namespace brintel::graph_mutator {

// Wraps a graph that one batch owns; nobody else sees it while mutations run.
// Pointers handed out stay valid only until the next change of the lists.
//
// Lookups answer exactly as the plain scans over the lists would: a node by
// alias comes from the graph's alias index while that index is built (it is
// built when the batch starts and dropped by the first change), else it is
// the first node in list order with that alias; a node by id and a card by
// nodegroup are always the first in list order.
//
// Appends go through push_node and push_card, which keep the lookups current.
// Any other change that removes, reorders or re-keys nodes (an alias, a node
// id) must be followed by invalidate(); one that does so only to cards, by
// cards_changed().
class WorkingGraph {
 public:
  explicit WorkingGraph(graph::StaticGraph& graph) : graph_(graph) {}
  WorkingGraph(const WorkingGraph&) = delete;
  WorkingGraph& operator=(const WorkingGraph&) = delete;

  graph::StaticGraph& graph() { return graph_; }

  // The id of `key` in the group of the graph's current id.
  std::string new_id(std::string_view key);

  graph::StaticNode* find_node_by_alias(std::string_view alias);
  graph::StaticNode* find_node_by_id(std::string_view node_id);
  // A reference by alias, else by id; NodeNotFound with the reference.
  [[nodiscard]] std::expected<graph::StaticNode*, MutationError> resolve_node(std::string_view reference);
  const graph::StaticCard* find_card_by_nodegroup(std::string_view nodegroup_id);

  // Appends, dropping the graph's own indices as its appends do.
  void push_node(graph::StaticNode node);
  void push_card(graph::StaticCard card);

  // Drops the graph's indices and these lookups; the lookups are rebuilt on
  // their next use.
  void invalidate();
  // Drops the card lookup only.
  void cards_changed() { cards_current_ = false; }

 private:
  void ensure_alias_lookup();
  void ensure_id_lookup();
  void ensure_card_lookup();

  graph::StaticGraph& graph_;
  // Each lookup is built on its first use and kept current from then on.
  bool aliases_current_ = false;
  bool ids_current_ = false;
  bool cards_current_ = false;
  // The id group of the graph id it was made for.
  std::string group_of_;
  std::optional<text::Uuid> group_;
  // Positions of the first node with each alias and each id, and of the
  // first card of each nodegroup.
  util::TextMap<std::size_t> alias_;
  util::TextMap<std::size_t> id_;
  util::TextMap<std::size_t> card_;
};

}  // namespace brintel::graph_mutator
