// A resource's descriptors (name, map popup, description, slug) computed from
// its tiles and the descriptor templates its graph keeps. Nothing fails:
// what cannot be computed stays absent, or a placeholder stays in the text,
// and the diagnostic form says why in a warning.
//
// Values are rendered for display in "en". Reads the process-wide extension
// datatype registry under its lock; safe on several threads at once.
#pragma once

#include <expected>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "graph/descriptors.hpp"
#include "graph/indexed_graph.hpp"
#include "graph/static_graph.hpp"
#include "graph/tile.hpp"
#include "resources/records/records.hpp"

namespace brintel::resources {

// What the computation needs of a graph, derived once. Holds pointers into
// the graph, which must outlive it unchanged.
struct DescriptorModel {
  // The configuration of the first descriptor function binding, or the
  // warning that tells why there is none.
  std::expected<graph::DescriptorConfig, std::string> config = std::unexpected(std::string());
  // The graph's nodes by nodegroup, in graph order.
  graph::TextMap<std::vector<const graph::StaticNode*>> nodes_by_nodegroup;

  static DescriptorModel of(const graph::StaticGraph& graph);
  // Whether the descriptors read tiles of `nodegroup_id` (the others'
  // tiles leave them as they are).
  bool reads(std::string_view nodegroup_id) const;
};

StaticResourceDescriptors build_descriptors(const DescriptorModel& model, std::span<const StaticTile> tiles);
// Appends one warning per problem to `warnings`; takes display texts of
// referenced resources from `cache` when given.
StaticResourceDescriptors build_descriptors_with_diagnostics(const DescriptorModel& model,
                                                             std::span<const StaticTile> tiles,
                                                             std::vector<std::string>& warnings,
                                                             const RelatedCache* cache);

// The same on an indexed graph (the model is derived for the call).
StaticResourceDescriptors build_descriptors(const graph::IndexedGraph& graph, std::span<const StaticTile> tiles);
StaticResourceDescriptors build_descriptors_with_diagnostics(const graph::IndexedGraph& graph,
                                                             std::span<const StaticTile> tiles,
                                                             std::vector<std::string>& warnings,
                                                             const RelatedCache* cache);

// A string gives itself; an object whose "value" is a string gives that.
std::optional<std::string> extract_single_lang_value(const json::Value& value);

}  // namespace brintel::resources
