#include "util/thread_ready.hpp"

#include <cxxabi.h>

namespace brintel::util {

constinit thread_local bool t_thread_ready = false;

namespace {
struct Rehearsal {};
}  // namespace

void ready_thread_slow() noexcept {
  // The runtime's per-thread exception record, then one throw, which also
  // readies what the unwinder keeps. An exception object's own memory never
  // fails: the runtime falls back on a reserve of its own.
  (void)abi::__cxa_get_globals();
  try {
    throw Rehearsal{};
  } catch (const Rehearsal&) {
  }
  t_thread_ready = true;
}

}  // namespace brintel::util
