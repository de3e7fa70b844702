// A process-wide table behind its own readers-writer lock with a poisoned flag.
// The table is created on first use. A writer that lets a C++ exception escape
// poisons the table: later writes are dropped and reads answer the caller's
// fallback (none, empty, false). Writers build everything they store before
// calling `write` (see prepare_entry), so that only a write that truly fails
// partway poisons the table; a failed allocation beforehand leaves it as it was.
//
// The process-wide instances (global()) are held across fork()
// (util/fork_hold.hpp): a batch's workers read them (graphs, list datatypes,
// the current language) while Python code on the calling thread may fork, and
// a child left with a worker's read hold could never write to that table.
// Nothing run under their lock forks or takes another table's lock.
//
// Every process-wide table is listed, with its guard, lifetime and fork
// behaviour, in the README ("Process-wide state").
#pragma once

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "util/fork_hold.hpp"

namespace brintel::util {

// Asks a table to be held across fork() for as long as it lives.
struct HeldAcrossFork {};

template <class T>
class Locked {
 public:
  Locked() = default;
  explicit Locked(HeldAcrossFork) : held_across_fork_(true) { fork_hold::enter(mutex_); }
  ~Locked() {
    if (held_across_fork_) fork_hold::leave(&mutex_);
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  // Runs f(const T&) under the read lock; `fallback` when poisoned.
  template <class F, class R>
  R read(F&& f, R fallback) const {
    std::shared_lock lock(mutex_);
    if (poisoned_.load(std::memory_order_relaxed)) return fallback;
    return f(static_cast<const T&>(value_));
  }

  // Runs f(T&) under the write lock. False when the table is poisoned, found
  // so (f does not run) or made so by f failing partway.
  template <class F>
  [[nodiscard]] bool write(F&& f) {
    std::unique_lock lock(mutex_);
    if (poisoned_.load(std::memory_order_relaxed)) return false;
    try {
      f(value_);
    } catch (...) {
      poisoned_.store(true, std::memory_order_relaxed);
      return false;
    }
    return true;
  }

  bool poisoned() const { return poisoned_.load(std::memory_order_relaxed); }

 private:
  mutable std::shared_mutex mutex_;
  std::atomic<bool> poisoned_{false};
  bool held_across_fork_ = false;
  T value_{};
};

// An entry of a map (or set) type built whole, its node allocated, before a
// table's lock is taken: storing it with store_entry allocates nothing.
template <class Map, class... Args>
typename Map::node_type prepare_entry(Args&&... args) {
  Map staging;
  staging.emplace(std::forward<Args>(args)...);
  return staging.extract(staging.begin());
}

// Stores a prepared entry: a map entry replaces the value of an equal key, a
// set entry already present is dropped. The displaced value is swapped into
// `entry`, so the caller releases it after the lock, where freeing a large
// value holds up nobody.
template <class Map>
void store_entry(Map& map, typename Map::node_type&& entry) {
  if constexpr (requires { entry.mapped(); }) {
    auto it = map.find(entry.key());
    if (it != map.end()) {
      using std::swap;
      swap(it->second, entry.mapped());
      return;
    }
  }
  map.insert(std::move(entry));
}

// The lazily created process-wide instance of a table type, held across
// fork() and never destroyed: a worker may read it while statics go at exit,
// and what it holds (the binding's Python objects among it) is left to the
// process rather than released after the interpreter has gone.
template <class T, class Tag = void>
Locked<T>& global() {
  static Locked<T>& instance = *new Locked<T>(HeldAcrossFork{});
  return instance;
}

}  // namespace brintel::util
