// Python functions of the process-wide registries: graphs, list datatypes,
// widgets and the datatype-to-widget map.
#pragma once

#include <Python.h>

#include <span>

#include "toolkit/module.hpp"

namespace brintel::python::registry_py {

// The definitions of the group's functions, added to the module in the order
// of lib.cpp's table.
std::span<const Entry> entries();

}  // namespace brintel::python::registry_py
