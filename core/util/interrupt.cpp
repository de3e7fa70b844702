/*
 * Links each thread's checks into a stack through `previous_`, so they must be destroyed newest
 * first, on the thread that installed them.
 */
#include "util/interrupt.hpp"

namespace brintel::util {

namespace {

thread_local InterruptCheck* t_check = nullptr;

}  // namespace

// An interval of 0 becomes 1, so `poll(1)` asks every time.
InterruptCheck::InterruptCheck(Ask ask, void* context, std::uint32_t interval) noexcept
    : ask_(ask), context_(context), interval_(interval == 0 ? 1 : interval), left_(interval_), previous_(t_check) {
  t_check = this;
}

InterruptCheck::~InterruptCheck() { t_check = previous_; }

bool InterruptCheck::ask_now() noexcept {
  if (stopped_.load(std::memory_order_relaxed)) return true;
  // Restarts the full count even when asked before it was due.
  left_ = interval_;
  if (!ask_(context_)) return false;
  stopped_.store(true, std::memory_order_relaxed);
  return true;
}

InterruptCheck* installed_interrupt_check() noexcept { return t_check; }

}  // namespace brintel::util
