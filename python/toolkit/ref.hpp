// Owned references to Python objects.
#pragma once

#include <Python.h>

#include <utility>

namespace brintel::python {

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
  [[nodiscard]] PyObject* release() noexcept { return std::exchange(p_, nullptr); }
  // Lets go of the reference without releasing it: only for when the
  // interpreter has gone and may no longer be called.
  void abandon() noexcept { p_ = nullptr; }

 private:
  PyObject* p_ = nullptr;
};

}  // namespace brintel::python
