// A process-wide table behind its own readers-writer lock with a poisoned flag.
// The table is created on first use. A writer that lets a C++ exception escape
// poisons the table: later writes are dropped and reads answer the caller's
// fallback (none, empty, false).
#pragma once

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace brintel::util {

template <class T>
class Locked {
 public:
  // Runs f(const T&) under the read lock; `fallback` when poisoned.
  template <class F, class R>
  R read(F&& f, R fallback) const {
    std::shared_lock lock(mutex_);
    if (poisoned_.load(std::memory_order_relaxed)) return fallback;
    return f(static_cast<const T&>(value_));
  }

  // Runs f(T&) under the write lock; nothing when poisoned.
  template <class F>
  void write(F&& f) {
    std::unique_lock lock(mutex_);
    if (poisoned_.load(std::memory_order_relaxed)) return;
    try {
      f(value_);
    } catch (...) {
      poisoned_.store(true, std::memory_order_relaxed);
    }
  }

  bool poisoned() const { return poisoned_.load(std::memory_order_relaxed); }

 private:
  mutable std::shared_mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

// The lazily created process-wide instance of a table type.
template <class T, class Tag = void>
Locked<T>& global() {
  static Locked<T> instance;
  return instance;
}

}  // namespace brintel::util
