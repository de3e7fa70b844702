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
// Every snapshot's mutex is taken across fork(): a batch's worker may be
// inside get() when Python code on the calling thread forks, and the child,
// which has only the forking thread, would otherwise wait for that worker's
// hold forever. No code runs under these mutexes but a pointer copy or swap,
// so the forking thread never holds one when it forks and taking them all
// cannot deadlock.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace brintel::util {

namespace snapshot_detail {

// Enters `mutex` into the set held across fork() (for as long as it lives).
void hold_across_fork(std::mutex& mutex);
void release_across_fork(std::mutex& mutex);

}  // namespace snapshot_detail

template <class T>
class Snapshot {
 public:
  using Handle = std::shared_ptr<const T>;

  Snapshot() { snapshot_detail::hold_across_fork(mutex_); }
  ~Snapshot() { snapshot_detail::release_across_fork(mutex_); }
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
