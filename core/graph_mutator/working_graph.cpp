#include "graph_mutator/working_graph.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "text/identifiers.hpp"

namespace brintel::graph_mutator {

namespace {

// Moves the unmarked records to the front, in order, and drops the rest.
template <class Record>
void compact_list(std::vector<Record>& list, std::vector<char>& removed) {
  if (removed.empty()) return;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i < removed.size() && removed[i]) continue;
    if (kept != i) list[kept] = std::move(list[i]);
    ++kept;
  }
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(kept), list.end());
  removed.clear();
}

// Drops the records marked removed at the end of `list` and their marks:
// what stays keeps its place, and the compaction has none of them to move.
template <class Record>
void drop_marked_tail(std::vector<Record>& list, std::vector<char>& removed) {
  while (!list.empty() && list.size() <= removed.size() && removed[list.size() - 1]) list.pop_back();
  if (removed.size() > list.size()) removed.resize(list.size());
}

// Marks the record at `at` removed; false when it already was.
bool mark(std::vector<char>& removed, std::size_t list_size, std::size_t at) {
  if (removed.size() < list_size) removed.resize(list_size, 0);
  if (removed[at]) return false;
  removed[at] = 1;
  return true;
}

// Takes the records of each id out of `lookup` over `list`, marks them
// removed and takes each record newly marked out of the `others` lookups
// over the list, while it still has its keys; `found` is scratch.
template <class Record, class Lookup, class... Others>
void take_marked(Lookup& lookup, std::span<const std::string_view> ids, const std::vector<Record>& list,
                 std::vector<char>& removed, std::vector<std::size_t>& found, Others&... others) {
  for (std::string_view id : ids) {
    lookup.take(id, found);
    for (std::size_t at : found)
      if (mark(removed, list.size(), at)) (others.remove(list, at), ...);
  }
}

// A record list, an absent optional one read as empty.
template <class Record>
const std::vector<Record>& list_of(const std::vector<Record>& list) {
  return list;
}
template <class Record>
const std::vector<Record>& list_of(const std::optional<std::vector<Record>>& list) {
  static const std::vector<Record> none;
  return list ? *list : none;
}

// Appends one record to `list` through `push` (the graph's own append, which
// drops its indices) and adds it to the current lookups over the list. An
// append that moves the records (no room left) drops those lookups instead,
// as their keys view the records' texts.
template <class List, class Push, class... Lookups>
void append(const List& list, Push push, Lookups&... lookups) {
  if (list_of(list).size() == list_of(list).capacity()) (lookups.drop(), ...);
  push();
  const auto& after = list_of(list);
  ((lookups.current() ? lookups.add(after, after.size() - 1) : void()), ...);
}

}  // namespace

const text::Uuid& WorkingGraph::group() {
  // An extension mutation may change the graph's id mid-batch; the ids
  // worked out for the old one go with it.
  if (!group_ || group_of_ != graph_.graphid) {
    group_ = text::uuid_group_namespace({"graph", graph_.graphid});
    group_of_ = graph_.graphid;
    ++group_serial_;
  }
  return *group_;
}

std::uint64_t WorkingGraph::id_group() {
  group();
  return group_serial_;
}

namespace {

// The id's text, held in place.
InlineText id_text(const text::Uuid& id) {
  char text[36];
  id.write_text(text);
  InlineText out(text, sizeof text);
  out.mark_plain();  // hexadecimal digits and hyphens
  return out;
}

}  // namespace

InlineText WorkingGraph::new_id(std::initializer_list<std::string_view> parts) {
  const text::Uuid& ns = group();
  key_.clear();
  for (std::string_view part : parts) key_.append(part);
  return id_text(text::uuid_v5(ns, key_));
}

void WorkingGraph::new_ids(std::span<const std::string_view> keys, InlineText* out) {
  const text::Uuid& ns = group();
  constexpr std::size_t kAtOnce = 8;
  text::Uuid ids[kAtOnce];
  for (std::size_t from = 0; from < keys.size(); from += kAtOnce) {
    const std::size_t n = std::min(kAtOnce, keys.size() - from);
    text::uuid_v5_each(ns, keys.subspan(from, n), ids);
    for (std::size_t i = 0; i < n; ++i) out[from + i] = id_text(ids[i]);
  }
}

// ---- the lists and the lookups over them ----

WorkingGraph::AliasLookup& WorkingGraph::aliases() { return aliases_.ensure(graph_.nodes, removed_.nodes); }

WorkingGraph::NodeLookup& WorkingGraph::ids() { return ids_.ensure(graph_.nodes, removed_.nodes); }

WorkingGraph::NodegroupLookup& WorkingGraph::nodegroups() {
  return nodegroups_.ensure(graph_.nodegroups, removed_.nodegroups);
}

WorkingGraph::DomainLookup& WorkingGraph::domains() { return domains_.ensure(graph_.edges, removed_.edges); }

WorkingGraph::RangeLookup& WorkingGraph::ranges() { return ranges_.ensure(graph_.edges, removed_.edges); }

WorkingGraph::CardLookup& WorkingGraph::card_lookup() { return cards_.ensure(list_of(graph_.cards), removed_.cards); }

WorkingGraph::BindingLookup& WorkingGraph::binding_lookup() {
  return bindings_.ensure(list_of(graph_.cards_x_nodes_x_widgets), removed_.bindings);
}

void WorkingGraph::drop_lookups() {
  aliases_.drop();
  ids_.drop();
  nodegroups_.drop();
  domains_.drop();
  ranges_.drop();
  cards_.drop();
  bindings_.drop();
}

void WorkingGraph::compact() {
  if (!removed_.any) return;
  // Compacting moves records, which the lookups' keys view.
  drop_lookups();
  compact_list(graph_.nodes, removed_.nodes);
  compact_list(graph_.nodegroups, removed_.nodegroups);
  compact_list(graph_.edges, removed_.edges);
  if (graph_.cards) compact_list(*graph_.cards, removed_.cards);
  if (graph_.cards_x_nodes_x_widgets) compact_list(*graph_.cards_x_nodes_x_widgets, removed_.bindings);
  removed_ = Removed{};
}

graph::StaticGraph& WorkingGraph::graph() {
  compact();
  drop_lookups();
  return graph_;
}

void WorkingGraph::invalidate() {
  graph_.invalidate_indices();
  drop_lookups();
}

// ---- lookups ----

graph::StaticNode* WorkingGraph::find_node_by_alias(std::string_view alias) {
  if (const graph::StaticNode* n = graph_.get_node_by_alias(alias))
    return &graph_.nodes[static_cast<std::size_t>(n - graph_.nodes.data())];
  const auto* p = aliases().find(alias);
  return p ? &graph_.nodes[p->first] : nullptr;
}

graph::StaticNode* WorkingGraph::find_node_by_id(std::string_view node_id) {
  const auto* p = ids().find(node_id);
  return p ? &graph_.nodes[p->first] : nullptr;
}

std::expected<graph::StaticNode*, MutationError> WorkingGraph::resolve_node(std::string_view reference) {
  if (graph::StaticNode* n = find_node_by_alias(reference)) return n;
  if (graph::StaticNode* n = find_node_by_id(reference)) return n;
  return std::unexpected(MutationError::node_not_found(std::string(reference)));
}

graph::StaticNodegroup* WorkingGraph::find_nodegroup_by_id(std::string_view nodegroup_id) {
  const auto* p = nodegroups().find(nodegroup_id);
  return p ? &graph_.nodegroups[p->first] : nullptr;
}

const graph::StaticCard* WorkingGraph::find_card_by_nodegroup(std::string_view nodegroup_id) {
  const auto* p = card_lookup().find(nodegroup_id);
  return p ? &(*graph_.cards)[p->first] : nullptr;
}

bool WorkingGraph::node_has_binding(std::string_view node_id) { return binding_lookup().find(node_id) != nullptr; }

bool WorkingGraph::alias_used_by_other_node(std::string_view alias, std::string_view node_id) {
  const auto* p = aliases().find(alias);
  if (!p) return false;
  if (graph_.nodes[p->first].nodeid != node_id) return true;
  for (std::size_t at : p->rest)
    if (graph_.nodes[at].nodeid != node_id) return true;
  return false;
}

// ---- changes ----

void WorkingGraph::push_node(graph::StaticNode&& node) {
  append(graph_.nodes, [&] { graph_.push_node(std::move(node)); }, aliases_, ids_);
}

void WorkingGraph::push_nodegroup(graph::StaticNodegroup&& nodegroup) {
  append(graph_.nodegroups, [&] { graph_.push_nodegroup(std::move(nodegroup)); }, nodegroups_);
}

void WorkingGraph::push_edge(graph::StaticEdge&& edge) {
  append(graph_.edges, [&] { graph_.push_edge(std::move(edge)); }, domains_, ranges_);
}

void WorkingGraph::push_card(graph::StaticCard&& card) {
  append(graph_.cards, [&] { graph_.push_card(std::move(card)); }, cards_);
}

void WorkingGraph::push_binding(graph::StaticCardsXNodesXWidgets&& binding) {
  append(graph_.cards_x_nodes_x_widgets, [&] { graph_.push_card_x_node_x_widget(std::move(binding)); }, bindings_);
}

void WorkingGraph::set_alias(graph::StaticNode& node, std::optional<InlineText> alias) {
  graph_.invalidate_indices();
  const std::size_t at = static_cast<std::size_t>(&node - graph_.nodes.data());
  if (aliases_.current()) aliases_.remove(graph_.nodes, at);
  if (alias)
    node.alias = std::move(*alias);
  else
    node.alias.reset();
  if (aliases_.current()) aliases_.add(graph_.nodes, at);
}

void WorkingGraph::remove_branch(std::span<const std::string_view> node_ids,
                                 std::span<const std::string_view> nodegroup_ids) {
  // The positions of one key at a time, which leaves the lookup over its
  // list with them; the records then leave the other lookups over it.
  std::vector<std::size_t>& found = found_;
  graph_.invalidate_indices();
  removed_.any = true;
  if (graph_.cards_x_nodes_x_widgets)
    take_marked(binding_lookup(), node_ids, *graph_.cards_x_nodes_x_widgets, removed_.bindings, found);
  // An edge goes with either end.
  take_marked(domains(), node_ids, graph_.edges, removed_.edges, found, ranges());
  take_marked(ranges(), node_ids, graph_.edges, removed_.edges, found, domains());
  if (graph_.cards) take_marked(card_lookup(), nodegroup_ids, *graph_.cards, removed_.cards, found);
  take_marked(nodegroups(), nodegroup_ids, graph_.nodegroups, removed_.nodegroups, found);
  take_marked(ids(), node_ids, graph_.nodes, removed_.nodes, found, aliases());
  // Every lookup over the lists is current and has let go of the marked
  // records (their positions and their texts), so those at the ends of their
  // lists can go now; a branch added late in a batch goes without a trace.
  drop_marked_tail(graph_.nodes, removed_.nodes);
  drop_marked_tail(graph_.nodegroups, removed_.nodegroups);
  drop_marked_tail(graph_.edges, removed_.edges);
  if (graph_.cards) drop_marked_tail(*graph_.cards, removed_.cards);
  if (graph_.cards_x_nodes_x_widgets) drop_marked_tail(*graph_.cards_x_nodes_x_widgets, removed_.bindings);
}

}  // namespace brintel::graph_mutator
