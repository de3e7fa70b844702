// A process-wide table published as immutable snapshots. Readers take a
// counted handle to the current snapshot under a short mutex hold and then
// use it with no lock held, so whatever they call may itself read or update
// the table without deadlocking. Writers build the next snapshot from a copy
// of the current one and swap it in; a reader keeps the snapshot it holds
// (and everything in it) alive until it lets go.
//
// A writer that lets a C++ exception escape poisons the table, as the locked
// tables do: later updates are dropped and reads answer null.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace brintel::util {

template <class T>
class Snapshot {
 public:
  using Handle = std::shared_ptr<const T>;

  // The current snapshot; null once poisoned.
  Handle get() const {
    std::lock_guard lock(mutex_);
    return poisoned_ ? Handle() : current_;
  }

  // Runs f(T&) on a copy of the current snapshot and publishes the copy.
  // Writers are serialised; the replaced snapshot is released after the
  // mutex is, so destructors it runs cannot re-enter the table under it.
  template <class F>
  void update(F&& f) {
    Handle replaced;
    {
      std::lock_guard lock(mutex_);
      if (poisoned_) return;
      try {
        auto next = std::make_shared<T>(*current_);
        f(*next);
        replaced = std::exchange(current_, Handle(std::move(next)));
      } catch (...) {
        poisoned_ = true;
      }
    }
  }

  bool poisoned() const {
    std::lock_guard lock(mutex_);
    return poisoned_;
  }

 private:
  mutable std::mutex mutex_;
  bool poisoned_ = false;
  Handle current_ = std::make_shared<const T>();
};

}  // namespace brintel::util
