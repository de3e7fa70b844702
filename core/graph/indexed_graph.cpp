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

std::vector<std::string> IndexedGraph::extract_placeholders(std::string_view string_template) {
  // '<' and '>' are ASCII and never occur inside a UTF-8 multi-byte sequence,
  // so scanning bytes finds the same placeholders as scanning characters.
  std::vector<std::string> out;
  std::string buffer;
  bool inside = false;
  for (char c : string_template) {
    if (c == '<') {
      buffer.assign(1, '<');  // an unfinished placeholder is dropped
      inside = true;
    } else if (c == '>') {
      if (!inside) continue;
      buffer.push_back('>');
      out.push_back(std::move(buffer));
      buffer.clear();
      inside = false;
    } else if (inside) {
      buffer.push_back(c);
    }
  }
  return out;
}

}  // namespace brintel::graph
