// Python classes of the node-configuration group: the manager that reads the
// per-node datatype configuration of a graph, the four kinds of
// configuration, and one option of a domain-value node.
#pragma once

#include <Python.h>

namespace brintel::python::node_config_py {

// Adds the group's classes to the module, in registration order. False with
// the Python exception set on the first failure.
[[nodiscard]] bool register_module(PyObject* module);

}  // namespace brintel::python::node_config_py
