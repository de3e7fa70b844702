// The engine's working copy of a graph, with the lookups its mutations need
// kept current as the batch runs, so that a batch costs time in proportion
// to its length rather than to its length times the graph's size.
#pragma once

#include <algorithm>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "graph/static_graph.hpp"
#include "graph_mutator/errors.hpp"
#include "text/uuid.hpp"

namespace brintel::graph_mutator {

// Key -> the positions in one record list of the records that have that key,
// ascending. Keys are views of the first such record's text, so the records
// must neither move nor change their key while the lookup is current (the
// owner drops it before they do).
template <class Record, std::optional<std::string_view> (*Key)(const Record&)>
class PositionLookup {
 public:
  struct Positions {
    std::size_t first;
    std::vector<std::size_t> rest;  // ascending, each after `first`
  };

  bool current() const { return current_; }
  void drop() { current_ = false; }

  // Built from every record not marked removed, unless current.
  PositionLookup& ensure(const std::vector<Record>& list, const std::vector<char>& removed) {
    if (!current_) build(list, removed);
    return *this;
  }

  void build(const std::vector<Record>& list, const std::vector<char>& removed) {
    map_.clear();
    map_.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
      if (i >= removed.size() || !removed[i]) add(list, i);
    current_ = true;
  }

  const Positions* find(std::string_view key) const {
    auto it = map_.find(key);
    return it == map_.end() ? nullptr : &it->second;
  }

  void add(const std::vector<Record>& list, std::size_t at) {
    const std::optional<std::string_view> key = Key(list[at]);
    if (!key) return;
    auto [it, fresh] = map_.try_emplace(*key, Positions{at, {}});
    if (fresh) return;
    Positions& p = it->second;
    if (at < p.first) {
      p.rest.insert(p.rest.begin(), p.first);
      p.first = at;
    } else {
      p.rest.insert(std::lower_bound(p.rest.begin(), p.rest.end(), at), at);
    }
  }

  // Called while the record still has its key.
  void remove(const std::vector<Record>& list, std::size_t at) {
    const std::optional<std::string_view> key = Key(list[at]);
    if (!key) return;
    auto it = map_.find(*key);
    if (it == map_.end()) return;
    Positions& p = it->second;
    if (p.first == at) {
      if (p.rest.empty()) {
        map_.erase(it);
        return;
      }
      p.first = p.rest.front();
      p.rest.erase(p.rest.begin());
    } else if (auto r = std::lower_bound(p.rest.begin(), p.rest.end(), at); r != p.rest.end() && *r == at) {
      p.rest.erase(r);
    } else {
      return;
    }
    // The key may view the record leaving; it moves to the first one left.
    if (it->first.data() == key->data()) {
      auto handle = map_.extract(it);
      handle.key() = *Key(list[handle.mapped().first]);
      map_.insert(std::move(handle));
    }
  }

 private:
  std::unordered_map<std::string_view, Positions> map_;
  bool current_ = false;
};

namespace working_keys {
inline std::optional<std::string_view> node_id(const graph::StaticNode& n) { return n.nodeid; }
// Any alias that is present, the empty one included: a lookup by alias finds
// what a scan of the list comparing aliases would.
inline std::optional<std::string_view> node_alias(const graph::StaticNode& n) {
  if (!n.alias) return std::nullopt;
  return *n.alias;
}
inline std::optional<std::string_view> nodegroup_id(const graph::StaticNodegroup& g) { return g.nodegroupid; }
inline std::optional<std::string_view> edge_domain(const graph::StaticEdge& e) { return e.domainnode_id; }
inline std::optional<std::string_view> edge_range(const graph::StaticEdge& e) { return e.rangenode_id; }
inline std::optional<std::string_view> card_nodegroup(const graph::StaticCard& c) { return c.nodegroup_id; }
inline std::optional<std::string_view> binding_node(const graph::StaticCardsXNodesXWidgets& b) { return b.node_id; }
}  // namespace working_keys

// Wraps a graph that one batch owns; nobody else sees it while mutations run.
// Pointers handed out stay valid only until the next change of the lists.
//
// Lookups answer exactly as the plain scans over the lists would: a node by
// alias comes from the graph's alias index while that index is built (it is
// built when the batch starts and dropped by the first change), else it is
// the first node in list order with that alias; a node by id, a nodegroup by
// id and a card by nodegroup are always the first in list order.
//
// Removals (remove_branch) only mark records and take them out of the
// lookups; the lists are compacted, keeping the order of what stays, when
// graph() is next asked for. Records appended meanwhile go after the marked
// ones, so the lists end exactly as if each removal had been carried out at
// once. Every other change goes through the members here (appends, alias
// changes), which keep the lookups current, or through graph(), which hands
// out the compacted graph and drops the lookups, since its caller may change
// anything; they are rebuilt on their next use. A caller that changes the
// lists through a graph() reference it keeps while using the lookups must
// call invalidate() (or, for cards only, cards_changed()) after the change.
class WorkingGraph {
 public:
  explicit WorkingGraph(graph::StaticGraph& graph) : graph_(graph) {}
  WorkingGraph(const WorkingGraph&) = delete;
  WorkingGraph& operator=(const WorkingGraph&) = delete;

  // The graph with every removal carried out; the lookups are dropped.
  graph::StaticGraph& graph();
  // Fields that no list change touches, read without compacting.
  const std::string& graph_id() const { return graph_.graphid; }
  const graph::StaticNode& root() const { return graph_.root; }

  // The id of `key` in the group of the graph's current id.
  std::string new_id(std::string_view key);

  graph::StaticNode* find_node_by_alias(std::string_view alias);
  graph::StaticNode* find_node_by_id(std::string_view node_id);
  // A reference by alias, else by id; NodeNotFound with the reference.
  [[nodiscard]] std::expected<graph::StaticNode*, MutationError> resolve_node(std::string_view reference);
  graph::StaticNodegroup* find_nodegroup_by_id(std::string_view nodegroup_id);
  const graph::StaticCard* find_card_by_nodegroup(std::string_view nodegroup_id);
  // Whether any card-node-widget binding names the node.
  bool node_has_binding(std::string_view node_id);
  // Whether a node whose id is not `node_id` has exactly `alias`.
  bool alias_used_by_other_node(std::string_view alias, std::string_view node_id);
  // The range node id of each edge from `node_id`, in edge order.
  std::vector<std::string_view> child_ids(std::string_view node_id);

  // Appends; each drops the graph's own indices as its appends do.
  void push_node(graph::StaticNode node);
  void push_nodegroup(graph::StaticNodegroup nodegroup);
  void push_edge(graph::StaticEdge edge);
  void push_card(graph::StaticCard card);
  void push_binding(graph::StaticCardsXNodesXWidgets binding);
  // Gives `node` (a node of the graph) the alias, or none.
  void set_alias(graph::StaticNode& node, std::optional<std::string> alias);

  // Removes the bindings of the nodes, the edges touching them, the cards of
  // the nodegroups, the nodegroups, then the nodes: every record with one of
  // those ids.
  void remove_branch(const std::vector<std::string>& node_ids, const std::vector<std::string>& nodegroup_ids);

  // Drops the graph's indices and these lookups.
  void invalidate();
  // Drops the card lookup only.
  void cards_changed() { cards_.drop(); }

 private:
  using NodeLookup = PositionLookup<graph::StaticNode, working_keys::node_id>;
  using AliasLookup = PositionLookup<graph::StaticNode, working_keys::node_alias>;
  using NodegroupLookup = PositionLookup<graph::StaticNodegroup, working_keys::nodegroup_id>;
  using DomainLookup = PositionLookup<graph::StaticEdge, working_keys::edge_domain>;
  using RangeLookup = PositionLookup<graph::StaticEdge, working_keys::edge_range>;
  using CardLookup = PositionLookup<graph::StaticCard, working_keys::card_nodegroup>;
  using BindingLookup = PositionLookup<graph::StaticCardsXNodesXWidgets, working_keys::binding_node>;

  // Marks of the records removed but not yet compacted, one list each.
  struct Removed {
    std::vector<char> nodes, nodegroups, edges, cards, bindings;
    bool any = false;
  };

  void compact();
  void drop_lookups();
  AliasLookup& aliases();
  NodeLookup& ids();
  NodegroupLookup& nodegroups();
  DomainLookup& domains();
  RangeLookup& ranges();
  CardLookup& card_lookup();
  BindingLookup& binding_lookup();

  graph::StaticGraph& graph_;
  // Each lookup is built on its first use and kept current from then on.
  AliasLookup aliases_;
  NodeLookup ids_;
  NodegroupLookup nodegroups_;
  DomainLookup domains_;
  RangeLookup ranges_;
  CardLookup cards_;
  BindingLookup bindings_;
  Removed removed_;
  // The id group of the graph id it was made for.
  std::string group_of_;
  std::optional<text::Uuid> group_;
};

}  // namespace brintel::graph_mutator
