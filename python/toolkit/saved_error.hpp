// The pending exception put aside while other C API calls run, and put back
// by construction: the one way the binding fetches and restores the
// interpreter's error indicator by hand.
#pragma once

#include <Python.h>

#include <utility>

#include "ref.hpp"

namespace brintel::python {

// Takes the pending exception (none when none is set) out of the error
// indicator on construction and sets it again on destruction, replacing any
// exception set meanwhile. `drop` lets it go instead, `steal` hands it to the
// caller as an exception object; either leaves the guard empty, and so does
// `restore`, which puts it back early. Only with the interpreter lock held.
class SavedError {
 public:
  SavedError() noexcept { PyErr_Fetch(&type_, &value_, &traceback_); }
  // Holds `exception` (an exception instance) to be raised as it is, with
  // the traceback it carries.
  explicit SavedError(Ref exception) noexcept {
    if (!exception) return;
    type_ = reinterpret_cast<PyObject*>(Py_TYPE(exception.get()));
    Py_INCREF(type_);
    traceback_ = PyException_GetTraceback(exception.get());
    value_ = exception.release();
  }
  ~SavedError() { restore(); }
  SavedError(const SavedError&) = delete;
  SavedError& operator=(const SavedError&) = delete;

  // Whether an exception is held.
  explicit operator bool() const noexcept { return type_ != nullptr; }

  // Sets the held exception as the pending one, replacing any other; nothing
  // when none is held.
  void restore() noexcept {
    if (!type_) return;
    PyErr_Restore(std::exchange(type_, nullptr), std::exchange(value_, nullptr), std::exchange(traceback_, nullptr));
  }

  // Lets the held exception go; the error indicator stays as it is.
  void drop() noexcept {
    Py_CLEAR(type_);
    Py_CLEAR(value_);
    Py_CLEAR(traceback_);
  }

  // The held exception as an exception object (normalised, its traceback
  // on it); null when none is held or normalising failed.
  [[nodiscard]] Ref steal() noexcept {
    if (!type_) return Ref();
    PyObject* type = std::exchange(type_, nullptr);
    PyObject* value = std::exchange(value_, nullptr);
    PyObject* traceback = std::exchange(traceback_, nullptr);
    PyErr_NormalizeException(&type, &value, &traceback);
    Ref type_ref(type), value_ref(value), traceback_ref(traceback);
    if (value && traceback) PyException_SetTraceback(value, traceback);
    return value_ref;
  }

 private:
  PyObject* type_ = nullptr;
  PyObject* value_ = nullptr;
  PyObject* traceback_ = nullptr;
};

}  // namespace brintel::python
