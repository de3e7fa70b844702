/*
 * Deletion first collects ids and only then removes: each mutation gathers node ids and nodegroup
 * ids into two lists, refuses if a top node is among them, and hands both lists to the working
 * graph's remove_branch. Deleting a node walks down the edges and derives the nodegroups from the
 * nodes; deleting a nodegroup walks down the nodegroup parents and derives the nodes from the
 * nodegroups.
 */
#include "graph_mutator/node_deletion.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "graph_mutator/branch_filters.hpp"  // TextSet

namespace brintel::graph_mutator {

namespace {

// Ids without repeats, in the order they were found.
struct IdList {
  // Holds its own strings, so the ids do not depend on the records that are about to be removed.
  std::vector<std::string> order;
  TextSet members;

  // A repeated id is dropped, which is what ends the walks below when edges or parents form a
  // cycle.
  void add(std::string_view id) {
    if (members.insert(std::string(id)).second) order.emplace_back(id);
  }
};

// CannotDeleteRootNode with the id of the first listed node that is a top node.
MutationResult refuse_top_nodes(WorkingGraph& working, const IdList& nodes) {
  // An id without a node, such as the range of a dangling edge, is passed over.
  for (const std::string& id : nodes.order)
    if (const graph::StaticNode* n = working.find_node_by_id(id); n && n->istopnode)
      return std::unexpected(MutationError::cannot_delete_root_node(id));
  return {};
}

}  // namespace

MutationResult apply_delete_node(WorkingGraph& working, const DeleteNodeParams& p) {
  auto node = working.resolve_node(p.node_id);
  if (!node) return std::unexpected(std::move(node.error()));
  if ((*node)->istopnode) return std::unexpected(MutationError::cannot_delete_root_node(p.node_id));

  // Every node reachable along edges, breadth first; each edge's range in
  // edge order.
  IdList nodes;
  // The list is also the queue, walked by index because it grows meanwhile. Edges A to B, A to C
  // and B to D give A, B, C, D.
  nodes.add((*node)->nodeid);
  for (std::size_t i = 0; i < nodes.order.size(); ++i)
    for (std::string_view child : working.child_ids(nodes.order[i])) nodes.add(child);
  if (auto refused = refuse_top_nodes(working, nodes); !refused) return refused;

  // A node that merely sits in an ancestor's nodegroup does not take that nodegroup along.
  IdList nodegroups;
  for (const std::string& id : nodes.order)
    if (const graph::StaticNode* n = working.find_node_by_id(id); n && n->nodegroup_id == id) nodegroups.add(id);
  working.remove_branch(nodes.order, nodegroups.order);
  return {};
}

MutationResult apply_delete_nodegroup(WorkingGraph& working, const DeleteNodegroupParams& p) {
  const graph::StaticGraph& g = working.graph();
  IdList nodegroups;
  for (const graph::StaticNodegroup& ng : g.nodegroups)
    if (ng.nodegroupid == p.nodegroup_id) nodegroups.add(ng.nodegroupid);
  if (nodegroups.order.empty()) return std::unexpected(MutationError::nodegroup_not_found(p.nodegroup_id));

  // Nodegroups below, through their parents; each level in list order.
  graph::TextMap<std::vector<std::string_view>> children;
  // The views point into the graph's nodegroups, which stay untouched until remove_branch.
  for (const graph::StaticNodegroup& ng : g.nodegroups)
    if (ng.parentnodegroup_id) children[ng.parentnodegroup_id->str()].push_back(ng.nodegroupid);
  for (std::size_t i = 0; i < nodegroups.order.size(); ++i)
    if (auto it = children.find(std::string_view(nodegroups.order[i])); it != children.end())
      for (std::string_view child : it->second) nodegroups.add(child);

  // Membership is decided by nodegroup alone; edges play no part here, so a node below a removed
  // one stays if its nodegroup is not listed.
  IdList nodes;
  for (const graph::StaticNode& n : g.nodes)
    if (n.nodegroup_id && nodegroups.members.contains(*n.nodegroup_id)) nodes.add(n.nodeid);
  if (auto refused = refuse_top_nodes(working, nodes); !refused) return refused;
  working.remove_branch(nodes.order, nodegroups.order);
  return {};
}

}  // namespace brintel::graph_mutator
