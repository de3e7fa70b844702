// The batch conversions on the worker pool (`batch_trees_to_tiles`,
// `batch_tiles_to_trees`) and the one-tree-per-step `TreeToTilesIterator`.
//
// The calling thread keeps the interpreter lock throughout: it reads the
// arguments, hands plain C++ values to the pool, waits, and builds the Python
// result. Workers see only those values, the prepared graph, the handler
// table snapshot and the reference-data copy; never a Python object.
#pragma once

#include <Python.h>

namespace brintel::python::batch_conversions {

extern PyMethodDef batch_trees_to_tiles_def;
extern PyMethodDef batch_tiles_to_trees_def;

// The `TreeToTilesIterator` class, created on first use; null with an
// exception set when that fails.
PyTypeObject* tree_to_tiles_iterator_type();

}  // namespace brintel::python::batch_conversions
