// Python classes of the resource-instance wrapper group: the wrapper of one
// resource of one registered graph (NativeResourceInstanceWrapperCore), which
// builds pseudo values nodegroup by nodegroup on demand, and the results of
// its two main operations (NativePopulateResult, NativeSemanticChildResult).
// Pseudo values and lists reach Python as copies (pseudo_value_py).
#pragma once

#include <Python.h>

#include <span>

#include "toolkit/module.hpp"

namespace brintel::python::instance_wrapper_py {

// The definitions of the group's classes, added to the module in the order
// of lib.cpp's table.
std::span<const Entry> entries();

}  // namespace brintel::python::instance_wrapper_py
