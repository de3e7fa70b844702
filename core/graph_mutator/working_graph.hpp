// The engine's working copy of a graph, with the lookups its mutations need
// kept current as the batch runs, so that a batch costs time in proportion
// to its length rather than to its length times the graph's size.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "graph/static_graph.hpp"
#include "graph_mutator/errors.hpp"
#include "text/uuid.hpp"
#include "util/position_index.hpp"
#include "util/spare_block.hpp"

namespace brintel::graph_mutator {

// Key -> the positions in one record list of the records that have that key,
// ascending. Keys are read from the records themselves (the first record
// with the key), so the records must neither move nor change their key while
// the lookup is current (the owner drops it before they do). The table holds
// eight bytes a slot (part of the key's hash and an entry number; open
// addressing, linear probing, at most half full) and the entries, each with
// its key's hash and positions, stand in a list of their own, taken again
// when a key leaves: adding a key allocates nothing as a rule, and a probe
// passes through slots packed eight to a cache line. What find() answers is
// valid until the next change.
// The tables' room is taken from the room the thread kept from its last
// batch and kept again for its next one: a batch builds its lookups over
// the whole lists without asking the allocator for them each time.
template <class Record, std::optional<std::string_view> (*Key)(const Record&)>
class PositionLookup {
 public:
  struct Positions {
    std::size_t first;
    std::vector<std::size_t> rest;  // ascending, each after `first`
  };

  PositionLookup() noexcept : t_(Kept::take()) {}
  ~PositionLookup() { Kept::give_back(t_); }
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
    // Free slots in the room the tables have, growing them only when too small.
    list_ = &list;
    t_.slots.assign(std::bit_ceil(std::max<std::size_t>(16, list.size() * 2)), Slot{});
    t_.entries.clear();
    t_.free.clear();
    size_ = 0;
    for (std::size_t i = 0; i < list.size(); ++i)
      if (i >= removed.size() || !removed[i]) add(list, i);
    current_ = true;
  }

  const Positions* find(std::string_view key) const {
    const Slot* s = slot_of(key, hash(key));
    return s && s->value != kFree ? &t_.entries[s->value].positions : nullptr;
  }

  // `list` is the list the lookup was built over, with a record put at `at`.
  void add(const std::vector<Record>& list, std::size_t at) {
    list_ = &list;
    const std::optional<std::string_view> key = Key(list[at]);
    if (!key) return;
    if ((size_ + 1) * 2 > t_.slots.size()) rehash(std::max<std::size_t>(16, t_.slots.size() * 2));
    const std::uint64_t h = hash(*key);
    Slot& s = *slot_of(*key, h);
    if (s.value == kFree) {
      s.tag = static_cast<std::uint32_t>(h >> 32);
      s.value = new_entry(h, at);
      ++size_;
      return;
    }
    Positions& p = t_.entries[s.value].positions;
    if (at < p.first) {
      p.rest.insert(p.rest.begin(), p.first);
      p.first = at;
    } else {
      p.rest.insert(std::lower_bound(p.rest.begin(), p.rest.end(), at), at);
    }
  }

  // Takes `key` out with all its positions, which are put in `out`, first
  // to last (none when the key is absent).
  void take(std::string_view key, std::vector<std::size_t>& out) {
    out.clear();
    Slot* s = slot_of(key, hash(key));
    if (!s || s->value == kFree) return;
    const Positions& p = t_.entries[s->value].positions;
    out.push_back(p.first);
    out.insert(out.end(), p.rest.begin(), p.rest.end());
    erase(static_cast<std::size_t>(s - t_.slots.data()));
  }

  // Called while the record still has its key.
  void remove(const std::vector<Record>& list, std::size_t at) {
    list_ = &list;
    const std::optional<std::string_view> key = Key(list[at]);
    if (!key) return;
    Slot* s = slot_of(*key, hash(*key));
    if (!s || s->value == kFree) return;
    Positions& p = t_.entries[s->value].positions;
    if (p.first == at) {
      if (p.rest.empty()) {
        erase(static_cast<std::size_t>(s - t_.slots.data()));
        return;
      }
      // The key is read from the first record left (the same text).
      p.first = p.rest.front();
      p.rest.erase(p.rest.begin());
    } else if (auto r = std::lower_bound(p.rest.begin(), p.rest.end(), at); r != p.rest.end() && *r == at) {
      p.rest.erase(r);
    }
  }

 private:
  using Slot = util::position_index_detail::Slot;  // value: an entry number, kFree when empty
  static constexpr std::uint32_t kFree = util::position_index_detail::kFree;

  struct Entry {
    std::uint64_t hash;
    Positions positions;
  };

  // The slots, the entries, and the numbers of the entries free for reuse:
  // one block the thread keeps between batches.
  struct Tables {
    std::vector<Slot> slots;
    std::vector<Entry> entries;
    std::vector<std::uint32_t> free;
    std::size_t held_bytes() const noexcept {
      return slots.capacity() * sizeof(Slot) + entries.capacity() * sizeof(Entry) +
             free.capacity() * sizeof(std::uint32_t);
    }
    void clear() noexcept {
      slots.clear();
      entries.clear();
      free.clear();
    }
  };
  using Kept = util::SpareBlock<Tables, util::spare_cap::kWorkingLookup>;

  static std::uint64_t hash(std::string_view key) { return util::hash_text(key); }

  // An entry for a key first met at `at`: a free one, else a new one.
  std::uint32_t new_entry(std::uint64_t h, std::size_t at) {
    if (!t_.free.empty()) {
      const std::uint32_t e = t_.free.back();
      t_.free.pop_back();
      t_.entries[e].hash = h;
      t_.entries[e].positions.first = at;
      return e;
    }
    // Entry numbers are 32 bits, as in the graph's own indices.
    if (t_.entries.size() >= kFree) throw std::length_error("list too long to index");
    t_.entries.push_back(Entry{h, Positions{at, {}}});
    return static_cast<std::uint32_t>(t_.entries.size() - 1);
  }

  // The slot holding `key`, else the free slot where its probe ends; null
  // while the table has no slots.
  Slot* slot_of(std::string_view key, std::uint64_t h) {
    return const_cast<Slot*>(std::as_const(*this).slot_of(key, h));
  }
  const Slot* slot_of(std::string_view key, std::uint64_t h) const {
    if (t_.slots.empty()) return nullptr;
    const std::size_t mask = t_.slots.size() - 1;
    const auto tag = static_cast<std::uint32_t>(h >> 32);
    for (std::size_t i = h & mask;; i = (i + 1) & mask) {
      const Slot& s = t_.slots[i];
      if (s.value == kFree) return &s;
      if (s.tag != tag) continue;
      const Entry& e = t_.entries[s.value];
      if (e.hash == h && Key((*list_)[e.positions.first]) == key) return &s;
    }
  }

  // A table of `n` slots (a power of two) holding the entries there are.
  void rehash(std::size_t n) {
    t_.slots.assign(n, Slot{});
    const std::size_t mask = n - 1;
    // The entries in use are those not on the free list; a free entry's
    // positions are emptied and its first set to kNone.
    for (std::size_t e = 0; e < t_.entries.size(); ++e) {
      const Entry& entry = t_.entries[e];
      if (entry.positions.first == kNone) continue;
      std::size_t i = entry.hash & mask;
      while (t_.slots[i].value != kFree) i = (i + 1) & mask;
      t_.slots[i].tag = static_cast<std::uint32_t>(entry.hash >> 32);
      t_.slots[i].value = static_cast<std::uint32_t>(e);
    }
  }

  // Frees slot `i` and its entry, moving back the slots after it whose probe
  // passed it, so that every probe still ends at the first free slot.
  void erase(std::size_t i) {
    const std::size_t mask = t_.slots.size() - 1;
    Entry& gone = t_.entries[t_.slots[i].value];
    gone.positions.first = kNone;
    gone.positions.rest.clear();
    t_.free.push_back(t_.slots[i].value);
    for (std::size_t j = (i + 1) & mask; t_.slots[j].value != kFree; j = (j + 1) & mask) {
      const std::size_t home = t_.entries[t_.slots[j].value].hash & mask;
      if (((j - home) & mask) >= ((j - i) & mask)) {
        t_.slots[i] = t_.slots[j];
        i = j;
      }
    }
    t_.slots[i] = Slot{};
    --size_;
  }

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  Tables t_;
  const std::vector<Record>* list_ = nullptr;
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
  // The ids of the keys, in the group of the graph's current id, worked out
  // side by side (up to eight at once cost about as much as one): out[i] is
  // new_id of keys[i].
  void new_ids(std::span<const std::string_view> keys, InlineText* out);
  // A number that changes whenever the id group does (the graph's id
  // changed since): ids worked out under another number are not this
  // group's.
  std::uint64_t id_group();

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
  // f(range node id) of each edge from `node_id`, in edge order; `f` may
  // not change the graph.
  template <class F>
  void for_each_child_id(std::string_view node_id, F&& f) {
    if (const auto* p = domains().find(node_id)) {
      f(std::string_view(graph_.edges[p->first].rangenode_id));
      for (std::size_t at : p->rest) f(std::string_view(graph_.edges[at].rangenode_id));
    }
  }

  // Appends; each drops the graph's own indices as its appends do.
  void push_node(graph::StaticNode&& node);
  void push_nodegroup(graph::StaticNodegroup&& nodegroup);
  void push_edge(graph::StaticEdge&& edge);
  void push_card(graph::StaticCard&& card);
  void push_binding(graph::StaticCardsXNodesXWidgets&& binding);
  // Gives `node` (a node of the graph) the alias, or none.
  void set_alias(graph::StaticNode& node, std::optional<InlineText> alias);

  // Removes the bindings of the nodes, the edges touching them, the cards of
  // the nodegroups, the nodegroups, then the nodes: every record with one of
  // those ids.
  void remove_branch(std::span<const std::string_view> node_ids, std::span<const std::string_view> nodegroup_ids);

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
  // The id group of the graph's current id, made anew when the id changed.
  const text::Uuid& group();
  std::vector<std::size_t> found_;  // remove_branch's buffer
  std::optional<text::Uuid> group_;
  std::uint64_t group_serial_ = 0;
};

}  // namespace brintel::graph_mutator
