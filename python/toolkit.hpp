// The binding's internal toolkit, shared by every group file: owned
// references, the fault guard around every entry point, argument parsing and
// conversion, heap types with borrow-checked instances, module registration,
// result conversion and the exception table.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/value.hpp"
#include "registry/registry.hpp"
#include "util/stack_guard.hpp"

namespace brintel::python {

// ---------------------------------------------------------------------------
// Owned references

// Owns one strong reference (or none). Construction from a raw pointer takes
// over a new reference, as returned by most C API calls.
class Ref {
 public:
  Ref() = default;
  explicit Ref(PyObject* owned) noexcept : p_(owned) {}
  static Ref borrow(PyObject* borrowed) noexcept {
    Py_XINCREF(borrowed);
    return Ref(borrowed);
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  Ref& operator=(Ref&& o) noexcept {
    if (this != &o) {
      Py_XDECREF(p_);
      p_ = o.p_;
      o.p_ = nullptr;
    }
    return *this;
  }
  ~Ref() { Py_XDECREF(p_); }

  PyObject* get() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  // Hands the reference to the caller.
  PyObject* release() noexcept { return std::exchange(p_, nullptr); }

 private:
  PyObject* p_ = nullptr;
};

// ---------------------------------------------------------------------------
// Fault containment

// The process-wide panic exception class `brintel.PanicException`, derived
// directly from BaseException so that `except Exception` does not catch it.
// Created on first use; null with an exception set when that fails.
PyObject* panic_exception_type() noexcept;

// Raises the panic exception with `text` and prints the text to standard error.
void raise_panic(const char* text) noexcept;

template <class R>
constexpr R failure_value() noexcept {
  if constexpr (std::is_pointer_v<R>)
    return nullptr;
  else
    return static_cast<R>(-1);
}

// Runs `body`; any C++ exception it lets out becomes the panic exception and
// `failure` is returned instead, except a walk that ran short of stack, which
// raises RecursionError.
template <class R, class F>
R guard(R failure, F&& body) noexcept {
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

// ---------------------------------------------------------------------------
// Nesting bound for walks over Python containers: the interpreter's recursion
// check, a fixed depth (so that a raised recursion limit cannot let a
// self-referencing structure run the C stack out) and the stack the calling
// thread has left (so that a thread with a small stack is safe at any depth).
// All three raise RecursionError.

inline constexpr int kMaxNesting = 4000;

class Nesting {
 public:
  Nesting() = default;
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;
  bool enter(int depth, const char* where) noexcept {
    if (depth >= kMaxNesting || !util::stack_room()) {
      PyErr_Format(PyExc_RecursionError, "maximum recursion depth exceeded%s", where);
      return false;
    }
    if (Py_EnterRecursiveCall(where) != 0) return false;
    entered_ = true;
    return true;
  }
  ~Nesting() {
    if (entered_) Py_LeaveRecursiveCall();
  }

 private:
  bool entered_ = false;
};

// ---------------------------------------------------------------------------
// Exceptions

enum class Error { Value, Key, Type, Runtime, Index, Attribute, Overflow };

// Sets the built-in exception of `kind` with `message` (UTF-8) as its single
// argument. Returns null so that a body can `return raise(...)`.
std::nullptr_t raise(Error kind, std::string_view message) noexcept;

// ---------------------------------------------------------------------------
// Dict walks

// Calls body(key, value) for each item of `dict` in its order, holding both
// for the call. The body may run Python code that changes the dict; that
// raises RuntimeError as the interpreter's own iteration does: "dictionary
// changed size during iteration", or "dictionary keys changed during
// iteration" when more items turn up than the dict held at the start.
// False with an exception set when the dict changed or the body answered false.
template <class F>
bool for_each_item(PyObject* dict, F&& body) {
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

// TypeError "argument '{arg}': '{type}' object cannot be converted to '{expected}'";
// without an argument name only the part after "argument '{arg}': ".
void raise_wrong_type(const char* arg, PyObject* value, const char* expected) noexcept;

// ---------------------------------------------------------------------------
// Arguments

// Matches the positional tuple and keyword dict against the parameter names
// (all positional-or-keyword; the first `required` have no default). Fills
// `out` with borrowed references, null where an argument was not given, or
// raises TypeError with the interpreter's wording and answers false.
// `callable` is the name shown in messages: "func" or "Class.method".
bool parse_arguments(const char* callable, std::span<const char* const> names,
                     std::size_t required, PyObject* args, PyObject* kwargs,
                     std::span<PyObject*> out);

// Argument converters. Each answers false with an exception set on failure.
// Text: a str (or subclass) as UTF-8; the view lives as long as `value`.
// Unpaired surrogates raise the interpreter's UnicodeEncodeError.
bool text_arg(PyObject* value, const char* name, std::string_view& out);
// Text that may be absent (null) or None.
bool optional_text_arg(PyObject* value, const char* name, std::optional<std::string_view>& out);
// Flag: a bool, or a NumPy boolean scalar; ints and None are refused.
bool flag_arg(PyObject* value, const char* name, bool& out);
// Any sequence but a str, each item as text.
bool text_list_arg(PyObject* value, const char* name, std::vector<std::string>& out);
// An int that fits an unsigned index; a negative one raises OverflowError.
bool index_arg(PyObject* value, const char* name, std::size_t& out);
// An optional object: null when absent or None, else the borrowed value.
inline PyObject* optional_object(PyObject* value) noexcept {
  return value == Py_None ? nullptr : value;
}

// True for NumPy's boolean scalar type (found by name, NumPy is never imported).
bool is_numpy_bool(PyObject* value) noexcept;

// ---------------------------------------------------------------------------
// Heap types and their instances

// tp_new of classes without a Python constructor: TypeError "No constructor defined".
PyObject* no_constructor(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept;

// A class's type object, created from its spec on first use and kept for the
// life of the process. `get` answers a borrowed reference, or null with an
// exception set when creation fails (a later call tries again).
class LazyType {
 public:
  PyTypeObject* get(PyType_Spec& spec) noexcept;

 private:
  PyObject* type_ = nullptr;
};

// The layout of an instance of a module class holding a C++ value. `borrow`
// counts shared borrows, or is -1 while the value is borrowed exclusively.
template <class T>
struct Boxed {
  PyObject_HEAD
  std::intptr_t borrow;
  bool live;
  alignas(T) unsigned char storage[sizeof(T)];

  T& value() noexcept { return *std::launder(reinterpret_cast<T*>(storage)); }
};

// tp_dealloc for Boxed<T> classes without garbage-collector support (already
// noexcept: use it directly as the slot).
template <class T>
void boxed_dealloc(PyObject* self) noexcept {
  auto* box = reinterpret_cast<Boxed<T>*>(self);
  PyTypeObject* type = Py_TYPE(self);
  if (box->live) {
    box->live = false;
    box->value().~T();
  }
  auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_fn(self);
  Py_DECREF(type);
}

// A new instance of `type` (a Boxed<T> class) holding `value`; null with an
// exception set on failure.
template <class T>
PyObject* new_boxed(PyTypeObject* type, T&& value) {
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
  Ref obj(alloc(type, 0));
  if (!obj) return nullptr;
  auto* box = reinterpret_cast<Boxed<std::remove_cvref_t<T>>*>(obj.get());
  box->borrow = 0;
  ::new (static_cast<void*>(box->storage)) std::remove_cvref_t<T>(std::forward<T>(value));
  box->live = true;
  return obj.release();
}

// Holds one borrow of an instance for the length of a call.
class Borrow {
 public:
  Borrow() = default;
  Borrow(const Borrow&) = delete;
  Borrow& operator=(const Borrow&) = delete;
  ~Borrow() { release(); }

  // Shared borrow: RuntimeError "Already mutably borrowed" while an exclusive
  // borrow is held.
  bool shared(std::intptr_t& flag) noexcept;
  // Exclusive borrow: RuntimeError "Already borrowed" while any borrow is held.
  bool exclusive(std::intptr_t& flag) noexcept;
  void release() noexcept;

 private:
  std::intptr_t* flag_ = nullptr;
  bool exclusive_ = false;
};

// The value of `self` (an instance of a Boxed<T> class), borrowed shared or
// exclusively; null with RuntimeError set on a conflicting borrow.
template <class T>
const T* borrow_shared(PyObject* self, Borrow& borrow) noexcept {
  auto* box = reinterpret_cast<Boxed<T>*>(self);
  if (!borrow.shared(box->borrow)) return nullptr;
  return &box->value();
}
template <class T>
T* borrow_exclusive(PyObject* self, Borrow& borrow) noexcept {
  auto* box = reinterpret_cast<Boxed<T>*>(self);
  if (!borrow.exclusive(box->borrow)) return nullptr;
  return &box->value();
}

// Runs `body` on the value of `self` (a Boxed<T>) under a shared borrow.
template <class T, class F>
PyObject* with_shared(PyObject* self, F&& body) {
  Borrow borrow;
  const T* value = borrow_shared<T>(self, borrow);
  if (!value) return nullptr;
  return body(*value);
}

// An argument that must be an instance of `type` (or a subclass), borrowed
// shared for the call. A value of another type raises TypeError naming the
// class by its Python-visible name.
template <class T>
const T* instance_arg(PyObject* value, PyTypeObject* type, const char* name, Borrow& borrow) {
  if (!PyObject_TypeCheck(value, type)) {
    Ref expected(PyType_GetName(type));
    Ref found(PyType_GetName(Py_TYPE(value)));
    if (expected && found)
      PyErr_Format(PyExc_TypeError, "argument '%s': '%U' object cannot be converted to '%U'", name,
                   found.get(), expected.get());
    return nullptr;
  }
  return borrow_shared<T>(value, borrow);
}

// ---------------------------------------------------------------------------
// Graph lookup

// The graph registered under `graph_id`, shared with the registry (the handle
// keeps it alive if the registry replaces it). A null handle with KeyError
// "Graph '{}' not registered. Call register_graph() first." set when there is none.
registry::GraphHandle get_registered_graph(std::string_view graph_id);

// The message of an unknown graph id, also raised as ValueError by a few functions.
std::string graph_not_registered_text(std::string_view graph_id);

// ---------------------------------------------------------------------------
// Registry writes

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
std::nullptr_t raise_poisoned(std::string_view table);

// ---------------------------------------------------------------------------
// Module registration

// Adds `value` under `name`: fetches the module's `__all__` (creating an empty
// list when missing), appends the name, then sets the module attribute.
bool add_name(PyObject* module, const char* name, PyObject* value);

// One entry of a registration list: a function definition, or a class given
// by its type getter and Python-visible name.
struct Entry {
  PyMethodDef* function = nullptr;
  PyTypeObject* (*type)() = nullptr;
  const char* name = nullptr;
};

// Creates the function object (bound to the module) or fetches the class, and
// adds it with add_name. Stops at the first failure.
bool add_entry(PyObject* module, const Entry& entry);
bool add_entries(PyObject* module, std::span<const Entry> entries);

// ---------------------------------------------------------------------------
// Results

PyObject* none_result() noexcept;
PyObject* bool_result(bool value) noexcept;
// A str from UTF-8 text.
PyObject* str_result(std::string_view text);
PyObject* str_list_result(const std::vector<std::string>& texts);
// A list of two-item tuples of str.
PyObject* pair_list_result(const std::vector<std::pair<std::string, std::string>>& pairs);
// The value as compact JSON text (keys sorted).
PyObject* json_text_result(const json::Value& value);
// Dicts and lists built from the value: every integer an int, objects as
// dicts in key order; a failure raises ValueError "Failed to convert to Python: {}".
PyObject* json_value_result(const json::Value& value);
// The result of Python's json.loads on `text`; its failures pass unchanged.
PyObject* json_loads_result(std::string_view text);

}  // namespace brintel::python
