// The tree of a resource built straight into Python objects: the objects
// json.loads would make of the compact text of `resource_tiles_to_tree`'s
// result, without the JSON tree in between. Dict keys that name nodes come
// from the graph's key table; the collector is paused while they are built.
#pragma once

#include <Python.h>

#include <string_view>

#include "graph_keys.hpp"
#include "python_json.hpp"
#include "resources/conversion/tree_program.hpp"

namespace brintel::python::tree_objects {

// The tree of a tree program (see resources/conversion/tree_program.hpp), standing
// `nesting` containers deep in the result the caller builds.
PyObject* program_tree(const resources::TreeProgram& program, const graph_keys::GraphKeys& keys, int nesting);
// The same with the maker of its tile values' objects given (one maker for
// the trees of a batch shares their short dict keys), and the tape of the
// program's tile table (`values`, where not null) to make its tile values
// from instead of their texts.
PyObject* program_tree(const resources::TreeProgram& program, const graph_keys::GraphKeys& keys, int nesting,
                       JsonTextObjects& texts, const json::ValueTape* values);

// The same from the program's objects written as one run
// (resources::flat_tree), which is all it reads.
PyObject* flat_tree(std::string_view run, const graph_keys::GraphKeys& keys, int nesting);

}  // namespace brintel::python::tree_objects
