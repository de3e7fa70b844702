// Walks over the items of a dict whose handling may run Python code.
#pragma once

#include <Python.h>

#include "errors.hpp"
#include "ref.hpp"

namespace brintel::python {

// Calls body(key, value) for each item of `dict` in its order, holding both
// for the call. The body may run Python code that changes the dict; that
// raises RuntimeError as the interpreter's own iteration does: "dictionary
// changed size during iteration", or "dictionary keys changed during
// iteration" when more items turn up than the dict held at the start.
// False with an exception set when the dict changed or the body answered false.
template <class F>
[[nodiscard]] bool for_each_item(PyObject* dict, F&& body) {
  const Py_ssize_t size = PyDict_Size(dict);
  Py_ssize_t pos = 0;
  Py_ssize_t seen = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  for (;;) {
    if (PyDict_Size(dict) != size) {
      raise(Error::Runtime, "dictionary changed size during iteration");
      return false;
    }
    if (!PyDict_Next(dict, &pos, &key, &value)) return true;
    if (++seen > size) {
      raise(Error::Runtime, "dictionary keys changed during iteration");
      return false;
    }
    Ref held_key = Ref::borrow(key);
    Ref held_value = Ref::borrow(value);
    if (!body(key, value)) return false;
  }
}

}  // namespace brintel::python
