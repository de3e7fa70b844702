// Definitions spelled once: module functions and module classes whose
// instances hold a C++ value. A class is named once, where its BoxedClass is
// declared; its spec, its type object, the names its methods' argument errors
// show ("Class.method") and its doc are all made from that one name. The
// parameters of each definition are written once too (params.hpp): the body
// parses its arguments with them and the signature text is built from them.
#pragma once

#include <Python.h>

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

  // `slots` ends with {0, nullptr} and lives as long as the program.
  constexpr explicit BoxedClass(PyType_Slot* slots) : spec_(boxed_spec<T>(qualified_.text, slots)) {}

  // The type object, made on first use; null with an exception set when
  // making it fails.
  [[nodiscard]] PyTypeObject* type() noexcept { return lazy_.get(spec_); }

 private:
  static constexpr auto qualified_ = joined<"brintel.", Name>;
  PyType_Spec spec_;
  LazyType lazy_;
};

}  // namespace brintel::python
