// Readies a thread, while memory is still at hand, for what its first C++
// throw and its first thread-local access need. In a module loaded at run
// time the loader allocates each thread's share of the module's
// thread-locals, and of the C++ runtime's (the exception record a throw
// uses), lazily, on that thread's first access; when that allocation fails
// the loader ends the process (status 127, "cannot allocate memory for
// thread-local data") instead of letting the throw report the exhausted
// memory. Called on every thread that runs the module's code before it runs
// any: each entry from the interpreter (the first one on a thread does the
// work, later ones test a flag) and each worker of the pool as it starts.
#pragma once

namespace brintel::util {

// Whether the calling thread has been readied. Constant-initialised, so the
// test is one thread-local load with no wrapper call; that load is also
// what allocates the module's thread-locals on the thread's first entry.
extern constinit thread_local bool t_thread_ready;

// Readies the calling thread (see the header comment).
void ready_thread_slow() noexcept;

[[gnu::always_inline]] inline void ready_thread() noexcept {
  if (!t_thread_ready) ready_thread_slow();
}

}  // namespace brintel::util
