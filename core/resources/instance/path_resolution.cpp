/*
 * Turns a dotted alias path into the node it names by walking child edges down from the root, then
 * packs that node's nodegroup, children and cardinality into one result. The walk fails at the
 * first alias that matches no child, while the checks for an empty path and a missing nodegroup
 * run only after the whole walk, so nodes passed on the way need no nodegroup.
 */
#include "resources/instance/path_resolution.hpp"

#include "resources/instance/instance_wrapper_core.hpp"

namespace brintel::resources {

std::string PathError::to_string() const {
  switch (kind) {
    case Kind::EmptyPath:
      return "Path is empty";
    case Kind::AliasNotFound:
      if (parent_alias) return "No child with alias '" + text + "' found under '" + *parent_alias + "'";
      return "No child with alias '" + text + "' found under root node";
    case Kind::NoNodegroup:
      return "Node '" + text + "' has no nodegroup_id";
    case Kind::ModelNotInitialized:
      return "Model not initialized: " + text;
    case Kind::TilesNotInitialized:
      return "Tiles not initialized";
  }
  return text;
}

std::expected<PathResolutionInfo, PathError> resolve_path_segments(std::string_view path, const NodeHandle& root_node,
                                                                   const NodeMap& nodes, const EdgeMap& edges,
                                                                   const NodegroupMap* nodegroups) {
  NodeHandle current = root_node;
  bool any = false;
  std::size_t start = 0;
  // With "a.b" the last piece leaves start at 4, past size 3, which ends the loop; "a." gives one
  // more pass with start equal to size, whose empty piece is skipped.
  while (start <= path.size()) {
    std::size_t dot = path.find('.', start);
    if (dot == std::string_view::npos) dot = path.size();
    std::string_view piece = path.substr(start, dot - start);
    start = dot + 1;
    if (piece.empty()) continue;
    any = true;
    NodeHandle found;
    if (auto children = edges.find(current->nodeid); children != edges.end()) {
      for (const std::string& id : children->second) {
        // An edge to an id missing from the node map, or to a node without alias, is passed over
        // rather than failing the walk.
        auto node = nodes.find(id);
        if (node != nodes.end() && node->second->alias && *node->second->alias == piece) {
          found = node->second;
          break;
        }
      }
    }
    if (!found)
      return std::unexpected(
          PathError{PathError::Kind::AliasNotFound, std::string(piece), std::optional<std::string>(current->alias)});
    current = std::move(found);
  }
  // Reached with no piece for "" and also for a path of dots alone.
  if (!any) return std::unexpected(PathError{PathError::Kind::EmptyPath, {}, std::nullopt});
  if (!current->nodegroup_id)
    return std::unexpected(
        PathError{PathError::Kind::NoNodegroup, std::string(current->alias.value_or("")), std::nullopt});

  PathResolutionInfo info;
  info.nodegroup_id = *current->nodegroup_id;
  if (auto children = edges.find(current->nodeid); children != edges.end()) info.child_node_ids = children->second;
  info.is_single = is_node_single_cardinality(*current, nodegroups);
  // Moved last, because the lines above still read through current.
  info.target_node = std::move(current);
  return info;
}

}  // namespace brintel::resources
