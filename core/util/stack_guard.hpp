// Stack room for recursive walks over caller-supplied structures (JSON
// values, Python containers, trees). A level count alone cannot bound the
// stack a walk uses: frames differ in size between builds (sanitizers make
// them several times larger) and threads differ in stack size (a Python
// thread may run on 256 KiB or less). Each thread's stack bounds are read
// once, on its first check; a check is then one comparison.
#pragma once

#include <cstdint>
#include <stdexcept>

namespace brintel::util {

// Where a thread's stack ends, less a reserve kept for the calls made below
// the deepest step of a walk (library calls, error formatting).
struct StackLimit {
  std::uintptr_t low = 0;      // lowest address of the stack; 0 when unknown
  std::uintptr_t reserve = 0;  // bytes kept free above `low`

  // True while the caller's frame lies more than `reserve` above `low`. A
  // frame outside the thread's stack (code running on a stack of its own)
  // and a thread whose bounds could not be read always have room: the walks'
  // level limits then bound them alone.
  [[gnu::always_inline]] bool room() const noexcept {
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    return here - low > reserve;
  }
};

// A thread's limit, read from the thread's attributes on its first check.
struct ThreadStackLimit {
  StackLimit limit;
  bool read = false;
};

// Constant-initialised: a check reads it with no thread-local wrapper call.
// Not initial-exec: that would ask the loader to place all of the module's
// thread-locals in its small static room, and the import fails where other
// libraries of the process have taken that room first.
extern constinit thread_local ThreadStackLimit t_stack_limit;

// Reads the calling thread's stack bounds into `t_stack_limit`.
StackLimit read_stack_limit() noexcept;

// The limit of the calling thread: after its first check, one load.
[[gnu::always_inline]] inline StackLimit stack_limit() noexcept {
  const ThreadStackLimit& t = t_stack_limit;
  return t.read ? t.limit : read_stack_limit();
}

// Whether the calling thread has stack left for one more recursive step.
[[gnu::always_inline]] inline bool stack_room() noexcept { return stack_limit().room(); }

// Thrown by walks that have no error path of their own (copying, comparing or
// writing a JSON value, building a graph schema) when the stack runs short.
// The binding raises it as RecursionError.
struct StackExhausted : std::runtime_error {
  StackExhausted() : std::runtime_error("maximum recursion depth exceeded") {}
};

// Throws StackExhausted unless the calling thread has stack left.
[[gnu::always_inline]] inline void require_stack_room() {
  if (!stack_room()) throw StackExhausted();
}

}  // namespace brintel::util
