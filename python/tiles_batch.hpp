// batch_tiles_to_trees as a pipeline: the calling thread only finds the
// elements of the array; the pool's workers read and convert them, each in
// memory of its own; the calling thread builds the Python trees of finished
// elements in input order while the workers go on, and watches for signals.
#pragma once

#include <Python.h>

#include <string_view>

namespace brintel::python::tiles_batch {

// The result dict of batch_tiles_to_trees, or null with an exception set.
PyObject* tiles_to_trees(std::string_view text, bool strict);

}  // namespace brintel::python::tiles_batch
