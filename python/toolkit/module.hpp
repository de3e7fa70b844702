// Module registration: adding functions and classes to the module and its
// `__all__` list.
#pragma once

#include <Python.h>

#include <span>

namespace brintel::python {

// Adds `value` under `name`: fetches the module's `__all__` (creating an empty
// list when missing), appends the name, then sets the module attribute.
[[nodiscard]] bool add_name(PyObject* module, const char* name, PyObject* value);

// One entry of a registration list: a function definition, or a class given
// by its type getter and Python-visible name.
struct Entry {
  PyMethodDef* function = nullptr;
  PyTypeObject* (*type)() = nullptr;
  const char* name = nullptr;
};

// Creates the function object (bound to the module) or fetches the class, and
// adds it with add_name. Stops at the first failure.
[[nodiscard]] bool add_entry(PyObject* module, const Entry& entry);
[[nodiscard]] bool add_entries(PyObject* module, std::span<const Entry> entries);

}  // namespace brintel::python
