// Bodies of the functions that write to a process-wide table.
#pragma once

#include <Python.h>

#include <cstddef>
#include <new>
#include <string>
#include <string_view>

#include "errors.hpp"

namespace brintel::python {

// Runs the body of a function that writes to a process-wide table. The core
// builds what it stores before taking the table's lock, so an allocation
// failure changes nothing and raises MemoryError (not the panic exception).
template <class F>
PyObject* registry_write(F&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  }
}

// RuntimeError "{table} is poisoned by a write that failed partway; nothing
// was stored", for a write that the core answered false.
inline std::nullptr_t raise_poisoned(std::string_view table) {
  return raise(Error::Runtime, std::string(table) + " is poisoned by a write that failed partway; nothing was stored");
}

}  // namespace brintel::python
