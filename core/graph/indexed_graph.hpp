// A graph packed with lookup maps that hold copies of its nodes and
// nodegroups, for code that walks a resource model many times.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "graph/static_graph.hpp"

namespace brintel::graph {

struct IndexedGraph {
  StaticGraph graph;
  TextMap<StaticNode> nodes_by_id;
  TextMap<std::vector<std::string>> children_by_node;
  TextMap<StaticNode> nodes_by_alias;  // nodes with a non-empty alias
  TextMap<StaticNodegroup> nodegroups_by_id;

  // Takes the graph over; its own indices are left as they are.
  static IndexedGraph new_(StaticGraph graph);

  // The "<Node Name>" placeholders of a descriptor template in order of
  // appearance, brackets included, duplicates kept. Uses no graph data.
  static std::vector<std::string> extract_placeholders(std::string_view string_template);
};

}  // namespace brintel::graph
