// Python functions of the graph mutator group: mutation requests applied to
// graphs given as JSON text, graphs built from instructions and CSV,
// deterministic ids, the mutation schema, and extension mutations written as
// Python callables, kept in one process-wide registry.
#pragma once

#include <Python.h>

namespace brintel::python::graph_mutator_py {

// Adds the group's functions to the module, in registration order.
// False with the Python exception set on the first failure.
[[nodiscard]] bool register_module(PyObject* module);

}  // namespace brintel::python::graph_mutator_py
