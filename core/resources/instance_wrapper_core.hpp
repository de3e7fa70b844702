// Rules about one resource instance's nodes that the tree conversions share
// with the instance wrapper.
#pragma once

#include <optional>
#include <string_view>

#include "graph/nodes.hpp"

namespace brintel::instance_wrapper_core {

// Whether a node holds one value (true) or a list in a tree. The node that
// roots its nodegroup (nodegroup id equal to its own id) follows the
// nodegroup's cardinality when `get_cardinality` knows it: a list exactly for
// "n". Every other node is single exactly when it is not a collector.
// `get_cardinality` maps a nodegroup id to its cardinality text, or none.
template <class F>
bool is_node_single_cardinality_with(const graph::StaticNode& node, F&& get_cardinality) {
  if (node.nodegroup_id && *node.nodegroup_id == node.nodeid) {
    std::optional<std::string_view> cardinality = get_cardinality(std::string_view(*node.nodegroup_id));
    if (cardinality) return *cardinality != "n";
  }
  return !node.is_collector;
}

}  // namespace brintel::instance_wrapper_core
