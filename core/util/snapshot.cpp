#include "util/snapshot.hpp"

#include <pthread.h>

#include <algorithm>
#include <vector>

namespace brintel::util::snapshot_detail {
namespace {

// The snapshots' mutexes, behind a mutex of their own. Never freed: a
// snapshot that is a static may leave at exit after any other static.
struct Held {
  std::mutex guard;
  std::vector<std::mutex*> mutexes;
};

Held& held() {
  static Held* const h = new Held;
  return *h;
}

// Before fork(): the set, then every snapshot's mutex, so that no other thread
// holds one at the fork. After it, in the parent and in the child (where the
// forking thread, the only one left, is their holder), all are let go.
void take_all() {
  Held& h = held();
  h.guard.lock();
  for (std::mutex* m : h.mutexes) m->lock();
}

void release_all() {
  Held& h = held();
  for (auto m = h.mutexes.rbegin(); m != h.mutexes.rend(); ++m) (*m)->unlock();
  h.guard.unlock();
}

}  // namespace

void hold_across_fork(std::mutex& mutex) {
  static const bool registered = pthread_atfork(&take_all, &release_all, &release_all) == 0;
  (void)registered;
  Held& h = held();
  std::lock_guard lock(h.guard);
  h.mutexes.push_back(&mutex);
}

void release_across_fork(std::mutex& mutex) {
  Held& h = held();
  std::lock_guard lock(h.guard);
  h.mutexes.erase(std::remove(h.mutexes.begin(), h.mutexes.end(), &mutex), h.mutexes.end());
}

}  // namespace brintel::util::snapshot_detail
