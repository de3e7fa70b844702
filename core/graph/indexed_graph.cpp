#include "graph/indexed_graph.hpp"

namespace brintel::graph {

IndexedGraph IndexedGraph::new_(StaticGraph graph) {
  IndexedGraph ig;
  ig.nodes_by_id.reserve(graph.nodes.size());
  for (const StaticNode& n : graph.nodes) {
    ig.nodes_by_id.insert_or_assign(n.nodeid, n);
    if (n.alias && !n.alias->empty()) ig.nodes_by_alias.insert_or_assign(*n.alias, n);
  }
  for (const StaticEdge& e : graph.edges) {
    auto it = ig.children_by_node.find(std::string_view(e.domainnode_id));
    if (it == ig.children_by_node.end())
      it = ig.children_by_node.emplace(e.domainnode_id, std::vector<std::string>{}).first;
    it->second.push_back(e.rangenode_id);
  }
  ig.nodegroups_by_id.reserve(graph.nodegroups.size());
  for (const StaticNodegroup& g : graph.nodegroups) ig.nodegroups_by_id.insert_or_assign(g.nodegroupid, g);
  ig.graph = std::move(graph);
  return ig;
}

}  // namespace brintel::graph
