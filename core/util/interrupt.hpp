// Stopping a long job early (a batch, a large read) when the thread that runs
// it is asked to, for instance by a pending Ctrl-C.
//
// The thread that starts a job installs an InterruptCheck for the length of
// the job. The job calls `interruption_point()` at each of its steps (an
// element read, a group merged, a task of a parallel map taken); every
// `interval` steps this asks the installed check, and once the check answers
// "stop" the step throws Interrupted, which unwinds the job and frees what it
// built. A thread without a check (a pool worker, a caller that installed
// none) never stops: its interruption points cost a load and a compare.
//
// The check is asked only on the thread that installed it. Other threads of
// the same job (the workers of a parallel map) read `stopped()`, which any
// thread may read, to stop taking work; the worker pool does this itself for
// maps submitted by a thread with a check installed.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>

namespace brintel::util {

// Thrown by an interruption point when the job is to stop. The check that
// said so keeps whatever the caller needs to report it (for the Python
// binding, the signal's exception).
struct Interrupted : std::exception {
  const char* what() const noexcept override { return "interrupted"; }
};

class InterruptCheck {
 public:
  // Asked on the installing thread: true to stop the job. `context` is the
  // pointer given to the constructor.
  using Ask = bool (*)(void* context) noexcept;

  // Every step of an interruption point counts `cost` against `interval`;
  // the check is asked when the count reaches it. Installs this check on the
  // calling thread, in front of any installed before (restored on destruction).
  InterruptCheck(Ask ask, void* context, std::uint32_t interval = kDefaultInterval) noexcept;
  ~InterruptCheck();
  InterruptCheck(const InterruptCheck&) = delete;
  InterruptCheck& operator=(const InterruptCheck&) = delete;

  // Steps between two questions when a job counts each step as 1: a step of
  // a read (an XML element) costs well under a microsecond, so a question
  // comes every millisecond or so.
  static constexpr std::uint32_t kDefaultInterval = 4096;

  // Counts a step of `cost`, asks when the count is due, and answers whether
  // the job is to stop (true for good once the check has said so). Only on
  // the installing thread.
  bool poll(std::uint32_t cost = 1) noexcept {
    if (stopped_.load(std::memory_order_relaxed)) return true;
    if (cost < left_) {
      left_ -= cost;
      return false;
    }
    return ask_now();
  }

  // Asks at once, whatever the count. Only on the installing thread.
  bool ask_now() noexcept;

  // Whether the check has said to stop; any thread may read it.
  bool stopped() const noexcept { return stopped_.load(std::memory_order_relaxed); }

 private:
  Ask ask_;
  void* context_;
  std::uint32_t interval_;
  std::uint32_t left_;
  std::atomic<bool> stopped_{false};
  InterruptCheck* previous_;
};

// The check installed on the calling thread, or null.
InterruptCheck* installed_interrupt_check() noexcept;

// One step of `cost` of a long job on the calling thread: whether the job is
// to stop. Always false on a thread without a check.
inline bool interrupt_requested(std::uint32_t cost = 1) noexcept {
  InterruptCheck* check = installed_interrupt_check();
  return check != nullptr && check->poll(cost);
}

// The same, throwing Interrupted when the job is to stop.
inline void interruption_point(std::uint32_t cost = 1) {
  if (interrupt_requested(cost)) throw Interrupted();
}

// An interruption point that asks at once: for steps that each take long
// (a whole document read, a batch of records).
inline void interruption_point_now() {
  InterruptCheck* check = installed_interrupt_check();
  if (check != nullptr && check->ask_now()) throw Interrupted();
}

}  // namespace brintel::util
