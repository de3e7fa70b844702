// Dot-separated paths of node aliases, as an object-mapping layer writes them
// to ask for the values below a node: the node a path names, its nodegroup,
// its children and whether it holds one value or a list. Pure; safe on any
// thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resources/instance/model_access.hpp"

namespace brintel::resources {

struct PathError {
  enum class Kind { EmptyPath, AliasNotFound, NoNodegroup, ModelNotInitialized, TilesNotInitialized };

  Kind kind;
  // The segment (AliasNotFound), the node alias (NoNodegroup) or the model's
  // text (ModelNotInitialized); empty otherwise.
  std::string text;
  std::optional<std::string> parent_alias;  // AliasNotFound: absent for the root node

  std::string to_string() const;
  bool operator==(const PathError&) const = default;
};

struct PathResolutionInfo {
  NodeHandle target_node;
  std::string nodegroup_id;
  std::vector<std::string> child_node_ids;  // in edge order
  bool is_single = false;
};

// Walks from the root node down the edges, one alias per non-empty piece of
// the path (the root's own alias is not part of it); the first child in edge
// order with the alias is taken.
[[nodiscard]] std::expected<PathResolutionInfo, PathError> resolve_path_segments(std::string_view path,
                                                                                 const NodeHandle& root_node,
                                                                                 const NodeMap& nodes,
                                                                                 const EdgeMap& edges,
                                                                                 const NodegroupMap* nodegroups);

}  // namespace brintel::resources
