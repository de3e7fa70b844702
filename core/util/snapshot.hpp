// A process-wide table published as immutable snapshots, kept in a Locked
// slot (util/locked.hpp), so it shares that table's lock, fork behaviour and
// lifetime rules. Readers take a counted handle to the current snapshot under
// a short read hold and then use it with no lock held, so whatever they call
// may itself read or update the table without deadlocking. Writers build the
// next snapshot from a copy of the current one and swap it in; a reader keeps
// the snapshot it holds (and everything in it) alive until it lets go.
//
// A writer copies and changes the snapshot with no lock held and only swaps
// it in under the lock, so a failure (an allocation) throws with the table
// unchanged; nothing is ever half-written, and a swap cannot poison the slot.
#pragma once

#include <memory>
#include <utility>

#include "util/locked.hpp"

namespace brintel::util {

template <class T>
class Snapshot {
 public:
  using Handle = std::shared_ptr<const T>;

  // Held across fork() (a batch's worker may be inside get() when Python
  // code on the calling thread forks).
  Snapshot() : current_(HeldAcrossFork{}) {
    Handle first = std::make_shared<const T>();
    (void)current_.write([&](Handle& h) { h.swap(first); });
  }
  Snapshot(const Snapshot&) = delete;
  Snapshot& operator=(const Snapshot&) = delete;

  // The current snapshot.
  Handle get() const {
    return current_.read([](const Handle& h) { return h; }, Handle());
  }

  // Runs f(T&) on a copy of the current snapshot and publishes the copy. When
  // another writer published first, f runs again on a copy of that snapshot,
  // so f must be repeatable. The replaced snapshot is released after the
  // lock is, so destructors it runs cannot re-enter the table under it.
  template <class F>
  void update(F&& f) {
    for (;;) {
      Handle base = get();
      auto next = std::make_shared<T>(*base);
      f(*next);
      Handle replaced;
      bool published = false;
      (void)current_.write([&](Handle& h) {
        if (h != base) return;
        replaced = std::exchange(h, Handle(std::move(next)));
        published = true;
      });
      if (published) return;
    }
  }

 private:
  Locked<Handle> current_;
};

// The lazily created process-wide snapshot table of a type: held across
// fork() and never destroyed, as util::global.
template <class T, class Tag = void>
Snapshot<T>& global_snapshot() {
  static Snapshot<T>& instance = *new Snapshot<T>();
  return instance;
}

}  // namespace brintel::util
