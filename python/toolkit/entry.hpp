// The fault guard around every entry point from the interpreter, and the
// definitions (functions, methods, getters, setters) that wrap bodies in it.
#pragma once

#include <Python.h>

#include <exception>
#include <new>
#include <type_traits>

#include "errors.hpp"

namespace brintel::python {

template <class R>
constexpr R failure_value() noexcept {
  if constexpr (std::is_pointer_v<R>)
    return nullptr;
  else
    return static_cast<R>(-1);
}

// Runs `body`; any C++ exception it lets out becomes the panic exception and
// `failure` is returned instead.
template <class R, class F>
R guard(R failure, F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    raise_panic("memory allocation failed");
  } catch (const std::exception& e) {
    raise_panic(e.what());
  } catch (...) {
    raise_panic("unknown internal fault");
  }
  return failure;
}

// `entry<F>` is F wrapped in the fault guard, with F's own signature plus
// noexcept: the form handed to the interpreter for functions, methods,
// getters, setters and slots. A pointer result fails as null, an integer as -1.
// F itself must not be declared noexcept.
template <auto F>
struct EntryPoint;
template <class R, class... A, R (*F)(A...)>
struct EntryPoint<F> {
  static R call(A... a) noexcept {
    if constexpr (std::is_void_v<R>) {
      guard(0, [&] {
        F(a...);
        return 0;
      });
    } else {
      return guard(failure_value<R>(), [&]() -> R { return F(a...); });
    }
  }
};
template <auto F>
inline constexpr auto entry = &EntryPoint<F>::call;

// Signatures of the function bodies that the definitions below accept.
using NoArgsBody = PyObject* (*)(PyObject* self, PyObject* unused);
using ArgsBody = PyObject* (*)(PyObject* self, PyObject* args, PyObject* kwargs);

// A method definition for a module function or a method. A body taking
// (self, unused) is called without arguments; one taking (self, args, kwargs)
// gets the positional tuple and the keyword dict. `doc` begins with the text
// signature, a line "--" and an empty line.
template <auto F>
PyMethodDef function_def(const char* name, const char* doc) {
  if constexpr (std::is_same_v<decltype(F), NoArgsBody>) {
    return {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry<F>)),
            METH_NOARGS, doc};
  } else {
    static_assert(std::is_same_v<decltype(F), ArgsBody>, "unsupported function body signature");
    return {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entry<F>)),
            METH_VARARGS | METH_KEYWORDS, doc};
  }
}

// A getter/setter pair. The setter body never sees a deletion: deleting the
// attribute raises AttributeError "can't delete attribute".
using GetterBody = PyObject* (*)(PyObject* self);
using SetterBody = int (*)(PyObject* self, PyObject* value);

template <GetterBody G>
PyObject* getter_entry(PyObject* self, void*) noexcept {
  return guard<PyObject*>(nullptr, [&] { return G(self); });
}

template <SetterBody S>
int setter_entry(PyObject* self, PyObject* value, void*) noexcept {
  if (value == nullptr) {
    PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
    return -1;
  }
  return guard(-1, [&] { return S(self, value); });
}

template <GetterBody G>
PyGetSetDef getter_def(const char* name, const char* doc) {
  return {name, getter_entry<G>, nullptr, doc, nullptr};
}

template <GetterBody G, SetterBody S>
PyGetSetDef property_def(const char* name, const char* doc) {
  return {name, getter_entry<G>, setter_entry<S>, doc, nullptr};
}

}  // namespace brintel::python
