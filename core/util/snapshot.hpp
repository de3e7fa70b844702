// A process-wide table published as immutable snapshots. Readers take a
// counted handle to the current snapshot under a short mutex hold and then
// use it with no lock held, so whatever they call may itself read or update
// the table without deadlocking. Writers build the next snapshot from a copy
// of the current one and swap it in; a reader keeps the snapshot it holds
// (and everything in it) alive until it lets go.
//
// A writer copies and changes the snapshot with no lock held and only swaps
// it in under the mutex, so a failure (an allocation) throws with the table
// unchanged; nothing is ever half-written, and the table has no poisoned state.
//
// Every snapshot's mutex is held across fork() (util/fork_hold.hpp): a batch's
// worker may be inside get() when Python code on the calling thread forks. No
// code runs under these mutexes but a pointer copy or swap.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "util/fork_hold.hpp"

namespace brintel::util {

template <class T>
class Snapshot {
 public:
  using Handle = std::shared_ptr<const T>;

  Snapshot() { fork_hold::enter(mutex_); }
  ~Snapshot() { fork_hold::leave(&mutex_); }
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;

  // The current snapshot.
  Handle get() const {
    std::lock_guard lock(mutex_);
    return current_;
  }

  // Runs f(T&) on a copy of the current snapshot and publishes the copy. When
  // another writer published first, f runs again on a copy of that snapshot,
  // so f must be repeatable. The replaced snapshot is released after the
  // mutex is, so destructors it runs cannot re-enter the table under it.
  template <class F>
  void update(F&& f) {
    for (;;) {
      Handle base = get();
      auto next = std::make_shared<T>(*base);
      f(*next);
      Handle replaced;
      std::lock_guard lock(mutex_);
      if (current_ != base) continue;
      replaced = std::exchange(current_, Handle(std::move(next)));
      return;
    }
  }

 private:
  mutable std::mutex mutex_;
  Handle current_ = std::make_shared<const T>();
};

}  // namespace brintel::util
