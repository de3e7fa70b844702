// Tree to tiles: a tree keyed by node alias back to a resource with new
// tiles (coerced by datatype, with descriptors computed), and a resource made
// around bare tiles.
//
// Pure computation over their arguments, as the tiles-to-tree direction (see
// tiles_to_tree.hpp): many conversions may run at once on worker threads,
// each on its own input.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "graph/static_graph.hpp"
#include "json/record.hpp"
#include "resources/conversion/prepared_graph.hpp"
#include "resources/records/records.hpp"

namespace brintel::resources {

// A resource around bare tiles, with descriptors computed from them and the
// descriptor name as its name (the resource id when there is none).
StaticResource create_static_resource(std::string resourceinstanceid, std::string graph_id,
                                      std::vector<graph::StaticTile> tiles, const graph::StaticGraph& graph);
StaticResource create_static_resource(std::string resourceinstanceid, std::string graph_id,
                                      std::vector<graph::StaticTile> tiles, const PreparedGraph& graph);

struct TreeToTilesOptions {
  bool strict = false;
  std::optional<std::string> id_key;
  bool from_camel = false;
  bool random_ids = false;
  bool has_extension_handlers = false;
  // Walk the tree into pseudo values and collect the tiles from them, the
  // route the direct walk is checked against; the same results, slower.
  bool reference_walk = false;
};

// One resource per tree of the input (one tree object, or an array of them).
// The forms taking the input by rvalue may move values out of it into the
// tiles instead of copying them (what is left of it is only for destroying).
[[nodiscard]] json::Result<BusinessDataWrapper> tree_to_tiles_with_options(const json::Value& json,
                                                                           const graph::StaticGraph& graph,
                                                                           const TreeToTilesOptions& options);
[[nodiscard]] json::Result<BusinessDataWrapper> tree_to_tiles_with_options(const json::Value& json,
                                                                           const PreparedGraph& graph,
                                                                           const TreeToTilesOptions& options);
[[nodiscard]] json::Result<BusinessDataWrapper> tree_to_tiles_with_options(json::Value&& json,
                                                                           const PreparedGraph& graph,
                                                                           const TreeToTilesOptions& options);
[[nodiscard]] json::Result<StaticResource> single_tree_to_resource(const json::Value& tree,
                                                                   const PreparedGraph& graph,
                                                                   const TreeToTilesOptions& options);
[[nodiscard]] json::Result<StaticResource> single_tree_to_resource(json::Value&& tree,
                                                                   const PreparedGraph& graph,
                                                                   const TreeToTilesOptions& options);

}  // namespace brintel::resources
