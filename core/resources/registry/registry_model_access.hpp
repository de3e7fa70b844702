// The model access that the binding's resource-instance wrapper builds from a
// registered graph: every index made once, from deep copies of the graph's
// nodes and nodegroups shared by reference count, plus the owner's map of
// permitted nodegroups. The graph itself is not kept, so later changes to the
// graph registry never reach it. Only read while a wrapper operation runs;
// the owner replaces the permission map between operations.
#pragma once

#include <string>

#include "graph/static_graph.hpp"
#include "resources/instance/model_access.hpp"

namespace brintel::resources {

class RegistryModelAccess final : public ModelAccess {
 public:
  static RegistryModelAccess from_graph(const graph::StaticGraph& graph);

  const NodeMap* get_nodes() const override { return &nodes_; }
  const EdgeMap* get_edges() const override { return &edges_; }
  const EdgeMap* get_reverse_edges() const override { return &reverse_edges_; }
  const NodesByNodegroup* get_nodes_by_nodegroup() const override { return &nodes_by_nodegroup_; }
  const NodegroupMap* get_nodegroups() const override { return &nodegroups_; }
  // The node marked as top node (the last such node of the graph).
  [[nodiscard]] std::expected<NodeHandle, std::string> get_root_node() const override;
  // The node's children that have an alias, by alias; a later child in edge
  // order replaces an earlier one of the same alias. Never fails.
  [[nodiscard]] std::expected<graph::TextMap<NodeHandle>, std::string> get_child_nodes(
      std::string_view node_id) const override;
  PermissionMap get_permitted_nodegroups() const override { return permitted_nodegroups_; }

  void set_permitted_nodegroups(PermissionMap permitted) { permitted_nodegroups_ = std::move(permitted); }

 private:
  NodeMap nodes_;
  EdgeMap edges_;
  EdgeMap reverse_edges_;
  NodesByNodegroup nodes_by_nodegroup_;
  NodegroupMap nodegroups_;
  std::string root_node_id_;
  PermissionMap permitted_nodegroups_;
};

}  // namespace brintel::resources
