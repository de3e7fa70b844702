// Heap types created from specs, instances holding a C++ value, and the
// borrow flags that keep a value from being changed while it is read.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "arguments.hpp"
#include "ref.hpp"

namespace brintel::python {

// tp_new of classes without a Python constructor: TypeError "No constructor defined".
PyObject* no_constructor(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept;

// A class's type object, created from its spec on first use and kept for the
// life of the process. `get` answers a borrowed reference, or null with an
// exception set when creation fails (a later call tries again). Unlocked: the
// interpreter lock orders every call (see toolkit.hpp).
class LazyType {
 public:
  [[nodiscard]] PyTypeObject* get(PyType_Spec& spec) noexcept;

 private:
  PyObject* type_ = nullptr;
};

// The layout of an instance of a module class holding a C++ value, which
// lives from new_boxed to the instance's deallocation. `borrow` counts shared
// borrows, or is -1 while the value is borrowed exclusively; it is a plain
// integer because the interpreter lock orders every access, and it catches a
// call that re-enters the same instance from Python code run mid-call.
template <class T>
struct Boxed {
  PyObject_HEAD std::intptr_t borrow;
  bool live;
  alignas(T) unsigned char storage[sizeof(T)];

  T& value() noexcept { return *std::launder(reinterpret_cast<T*>(storage)); }
};

// The spec of a final class (no subclasses, no instance dict) whose
// attributes cannot be set or deleted, with instances that hold a T.
template <class T>
constexpr PyType_Spec boxed_spec(const char* name, PyType_Slot* slots) {
  return {name, static_cast<int>(sizeof(Boxed<T>)), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};
}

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
[[nodiscard]] PyObject* new_boxed(PyTypeObject* type, T&& value) {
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
  [[nodiscard]] bool shared(std::intptr_t& flag) noexcept;
  // Exclusive borrow: RuntimeError "Already borrowed" while any borrow is held.
  [[nodiscard]] bool exclusive(std::intptr_t& flag) noexcept;
  void release() noexcept;

 private:
  std::intptr_t* flag_ = nullptr;
  bool exclusive_ = false;
};

// The value of `self` (an instance of a Boxed<T> class), borrowed shared or
// exclusively; null with RuntimeError set on a conflicting borrow.
template <class T>
[[nodiscard]] const T* borrow_shared(PyObject* self, Borrow& borrow) noexcept {
  auto* box = reinterpret_cast<Boxed<T>*>(self);
  if (!borrow.shared(box->borrow)) return nullptr;
  return &box->value();
}
template <class T>
[[nodiscard]] T* borrow_exclusive(PyObject* self, Borrow& borrow) noexcept {
  auto* box = reinterpret_cast<Boxed<T>*>(self);
  if (!borrow.exclusive(box->borrow)) return nullptr;
  return &box->value();
}

// Runs `body` on the value of `self` (a Boxed<T>) under a shared borrow.
template <class T, class F>
[[nodiscard]] PyObject* with_shared(PyObject* self, F&& body) {
  Borrow borrow;
  const T* value = borrow_shared<T>(self, borrow);
  if (!value) return nullptr;
  return body(*value);
}

// Runs `body` on the value of `self` (a Boxed<T>) under an exclusive borrow.
template <class T, class F>
[[nodiscard]] PyObject* with_exclusive(PyObject* self, F&& body) {
  Borrow borrow;
  T* value = borrow_exclusive<T>(self, borrow);
  if (!value) return nullptr;
  return body(*value);
}

// An mp_length slot body: `size(value)` of `self` (a Boxed<T>) under a shared
// borrow; -1 with RuntimeError set on a conflicting borrow.
template <class T, class F>
[[nodiscard]] Py_ssize_t shared_len(PyObject* self, F&& size) {
  Borrow borrow;
  const T* value = borrow_shared<T>(self, borrow);
  if (!value) return -1;
  return static_cast<Py_ssize_t>(size(*value));
}

// A method taking N text arguments, all required: reads them, then runs
// body(value, text...) on the value of `self` (a Boxed<T>) under a shared
// borrow, the texts in parameter order.
template <class T, std::size_t N, class F>
[[nodiscard]] PyObject* with_shared_texts(const Call& call, const Params<N>& params, PyObject* self, F&& body) {
  std::array<std::string_view, N> texts;
  if (!text_args(call, params, texts)) return nullptr;
  return with_shared<T>(
      self, [&](const T& value) { return std::apply([&](auto... text) { return body(value, text...); }, texts); });
}

// A method body of a Boxed<T> class that hands its text arguments `Names`, in
// order, to the member function `Method` of the value (or, given `Member`, a
// data member of T, of that member) and converts the answer with `Result`.
template <class T, const auto& Names, auto Method, auto Result, auto Member = nullptr>
PyObject* text_method(PyObject* self, const Call& call) {
  return with_shared_texts<T>(call, Names, self, [](const T& value, auto... text) {
    const auto& object = [&]() -> const auto& {
      if constexpr (std::is_null_pointer_v<decltype(Member)>)
        return value;
      else
        return value.*Member;
    }();
    return Result((object.*Method)(text...));
  });
}

// A getter body of a Boxed<T> class: the data member `Member` of the value,
// converted by `Result`.
template <class T, auto Member, auto Result>
PyObject* member_getter(PyObject* self) {
  return with_shared<T>(self, [](const T& value) { return Result(value.*Member); });
}

// An argument that must be an instance of `type` (or a subclass), borrowed
// shared for the call. A value of another type raises TypeError naming the
// class by its Python-visible name.
template <class T>
[[nodiscard]] const T* instance_arg(PyObject* value, PyTypeObject* type, const char* name, Borrow& borrow) {
  if (!PyObject_TypeCheck(value, type)) {
    Ref expected(PyType_GetName(type));
    Ref found(PyType_GetName(Py_TYPE(value)));
    if (expected && found)
      PyErr_Format(PyExc_TypeError, "argument '%s': '%U' object cannot be converted to '%U'", name, found.get(),
                   expected.get());
    return nullptr;
  }
  return borrow_shared<T>(value, borrow);
}

// The sole argument of a call that takes one instance of the class `type_of`
// answers: parsed by `params`, then checked and borrowed as instance_arg does
// (named as the parameter). Null with the exception set.
template <class T>
[[nodiscard]] const T* sole_instance_arg(const Call& call, const Params<1>& params, PyTypeObject* (*type_of)(),
                                         Borrow& borrow) {
  PyObject* value = nullptr;
  if (!read_args(call, params, value)) return nullptr;
  PyTypeObject* type = type_of();
  if (!type) return nullptr;
  return instance_arg<T>(value, type, params.names[0], borrow);
}

}  // namespace brintel::python
