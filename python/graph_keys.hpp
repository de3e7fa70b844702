// The first tier of the binding's str cache (str_cache.hpp has the second):
// Python str objects for the dict keys that repeat across results, one per
// node alias and node id of a registered graph, made once per graph and
// shared by every call. Every str is interned, so its hash is computed once
// and dict lookups compare it by identity. They are held in the graph's
// registry entry (registry::Derived::Binding), so they go when the graph is
// replaced.
//
// Everything here needs the interpreter lock: the tables are looked up, made
// and released only by the calling thread of a conversion, never by workers.
#pragma once

#include <Python.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "graph/nodes.hpp"
#include "registry/registry.hpp"
#include "resources/conversion/prepared_graph.hpp"
#include "util/same_bytes.hpp"
#include "util/text_map.hpp"

namespace brintel::python::graph_keys {

class GraphKeys {
 public:
  // The table of `graph`'s keys. It keeps copies of the texts and refers to
  // nothing of the graph but its node objects' addresses (compared, never
  // read), so it may outlive the graph; `alias_of` is only meaningful while
  // the graph lives.
  explicit GraphKeys(const resources::PreparedGraph& graph);
  GraphKeys(const GraphKeys&) = delete;
  GraphKeys& operator=(const GraphKeys&) = delete;
  ~GraphKeys();

  // Borrowed str of one of the graph's node aliases or node ids; null (no
  // exception) when the text is none of them.
  PyObject* alias(std::string_view alias) const;
  PyObject* node_id(std::string_view node_id) const;
  // Borrowed str of a node's alias, found by the node object: a node of the
  // graph's node list or the shared node the prepared graph holds for it.
  // Null when the node is neither or has no alias.
  PyObject* alias_of(const graph::StaticNode* node) const;
  // Borrowed str of the alias of the prepared graph's alias node `index`.
  PyObject* alias_at(std::uint32_t index) const { return by_alias_index_[index]; }
  // Borrowed str of the node id of `node` when it is one of the prepared
  // graph's alias nodes (found by its index, the node compared, not read
  // beyond its index); null otherwise.
  PyObject* node_id_of(const resources::PreparedNode* node) const {
    const std::uint32_t i = node->alias_index;
    if (i >= id_by_alias_index_.size() || id_by_alias_index_[i].first != node) return nullptr;
    return id_by_alias_index_[i].second;
  }
  // Borrowed str of the node id of the prepared graph's alias node `index`;
  // null when there is no such node.
  PyObject* alias_node_id(std::uint32_t index) const {
    return index < id_by_alias_index_.size() ? id_by_alias_index_[index].second : nullptr;
  }
  // A nodegroup that the graph's nodes name: the borrowed str of its own id
  // (null when no node has that id), and the node ids of its nodes with
  // their borrowed strs, in ascending byte order (the order of a tile's data
  // keys), each once. Null for a nodegroup none of the graph's nodes names.
  // `prefixes[i]` is util::order_prefix of node_ids[i].
  using NodeIds = std::vector<std::pair<std::string_view, PyObject*>>;
  struct Nodegroup {
    PyObject* id = nullptr;
    NodeIds node_ids;
    std::vector<std::uint64_t> prefixes;
  };
  const Nodegroup* nodegroup(std::string_view nodegroup_id) const {
    // The nodegroups met last, one per slot chosen by the id's length and
    // first bytes: the tiles of successive calls for a graph name the same
    // few, found here without hashing the whole id.
    const RecentGroup& r = recent_groups_[recent_slot(nodegroup_id)];
    if (r.group && r.id == nodegroup_id) return r.group;
    return find_nodegroup(nodegroup_id);
  }
  // False when a str could not be made (the constructor then left a Python
  // exception set and the table must not be used).
  bool ok() const { return ok_; }
  // Roughly the bytes held (counted by the registry while a graph's entry
  // keeps the table).
  std::size_t approximate_bytes() const;

 private:
  PyObject* intern(std::string_view text);
  // A copy of `text` that lives as long as the table.
  std::string_view keep(std::string_view text) { return texts_.emplace_back(text); }
  using StrByText = util::ViewMap<PyObject*>;
  // The entry of `text` in `table`, its interned str made (and the text kept)
  // on first sight.
  StrByText::iterator find_or_intern(StrByText& table, std::string_view text) {
    auto it = table.find(text);
    if (it != table.end()) return it;
    PyObject* s = intern(text);
    return table.emplace(keep(text), s).first;
  }

  std::deque<std::string> texts_;  // the texts the maps below view
  std::vector<PyObject*> owned_;
  StrByText by_text_alias_;
  StrByText by_text_id_;
  std::unordered_map<const graph::StaticNode*, PyObject*> by_node_;
  util::ViewMap<Nodegroup> by_nodegroup_;
  struct RecentGroup {
    std::string_view id;  // the map's key (a kept text)
    const Nodegroup* group = nullptr;
  };
  static constexpr std::size_t kRecentGroups = 16;
  static std::size_t recent_slot(std::string_view id) {
    std::uint64_t head = 0;
    if (!id.empty()) std::memcpy(&head, id.data(), id.size() < 8 ? id.size() : 8);
    return static_cast<std::size_t>(((head ^ id.size()) * 0x9E3779B97F4A7C15ull) >> 60);
  }
  const Nodegroup* find_nodegroup(std::string_view nodegroup_id) const;
  mutable RecentGroup recent_groups_[kRecentGroups] = {};
  std::vector<PyObject*> by_alias_index_;
  std::vector<std::pair<const resources::PreparedNode*, PyObject*>> id_by_alias_index_;
  bool ok_ = true;
};

// The key table of a prepared graph: its registry entry's (the Binding
// slot) when `graph` is that entry's prepared form, made and stored on first
// use; else one made for the caller alone (a graph replaced meanwhile). Null
// with a Python exception set when a str could not be made.
std::shared_ptr<const GraphKeys> graph_keys(const std::shared_ptr<const resources::PreparedGraph>& graph);

// A registered graph with its prepared form and key table, from one
// registry lookup once they are made. A null graph with KeyError raised when
// none is registered under the id (as get_registered_graph); null keys with
// an exception set when a str could not be made.
struct RegisteredGraph {
  registry::GraphHandle graph;
  std::shared_ptr<const resources::PreparedGraph> prepared;
  std::shared_ptr<const GraphKeys> keys;
};
RegisteredGraph registered_graph(std::string_view graph_id);

}  // namespace brintel::python::graph_keys
