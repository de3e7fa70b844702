// Python classes of the pseudo-value group: one node's value within one tile
// (NativePseudoValue), all values of one alias (NativePseudoList) and the
// iterator over a list (PyPseudoListIterator). No two objects share a
// mutable value: whatever crosses between objects is copied (nodes and tiles
// stay shared, read-only).
#pragma once

#include <Python.h>

#include <span>

#include "resources/conversion/pseudo_value_core.hpp"
#include "toolkit/module.hpp"

namespace brintel::python::pseudo_value_py {

// The class objects (borrowed), created on first use; null with an exception set.
PyTypeObject* value_type();
PyTypeObject* list_type();

// New objects holding the given core values.
[[nodiscard]] PyObject* wrap_value(resources::PseudoValueCore value);
[[nodiscard]] PyObject* wrap_list(resources::PseudoListCore list);

// The definitions of the group's classes, added to the module in the order
// of lib.cpp's table.
std::span<const Entry> entries();

}  // namespace brintel::python::pseudo_value_py
