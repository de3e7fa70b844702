// Python functions of the graph mutator group: mutation requests applied to
// graphs given as JSON text, graphs built from instructions and CSV,
// deterministic ids, the mutation schema, and extension mutations written as
// Python callables, kept in one process-wide registry.
#pragma once

#include <Python.h>

#include <span>

#include "toolkit/module.hpp"

namespace brintel::python::graph_mutator_py {

// The definitions of the group's functions, added to the module in the order
// of lib.cpp's table.
std::span<const Entry> entries();

}  // namespace brintel::python::graph_mutator_py
