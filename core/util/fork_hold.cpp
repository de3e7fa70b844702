#include "util/fork_hold.hpp"

#include <pthread.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace brintel::util::fork_hold {
namespace {

struct Entry {
  void* lock;
  LockFn take;
  LockFn release;
  LockFn renew;
};

// The entered locks, behind a mutex of their own. Never freed: a lock that is
// a static may leave at exit after any other static.
struct Held {
  std::mutex guard;
  std::vector<Entry> entries;
};

Held& held() {
  static Held* const h = new Held;
  return *h;
}

// Before fork(): the set, then every entered lock, so that no other thread
// holds one at the fork. After it the parent lets them all go; the child,
// whose one thread is their holder under another thread id, makes them anew.
void take_all() {
  Held& h = held();
  h.guard.lock();
  for (const Entry& e : h.entries) e.take(e.lock);
}

void release_all() {
  Held& h = held();
  for (auto e = h.entries.rbegin(); e != h.entries.rend(); ++e) e->release(e->lock);
  h.guard.unlock();
}

void renew_all() {
  Held& h = held();
  for (const Entry& e : h.entries) e.renew(e.lock);
  std::construct_at(&h.guard);
}

}  // namespace

void enter(void* lock, LockFn take, LockFn release, LockFn renew) {
  static const bool registered = pthread_atfork(&take_all, &release_all, &renew_all) == 0;
  (void)registered;
  Held& h = held();
  std::lock_guard guard(h.guard);
  h.entries.push_back({lock, take, release, renew});
}

void leave(void* lock) {
  Held& h = held();
  std::lock_guard guard(h.guard);
  std::erase_if(h.entries, [&](const Entry& e) { return e.lock == lock; });
}

}  // namespace brintel::util::fork_hold
