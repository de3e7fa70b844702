// A new graph that holds only its top node, with identifiers derived from its
// name and the top node's alias.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "graph/static_graph.hpp"

namespace brintel::graph_mutator {

// A resource model (is_resource) or a branch whose only node is its top node
// (alias root_alias, datatype "semantic"). The graph id is derived from the
// name, the top node's id from the graph id and the alias; a branch's top node
// is its own nodegroup (yet no nodegroup record exists) and a collector.
// Fields the skeleton does not set take the graph reader's defaults; no
// publication. Indices built. Never fails.
graph::StaticGraph create_skeleton_graph(std::string_view name, std::string_view root_alias, bool is_resource,
                                         const std::optional<std::string>& ontology_class);

}  // namespace brintel::graph_mutator
