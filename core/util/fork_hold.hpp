// Locks taken before fork() and let go after it, in the parent and in the
// child. A batch's workers read process-wide tables while Python code on the
// calling thread may fork (from a finalizer or a signal handler); the child
// has only the forking thread, so a hold some worker had at the fork would
// otherwise stay with the child for good, and its next write to that table
// (or, for a mutex, its next read) would wait forever.
//
// Only locks under which no code runs that can fork or take another entered
// lock belong here: then the forking thread never holds one when it forks,
// and taking them all in the order they were entered cannot deadlock.
#pragma once

#include <memory>

namespace brintel::util::fork_hold {

using LockFn = void (*)(void*);

// Enters `lock` into the set (for as long as it lives): `take` locks it
// exclusively, `release` unlocks it in the parent, `renew` makes it a new,
// unlocked lock in the child.
void enter(void* lock, LockFn take, LockFn release, LockFn renew);
void leave(void* lock);

// A lockable (std::mutex, std::shared_mutex) taken by lock(), let go by
// unlock() in the parent and made anew in the child. A readers-writer lock
// cannot be unlocked there: it knows its writer by thread id, and the child's
// one thread has another. Made anew, it owes nothing to threads that are gone;
// what it guards is whole, since the parent held it exclusively at the fork.
template <class Lock>
void enter(Lock& lock) {
  enter(
      &lock, [](void* p) { static_cast<Lock*>(p)->lock(); }, [](void* p) { static_cast<Lock*>(p)->unlock(); },
      [](void* p) { std::construct_at(static_cast<Lock*>(p)); });
}

}  // namespace brintel::util::fork_hold
