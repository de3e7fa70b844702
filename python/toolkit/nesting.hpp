// Nesting bound for walks over Python containers: the interpreter's recursion
// check, a fixed depth (so that a raised recursion limit cannot let a
// self-referencing structure run the C stack out) and the stack the calling
// thread has left (so that a thread with a small stack is safe at any depth).
// All three raise RecursionError.
#pragma once

#include <Python.h>

#include "util/stack_guard.hpp"

namespace brintel::python {

inline constexpr int kMaxNesting = 4000;

class Nesting {
 public:
  Nesting() = default;
  Nesting(const Nesting&) = delete;
  Nesting& operator=(const Nesting&) = delete;
  [[nodiscard]] bool enter(int depth, const char* where) noexcept { return enter(depth, where, util::stack_limit()); }
  // The same against the calling thread's stack limit read once by a walk
  // that makes many containers: reading it is a call in this module (its
  // thread-locals are reached through the loader).
  [[nodiscard]] bool enter(int depth, const char* where, const util::StackLimit& limit) noexcept {
    if (depth >= kMaxNesting || !limit.room()) {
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
