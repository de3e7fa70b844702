// The fault guard around every entry point from the interpreter, and the
// definitions (functions, methods, getters, setters) that wrap bodies in it.
#pragma once

#include <Python.h>

#include <cassert>
#include <cstddef>
#include <exception>
#include <new>
#include <type_traits>

#include "arguments.hpp"
#include "errors.hpp"
#include "literal.hpp"
#include "util/stack_guard.hpp"
#include "util/thread_ready.hpp"

namespace brintel::python {

template <class R>
constexpr R failure_value() noexcept {
  if constexpr (std::is_pointer_v<R>)
    return nullptr;
  else
    return static_cast<R>(-1);
}

// Whether the calling thread holds the interpreter lock: the thread state the
// interpreter runs is this thread's own. (PyThreadState_Get stops the process
// with a message when no thread holds the lock.) The per-thread record that
// tells a thread's own state covers the main interpreter (id 0) only; in any
// other the check cannot be made and is passed, as the interpreter's own
// check is.
inline bool holds_interpreter_lock() noexcept {
  PyThreadState* current = PyThreadState_Get();
  if (PyInterpreterState_GetID(PyThreadState_GetInterpreter(current)) != 0) return true;
  return current == PyGILState_GetThisThreadState();
}

// Runs `body`; any C++ exception it lets out becomes the panic exception and
// `failure` is returned instead, except a walk that ran short of stack, which
// raises RecursionError. Debug builds assert the threading rule here. The
// calling thread is readied for its first throw on its first entry.
template <class R, class F>
R guard(R failure, F&& body) noexcept {
  assert(holds_interpreter_lock());
  util::ready_thread();
  try {
    return body();
  } catch (const std::bad_alloc&) {
    raise_panic("memory allocation failed");
  } catch (const util::StackExhausted& e) {
    PyErr_SetString(PyExc_RecursionError, e.what());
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

// Signatures of the function bodies that the definitions below accept. A body
// taking arguments gets the call (its arguments and the name it is called by,
// "func" or "Class.method", for its argument errors; see read_args).
using NoArgsBody = PyObject* (*)(PyObject* self, PyObject* unused);
using CallBody = PyObject* (*)(PyObject* self, const Call& call);

// The calling convention of bodies that take arguments: the positional values
// and keyword names in a vector (METH_FASTCALL) when true, else a tuple and a
// dict (METH_VARARGS).
inline constexpr bool kVectorCalls = false;

template <CallBody F, Literal Callable>
PyObject* vector_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return guard<PyObject*>(nullptr, [&] { return F(self, Call::from_vector(Callable.text, args, nargs, kwnames)); });
}

template <CallBody F, Literal Callable>
PyObject* tuple_entry(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
  return guard<PyObject*>(nullptr, [&] { return F(self, Call::from_tuple(Callable.text, args, kwargs)); });
}

// The method table's entry of a function taking `Fn`: ml_meth is declared as
// PyCFunction and is called by the signature the flags give.
template <class Fn>
PyCFunction as_method(Fn fn) noexcept {
  static_assert(std::is_same_v<Fn, PyCFunction> || std::is_same_v<Fn, PyCFunctionWithKeywords> ||
                std::is_same_v<Fn, _PyCFunctionFastWithKeywords>);
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn));
}

// A method definition for a module function or a method; `flags` adds
// METH_STATIC or METH_CLASS. A body taking (self, unused) is called without
// arguments; one of the CallBody form is called with the call's arguments
// and `Callable`. Written through class_def.hpp (module_function, BoxedClass),
// which spell each name and parameter list once.
template <auto F, Literal Callable>
PyMethodDef function_def(const char* name, const char* doc, int flags = 0) {
  if constexpr (std::is_same_v<decltype(F), NoArgsBody>) {
    return {name, as_method<PyCFunction>(entry<F>), METH_NOARGS | flags, doc};
  } else {
    static_assert(std::is_same_v<decltype(F), CallBody>, "a body takes (self, unused), or (self, call)");
    if constexpr (kVectorCalls)
      return {name, as_method<_PyCFunctionFastWithKeywords>(vector_entry<F, Callable>),
              METH_FASTCALL | METH_KEYWORDS | flags, doc};
    else
      return {name, as_method<PyCFunctionWithKeywords>(tuple_entry<F, Callable>), METH_VARARGS | METH_KEYWORDS | flags,
              doc};
  }
}

// The function type the interpreter calls each type slot by, for the slots
// the module's classes fill.
template <int Id>
struct SlotSignature;
template <>
struct SlotSignature<Py_tp_new> {
  using type = newfunc;
};
template <>
struct SlotSignature<Py_tp_dealloc> {
  using type = destructor;
};
template <>
struct SlotSignature<Py_tp_repr> {
  using type = reprfunc;
};
template <>
struct SlotSignature<Py_tp_str> {
  using type = reprfunc;
};
template <>
struct SlotSignature<Py_tp_iter> {
  using type = getiterfunc;
};
template <>
struct SlotSignature<Py_tp_iternext> {
  using type = iternextfunc;
};
template <>
struct SlotSignature<Py_mp_length> {
  using type = lenfunc;
};
template <>
struct SlotSignature<Py_mp_subscript> {
  using type = binaryfunc;
};
template <>
struct SlotSignature<Py_sq_length> {
  using type = lenfunc;
};
template <>
struct SlotSignature<Py_sq_contains> {
  using type = objobjproc;
};

// The slot `Id` filled with `fn`, a function the interpreter may call as it
// is (noexcept, raising through the interpreter); its type must be the
// slot's own.
template <int Id>
PyType_Slot plain_slot(typename SlotSignature<Id>::type fn) {
  return {Id, reinterpret_cast<void*>(fn)};
}

// The slot `Id` filled with the body F wrapped in the fault guard (entry<F>);
// F's signature must be the slot's, which is checked when compiled.
template <int Id, auto F>
PyType_Slot slot() {
  using Fn = typename SlotSignature<Id>::type;
  static_assert(std::is_convertible_v<decltype(entry<F>), Fn>, "the body's signature is not the slot's");
  return plain_slot<Id>(entry<F>);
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
