// Nesting bound for walks over Python containers: the interpreter's recursion
// check plus a fixed depth, so that a raised recursion limit cannot let a
// self-referencing structure run the C stack out. Both raise RecursionError.
#pragma once

#include <Python.h>

namespace brintel::python {

inline constexpr int kMaxNesting = 4000;

class Nesting {
 public:
  Nesting() = default;
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;
  [[nodiscard]] bool enter(int depth, const char* where) noexcept {
    if (depth >= kMaxNesting) {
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

}  // namespace brintel::python
