// The read-only view of a resource model through which the resource-instance
// wrapper reads graph indices and the owner's permitted nodegroups. The
// wrapper receives it by reference for the length of one call and never
// keeps it.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "graph/nodes.hpp"
#include "graph/static_graph.hpp"

namespace brintel::resources {

using graph::NodeHandle;
using NodegroupHandle = std::shared_ptr<const graph::StaticNodegroup>;

// Node id -> node.
using NodeMap = graph::TextMap<NodeHandle>;
// Node id -> child (or parent) node ids, in edge order.
using EdgeMap = graph::TextMap<std::vector<std::string>>;
// Nodegroup id -> the nodes of that nodegroup, in graph order.
using NodesByNodegroup = graph::TextMap<std::vector<NodeHandle>>;
// Nodegroup id -> nodegroup.
using NodegroupMap = graph::TextMap<NodegroupHandle>;
// Nodegroup id -> permitted.
using PermissionMap = graph::TextMap<bool>;

class ModelAccess {
 public:
  virtual ~ModelAccess() = default;

  // Each index, or null when the model was not initialized.
  virtual const NodeMap* get_nodes() const = 0;
  virtual const EdgeMap* get_edges() const = 0;
  virtual const EdgeMap* get_reverse_edges() const = 0;
  virtual const NodesByNodegroup* get_nodes_by_nodegroup() const = 0;
  virtual const NodegroupMap* get_nodegroups() const = 0;
  [[nodiscard]] virtual std::expected<NodeHandle, std::string> get_root_node() const = 0;
  // Child alias -> child node.
  [[nodiscard]] virtual std::expected<graph::TextMap<NodeHandle>, std::string> get_child_nodes(
      std::string_view node_id) const = 0;
  virtual PermissionMap get_permitted_nodegroups() const = 0;
};

}  // namespace brintel::resources
