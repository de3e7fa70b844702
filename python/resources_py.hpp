// The resources group: the two resource merging functions and
// the semantic-child tile test (resources_py.cpp), the resource registry class
// (resource_registry_py.cpp) and the resource model wrapper with its
// permission rules (resource_model_py.cpp); resources_common_py.hpp holds what
// they share.
#pragma once

#include <Python.h>

#include <span>

#include "toolkit/module.hpp"

namespace brintel::python::resources_py {

// Class objects (borrowed), created on first use; null with an exception set.
[[nodiscard]] PyTypeObject* resource_registry_type();
[[nodiscard]] PyTypeObject* model_wrapper_type();

// The definitions of the group's classes and functions, added to the module
// in the order of lib.cpp's table.
std::span<const Entry> entries();

}  // namespace brintel::python::resources_py
