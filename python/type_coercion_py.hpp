// Python functions of the datatype coercion group.
#pragma once

#include <Python.h>

namespace brintel::python::type_coercion_py {

// Adds the group's class and functions to the module, in registration order.
// False with the Python exception set on the first failure.
[[nodiscard]] bool register_module(PyObject* module);

}  // namespace brintel::python::type_coercion_py
