// Definitions spelled once: module functions and module classes whose
// instances hold a C++ value. A class is named once, where its BoxedClass is
// declared; its spec, its type object, the names its methods' argument errors
// show ("Class.method") and its doc are all made from that one name. The
// parameters of each definition are written once too (params.hpp): the body
// reads its arguments with them (read_args) and the signature text is built
// from them.
#pragma once

#include <Python.h>

#include <array>
#include <cassert>
#include <cstddef>

#include "boxed.hpp"
#include "entry.hpp"
#include "literal.hpp"
#include "module.hpp"
#include "params.hpp"

namespace brintel::python {

// A module function `Name` whose body is F, taking `Ps`.
template <auto F, Literal Name, const auto& Ps, Literal Doc>
PyMethodDef module_function() {
  return function_def<F, Name>(Name.text, signature_doc<Name, Ps, false, Doc>.text);
}

// The registration entry of that function; its definition lives as long as
// the program.
template <auto F, Literal Name, const auto& Ps, Literal Doc>
Entry function_entry() {
  static PyMethodDef def = module_function<F, Name, Ps, Doc>();
  return {.function = &def};
}

// A final module class `Name` (the module's "brintel.Name") whose instances
// hold a T. Unlocked, like LazyType: the interpreter lock orders every call.
template <class T, Literal Name>
class BoxedClass {
 public:
  using Value = T;
  static constexpr const char* name = Name.text;
  // The name a constructor's argument errors show: "Name.__new__".
  static constexpr const char* new_name = joined<Name, ".__new__">.text;

  // The class doc: the constructor's signature "Name(params)", then `Doc`.
  template <const auto& Ps, Literal Doc>
  static constexpr const char* doc = signature_doc<Name, Ps, false, Doc>.text;

  // A method (its text signature starts with "$self") and a static method.
  template <auto F, Literal Method, const auto& Ps, Literal Doc>
  static PyMethodDef method() {
    return function_def<F, joined<Name, ".", Method>>(Method.text, signature_doc<Method, Ps, true, Doc>.text);
  }
  template <auto F, Literal Method, const auto& Ps, Literal Doc>
  static PyMethodDef static_method() {
    return function_def<F, joined<Name, ".", Method>>(Method.text, signature_doc<Method, Ps, false, Doc>.text,
                                                      METH_STATIC);
  }

  // The registration entry of the class, whose type getter is `type`.
  static constexpr Entry entry(PyTypeObject* (*type)()) { return {.type = type, .name = name}; }

  // `slots` ends with {0, nullptr} and lives as long as the program; it holds
  // no Py_tp_dealloc: the class adds the one that ends the held T.
  template <std::size_t N>
  constexpr explicit BoxedClass(PyType_Slot (&slots)[N]) : given_(slots), given_count_(N) {
    static_assert(N + 1 <= kMaxSlots, "more slots than a class holds: raise kMaxSlots");
  }

  // The type object, made on first use; null with an exception set when
  // making it fails.
  [[nodiscard]] PyTypeObject* type() noexcept {
    if (!spec_.slots) {
      // Copied here rather than at construction: the given slots are filled
      // in when the program starts, maybe after this object.
      slots_[0] = plain_slot<Py_tp_dealloc>(boxed_dealloc<T>);
      for (std::size_t i = 0; i < given_count_; ++i) {
        assert(given_[i].slot != Py_tp_dealloc);
        slots_[i + 1] = given_[i];
      }
      spec_ = boxed_spec<T>(qualified_.text, slots_.data());
    }
    return lazy_.get(spec_);
  }

 private:
  static constexpr std::size_t kMaxSlots = 16;
  static constexpr auto qualified_ = joined<"brintel.", Name>;
  const PyType_Slot* given_;
  std::size_t given_count_;
  std::array<PyType_Slot, kMaxSlots> slots_{};
  PyType_Spec spec_{};
  LazyType lazy_;
};

}  // namespace brintel::python
