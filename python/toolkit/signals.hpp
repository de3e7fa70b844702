// Signals during long calls: a body run through `with_signal_check` can be
// stopped by Ctrl-C (or any signal whose Python handler raises).
//
// The body runs with a util::InterruptCheck installed on the calling thread
// that asks the interpreter for pending signals (PyErr_CheckSignals, which
// runs the Python handlers of signals that arrived, on this thread). The
// core's long jobs ask it at their interruption points, a worker-pool map
// submitted by the body between the tasks the calling thread takes, and an
// ordered pipeline (util/ordered_pipeline.hpp) between the elements it takes.
// When a handler raises (KeyboardInterrupt for Ctrl-C), its exception is put
// aside, the job throws util::Interrupted at its next question, unwinds
// freeing what it built (a map or pipeline first waits for the work already
// running on workers), and the call fails with the handler's exception,
// whatever the body did after. A handler that does not raise lets the job go
// on. The process stays usable.
//
// Only the main thread runs signal handlers; on any other thread the check
// never stops anything.
#pragma once

#include <Python.h>

#include <cstdint>
#include <optional>
#include <type_traits>

#include "results.hpp"
#include "saved_error.hpp"
#include "util/interrupt.hpp"

namespace brintel::python {

class SignalCheck {
 public:
  explicit SignalCheck(std::uint32_t interval = util::InterruptCheck::kDefaultInterval) noexcept
      : check_(&ask, this, interval) {}
  // A put-aside exception never restored (the call failed otherwise) is let go.
  ~SignalCheck() {
    if (raised_) raised_->drop();
  }
  SignalCheck(const SignalCheck&) = delete;
  SignalCheck& operator=(const SignalCheck&) = delete;

  // Whether a handler raised; its exception is then put aside.
  bool raised() const noexcept { return raised_.has_value(); }

  // Sets the put-aside exception as the current one, replacing any other.
  void restore() noexcept {
    PyErr_Clear();
    raised_.reset();
  }

 private:
  static bool ask(void* context) noexcept {
    auto* self = static_cast<SignalCheck*>(context);
    if (GcPause::python_code([] { return PyErr_CheckSignals(); }) == 0) return false;
    self->raised_.emplace();
    return true;
  }

  util::InterruptCheck check_;
  std::optional<SavedError> raised_;
};

// Runs `body` with a SignalCheck installed; see the header comment. The body
// answers a new reference or null, or an optional value or nothing, with an
// exception set when it fails (or throws util::Interrupted when stopped);
// when a signal's handler raised, its result is dropped and the call fails
// with the handler's exception. `interval` is the number of one-cost
// interruption points between two questions.
template <class F>
auto with_signal_check(F&& body, std::uint32_t interval = util::InterruptCheck::kDefaultInterval)
    -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  SignalCheck signals(interval);
  R result{};
  try {
    result = body();
  } catch (const util::Interrupted&) {
    if (!signals.raised()) throw;  // an interruption that this check did not ask for
  }
  if (!signals.raised()) return result;
  if constexpr (std::is_same_v<R, PyObject*>) {
    Py_XDECREF(result);
  }
  signals.restore();
  return R{};
}

}  // namespace brintel::python
