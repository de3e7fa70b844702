// The single tree and tile conversions: a tree to a tiled resource (with
// label resolution and extension coercion), a tiled resource to its tree,
// and label resolution alone.
#pragma once

#include <Python.h>

#include "graph/static_graph.hpp"
#include "label_resolution/label_resolution.hpp"
#include "resources/prepared_graph.hpp"

namespace brintel::python::conversions {

// Node alias to reference-data collection for the graph's concept nodes and
// the nodes of extension datatypes whose handler resolves markers; among
// nodes sharing an alias the last in graph order wins.
label_resolution::AliasMap build_alias_to_collection_from_graph(const resources::PreparedGraph& graph);

extern PyMethodDef tiles_to_json_tree_def;
extern PyMethodDef json_tree_to_tiles_def;
extern PyMethodDef resolve_labels_in_tree_def;

}  // namespace brintel::python::conversions
