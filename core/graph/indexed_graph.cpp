#include "graph/indexed_graph.hpp"

namespace brintel::graph {

IndexedGraph IndexedGraph::new_(StaticGraph graph) {
  IndexedGraph ig;
  ig.nodes_by_id.reserve(graph.nodes.size());
  for (const StaticNode& n : graph.nodes) {
    ig.nodes_by_id.insert_or_assign(n.nodeid.str(), n);
    if (n.alias && !n.alias->empty()) ig.nodes_by_alias.insert_or_assign(n.alias->str(), n);
  }
  ig.children_by_node = child_ids_by_node<std::string>(graph.edges);
  ig.nodegroups_by_id.reserve(graph.nodegroups.size());
  for (const StaticNodegroup& g : graph.nodegroups) ig.nodegroups_by_id.insert_or_assign(g.nodegroupid.str(), g);
  ig.graph = std::move(graph);
  return ig;
}

}  // namespace brintel::graph
