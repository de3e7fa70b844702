/*
 * Turns a graph into lookup maps keyed by id text and answers root and child lookups from those
 * maps alone.
 */
#include "resources/registry/registry_model_access.hpp"

#include <memory>
#include <utility>

namespace brintel::resources {

RegistryModelAccess RegistryModelAccess::from_graph(const graph::StaticGraph& graph) {
  RegistryModelAccess m;
  m.nodes_.reserve(graph.nodes.size());
  for (const graph::StaticNode& n : graph.nodes) {
    // One shared copy of the node serves both the nodegroup list and the id map, so the two hand
    // out the same object; the list takes its handle first, because the id map then moves it away.
    NodeHandle node = std::make_shared<const graph::StaticNode>(n);
    if (n.istopnode) m.root_node_id_ = n.nodeid;
    if (n.nodegroup_id) m.nodes_by_nodegroup_[n.nodegroup_id->str()].push_back(node);
    m.nodes_.insert_or_assign(n.nodeid.str(), std::move(node));
  }
  for (const graph::StaticEdge& e : graph.edges) {
    m.edges_[e.domainnode_id.str()].push_back(e.rangenode_id.str());
    m.reverse_edges_[e.rangenode_id.str()].push_back(e.domainnode_id.str());
  }
  for (const graph::StaticNodegroup& g : graph.nodegroups)
    m.nodegroups_.insert_or_assign(g.nodegroupid.str(), std::make_shared<const graph::StaticNodegroup>(g));
  return m;
}

std::expected<NodeHandle, std::string> RegistryModelAccess::get_root_node() const {
  auto it = nodes_.find(root_node_id_);
  if (it == nodes_.end()) return std::unexpected(std::string("Root node not found"));
  return it->second;
}

std::expected<graph::TextMap<NodeHandle>, std::string> RegistryModelAccess::get_child_nodes(
    std::string_view node_id) const {
  graph::TextMap<NodeHandle> out;
  auto children = edges_.find(node_id);
  if (children == edges_.end()) return out;
  for (const std::string& id : children->second) {
    auto node = nodes_.find(id);
    // An edge may end at an id that has no node in the graph, and a node without alias has no key
    // here; both are left out.
    if (node == nodes_.end() || !node->second->alias) continue;
    out.insert_or_assign(node->second->alias->str(), node->second);
  }
  return out;
}

}  // namespace brintel::resources
