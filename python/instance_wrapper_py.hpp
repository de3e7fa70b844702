// Python classes of the resource-instance wrapper group: the wrapper of one
// resource of one registered graph (NativeResourceInstanceWrapperCore), which
// builds pseudo values nodegroup by nodegroup on demand, and the results of
// its two main operations (NativePopulateResult, NativeSemanticChildResult).
// Pseudo values and lists reach Python as copies (pseudo_value_py).
#pragma once

#include <Python.h>

namespace brintel::python::instance_wrapper_py {

// Adds the group's classes to the module, in registration order. False with
// the Python exception set on the first failure.
[[nodiscard]] bool register_module(PyObject* module);

}  // namespace brintel::python::instance_wrapper_py
