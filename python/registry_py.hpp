// Python functions of the process-wide registries: graphs, list datatypes,
// widgets and the datatype-to-widget map.
#pragma once

#include <Python.h>

namespace brintel::python::registry_py {

// Adds the group's functions to the module, in registration order. False
// with the Python exception set on the first failure.
[[nodiscard]] bool register_module(PyObject* module);

}  // namespace brintel::python::registry_py
