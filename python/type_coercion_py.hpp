// Python functions of the datatype coercion group.
#pragma once

#include <Python.h>

#include <span>

#include "toolkit/module.hpp"

namespace brintel::python::type_coercion_py {

// The definitions of the group's class and functions, added to the module in the order
// of lib.cpp's table.
std::span<const Entry> entries();

}  // namespace brintel::python::type_coercion_py
