// The Python functions over extension datatype handlers registered by native
// packages: register one from its capsule (the record is checked and called
// by core/registry's NativeTypeHandler, its marker resolvers handed the
// reference-data lookups of core/rdm), query the table, and call a handler's
// coercion or display rendering directly.
#pragma once

#include <Python.h>

#include <span>

#include "toolkit/module.hpp"

namespace brintel::python::extension_handlers {

// The definitions of the six module functions, added to the module in the
// order of lib.cpp's table.
std::span<const Entry> entries();

}  // namespace brintel::python::extension_handlers
