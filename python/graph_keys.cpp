/*
 * Makes the str objects used as dict keys for a graph and finds them again by text, node address
 * or index. The constructor interns each distinct text per table, then points the other tables at
 * those same strs, while one list owns the references that the destructor releases. Lookups
 * therefore hand out borrowed pointers, valid only while the table lives. The free functions below
 * fetch a graph's table from its registry entry, or build and store it when there is none.
 */
#include "graph_keys.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "toolkit.hpp"
#include "util/text_map.hpp"

namespace brintel::python::graph_keys {

GraphKeys::GraphKeys(const resources::PreparedGraph& graph) {
  for (const graph::StaticNode& n : graph.graph().nodes) {
    // After a failed str an exception is pending, so the loop stops before making more Python
    // objects.
    if (!ok_) return;
    const auto id = find_or_intern(by_text_id_, n.nodeid.view());
    if (n.nodegroup_id) {
      auto group = by_nodegroup_.find(n.nodegroup_id->view());
      // keep() stores a new copy on every call, so it is reached only when the nodegroup is not in
      // the map yet.
      if (group == by_nodegroup_.end()) group = by_nodegroup_.try_emplace(keep(n.nodegroup_id->view())).first;
      group->second.node_ids.emplace_back(id->first, id->second);
    }
    if (!n.alias || n.alias->empty()) continue;
    const std::string_view alias = n.alias->view();
    const auto it = find_or_intern(by_text_alias_, alias);
    by_node_.emplace(&n, it->second);
    // The prepared graph may hold this node as a separate object, so both addresses lead to the
    // same str. When they are equal, the second emplace changes nothing.
    if (const resources::PreparedNode* p = graph.by_alias(alias)) by_node_.emplace(p->node.get(), it->second);
  }
  by_alias_index_.reserve(graph.alias_count());
  id_by_alias_index_.reserve(graph.alias_count());
  // Element i of both vectors belongs to alias node i, so they must grow together and in index
  // order.
  for (std::uint32_t i = 0; ok_ && i < graph.alias_count(); ++i) {
    const resources::PreparedNode& node = graph.alias_node(i);
    id_by_alias_index_.emplace_back(&node, this->node_id(node.node->nodeid.view()));
    by_alias_index_.push_back(find_or_intern(by_text_alias_, node.node->alias->view())->second);
  }
  for (auto& [group, entry] : by_nodegroup_) {
    NodeIds& ids = entry.node_ids;
    // Equal ids carry the same str pointer, having come from one table, so their pairs are equal
    // and unique() drops the repeats: b, a, b becomes a, b. The prefixes are computed afterwards
    // so that their positions match.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    entry.prefixes.reserve(ids.size());
    for (const auto& id : ids) entry.prefixes.push_back(util::order_prefix(id.first));
    entry.id = node_id(group);
  }
  // The root may be yet another node object. It gets an entry only if its alias already has a str;
  // none is made here.
  if (const resources::PreparedNode& root = graph.root(); root.node && root.node->alias && !root.node->alias->empty())
    if (auto it = by_text_alias_.find(root.node->alias->view()); it != by_text_alias_.end())
      by_node_.emplace(root.node.get(), it->second);
}

GraphKeys::~GraphKeys() {
  // Released with the interpreter lock held (see the header); at interpreter
  // exit the strs are left to the interpreter.
  if (!Py_IsInitialized()) return;
  for (PyObject* s : owned_) Py_XDECREF(s);
}

PyObject* GraphKeys::intern(std::string_view text) {
  PyObject* s = PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  if (!s) {
    ok_ = false;
    return nullptr;
  }
  // May swap `s` for an equal str that is already interned, so the pointer is stored only after
  // this call.
  PyUnicode_InternInPlace(&s);
  owned_.push_back(s);
  return s;
}

PyObject* GraphKeys::alias(std::string_view alias) const {
  auto it = by_text_alias_.find(alias);
  return it == by_text_alias_.end() ? nullptr : it->second;
}

PyObject* GraphKeys::node_id(std::string_view node_id) const {
  auto it = by_text_id_.find(node_id);
  return it == by_text_id_.end() ? nullptr : it->second;
}

const GraphKeys::Nodegroup* GraphKeys::find_nodegroup(std::string_view nodegroup_id) const {
  auto it = by_nodegroup_.find(nodegroup_id);
  if (it == by_nodegroup_.end()) return nullptr;
  // Only hits are remembered, so an unknown nodegroup goes to the map each time. The stored
  // pointer stays good because the map is not changed after construction.
  recent_groups_[recent_slot(nodegroup_id)] = RecentGroup{it->first, &it->second};
  return &it->second;
}

PyObject* GraphKeys::alias_of(const graph::StaticNode* node) const {
  auto it = by_node_.find(node);
  return it == by_node_.end() ? nullptr : it->second;
}

std::size_t GraphKeys::approximate_bytes() const {
  constexpr std::size_t kStrAndEntry = 128;  // a str with its texts and table entries
  // An estimate that grows with the number of strs: 1000 of them count as 128000 bytes plus the
  // object itself.
  return sizeof(*this) + owned_.size() * kStrAndEntry;
}

std::shared_ptr<const GraphKeys> graph_keys(const std::shared_ptr<const resources::PreparedGraph>& graph) {
  using registry::Derived;
  const graph::StaticGraph& g = graph->graph();
  if (registry::DerivedHandle kept = registry::derived(g, Derived::Binding, graph.get()))
    return std::static_pointer_cast<const GraphKeys>(kept);
  auto made = std::make_shared<const GraphKeys>(*graph);
  // A table that failed is not stored, so a later call builds it afresh.
  if (!made->ok()) return nullptr;
  // Read before `made` is moved from, since the order in which call arguments are evaluated is not
  // fixed.
  const std::size_t bytes = made->approximate_bytes();
  return std::static_pointer_cast<const GraphKeys>(
      registry::keep_derived(g, Derived::Binding, std::move(made), bytes, graph.get()));
}

namespace {

// As registered_graph, raising nothing: a null graph when none is
// registered, and null keys when they are not made yet.
RegisteredGraph find_registered_graph(std::string_view graph_id) {
  resources::RegisteredPrepared found = resources::registered_prepared(graph_id, true);
  return RegisteredGraph{std::move(found.graph), std::move(found.prepared),
                         std::static_pointer_cast<const GraphKeys>(std::move(found.binding))};
}

}  // namespace

RegisteredGraph registered_graph(std::string_view graph_id) {
  // Callers must check both `graph` and `keys`: either one being null means an exception is set.
  RegisteredGraph found = find_registered_graph(graph_id);
  if (!found.graph) {
    raise(Error::Key, graph_not_registered_text(graph_id));
  } else if (!found.keys) {
    found.keys = graph_keys(found.prepared);
  }
  return found;
}

}  // namespace brintel::python::graph_keys
