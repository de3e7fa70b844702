// Module registration: adding functions and classes to the module and its
// `__all__` list.
#pragma once

#include <Python.h>

#include <span>
#include <string_view>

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

  // The name the module shows it by.
  std::string_view shown_name() const noexcept { return function ? function->ml_name : name; }
};

// Creates the function object (bound to the module) or fetches the class, and
// adds it with add_name. Stops at the first failure.
[[nodiscard]] bool add_entry(PyObject* module, const Entry& entry);
[[nodiscard]] bool add_entries(PyObject* module, std::span<const Entry> entries);

// Adds the entries of `groups` (each group's in any order) in the order of
// `names`, which lists each entry's shown name once. A name with no entry,
// or an entry whose name is not listed or is listed twice, is a fault of the
// build: SystemError, and false.
[[nodiscard]] bool add_entries_in_order(PyObject* module, std::span<const std::string_view> names,
                                        std::span<const std::span<const Entry>> groups);

}  // namespace brintel::python
