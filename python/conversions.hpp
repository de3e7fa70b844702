// The single tree and tile conversions: a tree to a tiled resource (with
// label resolution and extension coercion), a tiled resource to its tree,
// and label resolution alone.
#pragma once

#include <Python.h>

#include <span>

#include "graph/static_graph.hpp"
#include "graph_keys.hpp"
#include "python_json.hpp"
#include "resources/conversion/converted_resource.hpp"
#include "resources/conversion/prepared_graph.hpp"
#include "resources/records/records.hpp"
#include "toolkit/module.hpp"

namespace brintel::python::conversions {

// The order of the keys of the dicts a resource's objects are made with: the
// records' declared order (json_tree_to_tiles), or ascending byte order at
// every level (what the objects of the resource's JSON value have).
enum class KeyOrder { Declared, Sorted };

// The objects json.loads makes of a resource's compact text, built from the
// record in place, with tile data node ids from the graph's key table.
// `data_depth` is the nesting count the tile data values are converted at.
// Null with an exception set on failure.
// The dicts and lists inside tile data values are counted in `value_keys`,
// which may serve many resources.
PyObject* resource_objects(const resources::StaticResource& r, const graph_keys::GraphKeys& keys, KeyOrder order,
                           int data_depth, ManyValues& value_keys);

// The same for a resource in the converted form (tree to tiles). The values
// it holds on its tape are made by `tape_objects` when given (one maker may
// serve many resources), else by one made here.
PyObject* converted_resource_objects(const resources::ConvertedResource& r, const graph_keys::GraphKeys& keys,
                                     KeyOrder order, int data_depth, ManyValues& value_keys,
                                     JsonTextObjects* tape_objects = nullptr);

// The definitions of tiles_to_json_tree, json_tree_to_tiles and
// resolve_labels_in_tree, added to the module in the order of lib.cpp's table.
std::span<const Entry> entries();

}  // namespace brintel::python::conversions
