// The engine's working copy of a graph, with the lookups its mutations need
// kept current as the batch runs, so that a batch costs time in proportion
// to its length rather than to its length times the graph's size.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "graph/static_graph.hpp"
#include "graph_mutator/errors.hpp"
#include "text/uuid.hpp"
#include "util/spare_block.hpp"

namespace brintel::graph_mutator {

// Key -> the positions in one record list of the records that have that key,
// ascending. Keys are views of the first such record's text, so the records
// must neither move nor change their key while the lookup is current (the
// owner drops it before they do). The entries stand in one table (open
// addressing, linear probing, at most half full), so adding one allocates
// nothing as a rule; what find() answers is valid until the next change.
// The table's room is taken from the room the thread kept from its last
// batch and kept again for its next one: a batch builds its lookups over
// the whole lists without asking the allocator for them each time.
template <class Record, std::optional<std::string_view> (*Key)(const Record&)>
class PositionLookup {
 public:
  struct Positions {
    std::size_t first;
    std::vector<std::size_t> rest;  // ascending, each after `first`
  };

  PositionLookup() noexcept : slots_(KeptSlots::take()) {}
  ~PositionLookup() { KeptSlots::give_back(slots_); }
  PositionLookup(const PositionLookup&) = delete;
  PositionLookup& operator=(const PositionLookup&) = delete;

  bool current() const { return current_; }
  void drop() { current_ = false; }

  // Built from every record not marked removed, unless current.
  PositionLookup& ensure(const std::vector<Record>& list, const std::vector<char>& removed) {
    if (!current_) build(list, removed);
    return *this;
  }

  void build(const std::vector<Record>& list, const std::vector<char>& removed) {
    // Free slots in the room the table has, growing it only when too small.
    slots_.clear();
    slots_.resize(std::bit_ceil(std::max<std::size_t>(16, list.size() * 2)));
    size_ = 0;
    for (std::size_t i = 0; i < list.size(); ++i)
      if (i >= removed.size() || !removed[i]) add(list, i);
    current_ = true;
  }

  const Positions* find(std::string_view key) const {
    const Slot* s = slot_of(key, hash(key));
    return s && s->used ? &s->positions : nullptr;
  }

  void add(const std::vector<Record>& list, std::size_t at) {
    const std::optional<std::string_view> key = Key(list[at]);
    if (!key) return;
    if ((size_ + 1) * 2 > slots_.size()) rehash(std::max<std::size_t>(16, slots_.size() * 2));
    const std::uint64_t h = hash(*key);
    Slot& s = *slot_of(*key, h);
    if (!s.used) {
      s.key = *key;
      s.hash = h;
      s.positions.first = at;
      s.positions.rest.clear();
      s.used = true;
      ++size_;
      return;
    }
    Positions& p = s.positions;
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
    Slot* s = slot_of(*key, hash(*key));
    if (!s || !s->used) return;
    Positions& p = s->positions;
    if (p.first == at) {
      if (p.rest.empty()) {
        erase(static_cast<std::size_t>(s - slots_.data()));
        return;
      }
      p.first = p.rest.front();
      p.rest.erase(p.rest.begin());
    } else if (auto r = std::lower_bound(p.rest.begin(), p.rest.end(), at); r != p.rest.end() && *r == at) {
      p.rest.erase(r);
    } else {
      return;
    }
    // The key may view the record leaving; it moves to the first one left
    // (the same text, so the entry stays where it is).
    if (s->key.data() == key->data()) s->key = *Key(list[p.first]);
  }

 private:
  struct Slot {
    std::string_view key;
    std::uint64_t hash = 0;
    Positions positions{0, {}};
    bool used = false;
  };

  static std::uint64_t hash(std::string_view key) { return util::hash_text(key); }

  // The slot holding `key`, else the free slot where its probe ends; null
  // while the table has no slots.
  Slot* slot_of(std::string_view key, std::uint64_t h) {
    return const_cast<Slot*>(std::as_const(*this).slot_of(key, h));
  }
  const Slot* slot_of(std::string_view key, std::uint64_t h) const {
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (!s.used || (s.hash == h && s.key == key)) return &s;
    }
  }

  // A table of `n` slots (a power of two) holding the entries there are.
  void rehash(std::size_t n) {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(n));
    const std::size_t mask = n - 1;
    for (Slot& s : old) {
      if (!s.used) continue;
      std::size_t i = s.hash & mask;
      while (slots_[i].used) i = (i + 1) & mask;
      slots_[i] = std::move(s);
    }
  }

  // Frees slot `i`, moving back the entries after it whose probe passed it,
  // so that every probe still ends at the first free slot.
  void erase(std::size_t i) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t j = (i + 1) & mask; slots_[j].used; j = (j + 1) & mask) {
      const std::size_t home = slots_[j].hash & mask;
      if (((j - home) & mask) >= ((j - i) & mask)) {
        slots_[i] = std::move(slots_[j]);
        i = j;
      }
    }
    slots_[i].used = false;
    slots_[i].positions.rest.clear();
    --size_;
  }

  using KeptSlots = util::SpareBlock<std::vector<Slot>, util::spare_cap::kWorkingLookup>;

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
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

  // The id of the key made of `parts`, one after another, in the group of
  // the graph's current id. The key is put together in a buffer kept for
  // the batch and the id is held in place: neither takes an allocation.
  InlineText new_id(std::initializer_list<std::string_view> parts);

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
  void push_node(graph::StaticNode&& node);
  void push_nodegroup(graph::StaticNodegroup&& nodegroup);
  void push_edge(graph::StaticEdge&& edge);
  void push_card(graph::StaticCard&& card);
  void push_binding(graph::StaticCardsXNodesXWidgets&& binding);
  // Gives `node` (a node of the graph) the alias, or none.
  void set_alias(graph::StaticNode& node, std::optional<std::string> alias);

  // Removes the bindings of the nodes, the edges touching them, the cards of
  // the nodegroups, the nodegroups, then the nodes: every record with one of
  // those ids.
  void remove_branch(std::span<const InlineText> node_ids, std::span<const InlineText> nodegroup_ids);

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
  std::string key_;  // new_id's buffer
  std::vector<std::size_t> found_;  // remove_branch's buffer
  std::optional<text::Uuid> group_;
};

}  // namespace brintel::graph_mutator
