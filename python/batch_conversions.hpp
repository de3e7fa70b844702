// The batch conversions on the worker pool (`batch_trees_to_tiles`,
// `batch_tiles_to_trees`) and the one-tree-per-step `TreeToTilesIterator`.
//
// The calling thread keeps the interpreter lock throughout: it reads the
// arguments, hands plain C++ values to the pool, waits, and builds the Python
// result. Workers see only those values, the prepared graph, the handler
// table snapshot and the reference-data copy; never a Python object.
#pragma once

#include <Python.h>

#include <span>

#include "toolkit/module.hpp"

namespace brintel::python::batch_conversions {

// The definitions of the two batch functions and the `TreeToTilesIterator`
// class, added to the module in the order of lib.cpp's table.
std::span<const Entry> entries();

}  // namespace brintel::python::batch_conversions
