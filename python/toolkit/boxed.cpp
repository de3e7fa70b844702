/*
 * Creates heap types on first use and keeps each instance's borrow flag: a shared borrow adds one,
 * an exclusive one sets -1, and release undoes whichever was taken.
 */
#include "boxed.hpp"

namespace brintel::python {

PyObject* no_constructor(PyTypeObject*, PyObject*, PyObject*) noexcept {
  PyErr_SetString(PyExc_TypeError, "No constructor defined");
  return nullptr;
}

PyTypeObject* LazyType::get(PyType_Spec& spec) noexcept {
  if (!type_) type_ = PyType_FromSpec(&spec);
  return reinterpret_cast<PyTypeObject*>(type_);
}

bool Borrow::shared(std::intptr_t& flag) noexcept {
  if (flag < 0) {
    PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
    return false;
  }
  ++flag;
  flag_ = &flag;
  exclusive_ = false;
  return true;
}

bool Borrow::exclusive(std::intptr_t& flag) noexcept {
  if (flag != 0) {
    PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
    return false;
  }
  flag = -1;
  flag_ = &flag;
  exclusive_ = true;
  return true;
}

void Borrow::release() noexcept {
  if (!flag_) return;
  if (exclusive_)
    *flag_ = 0;
  else
    --*flag_;
  // Makes a second release, such as the destructor's after an explicit one, do nothing.
  flag_ = nullptr;
}

}  // namespace brintel::python
