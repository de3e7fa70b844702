// Python classes of the node-configuration group: the manager that reads the
// per-node datatype configuration of a graph, the four kinds of
// configuration, and one option of a domain-value node.
#pragma once

#include <Python.h>

#include <span>

#include "toolkit/module.hpp"

namespace brintel::python::node_config_py {

// The definitions of the group's classes, added to the module in the order
// of lib.cpp's table.
std::span<const Entry> entries();

}  // namespace brintel::python::node_config_py
