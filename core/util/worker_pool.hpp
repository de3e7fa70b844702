// The process-wide worker pool and its order-keeping parallel map.
//
// A pool is a fixed set of std::threads that take tasks from the maps
// submitted to it. The thread that submits a map takes its tasks too, so a
// map never waits on a busy or missing worker: with no workers at all it
// simply runs every task itself. Several threads may submit maps at once, and
// a task may submit a map of its own.
//
// Threading rule: a task runs on any of the pool's threads or on the caller;
// whatever it reads must be safe to read from several threads at once. A task
// that throws ends only itself; every other task of the map still runs, and
// once all have finished the exception of the lowest failing index is
// rethrown on the calling thread.
//
// Interruption: a map submitted by a thread with an InterruptCheck installed
// (util/interrupt.hpp) asks that check between the tasks the thread takes;
// once it says to stop, no further task is handed out, the tasks already
// running finish, and `run` throws Interrupted (before any task's exception).
//
// Lifetime: `worker_pool()` is created on first use with one thread less than
// the processors this process may run on (the caller is the last one), and is
// never destroyed, so no joinable thread meets a static destructor at exit.
// After fork() the child starts a fresh pool on its next use: the parent's
// threads do not exist there, and the old pool, whose lock a parent thread
// may have held at the fork, is left untouched. A map that was running when
// its own thread forked (Python code run by one of its tasks may fork) goes
// on in the child with that thread alone: `run` then neither waits for the
// tasks the parent's workers held nor locks the pool or the map again, and throws
// ForkedDuringRun once this thread's tasks are done (see there).
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace brintel::util {

// Thrown by WorkerPool::run in a child forked while the map ran, once the
// tasks the calling thread took have run: the tasks the parent's workers
// held never finish there.
struct ForkedDuringRun : std::exception {
  const char* what() const noexcept override { return "the process was forked while a parallel map ran"; }
};

// How many times this process and its ancestors forked since the pool was
// first used, as seen in this process: a run that sees it change is in a
// child forked meanwhile, whose other threads are gone.
std::uint64_t fork_generation();

class WorkerPool {
 public:
  // Starts `workers` threads (0 is allowed: the caller does all the work).
  explicit WorkerPool(std::size_t workers);
  // Stops and joins the threads; no map may be running. The process-wide
  // pool is never destroyed.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  std::size_t workers() const { return threads_.size(); }

  // Runs task(context, i) for every i in [0, n) and returns when all have
  // finished. The calling thread runs tasks too, beside at most n - 1
  // workers: when each task stays until another has run, one is left for
  // the calling thread. Each call is wrapped
  // so that an exception ends only its own task; the exception of the lowest
  // failing index is rethrown here after the map. Prefer the typed `for_each_index` and `parallel_map` below.
  void run(std::size_t n, void (*task)(void* context, std::size_t index), void* context);

  template <class F>
  void for_each_index(std::size_t n, F&& f) {
    using Fn = std::remove_reference_t<F>;
    run(
        n, [](void* context, std::size_t i) { (*static_cast<Fn*>(context))(i); },
        const_cast<void*>(static_cast<const void*>(std::addressof(f))));
  }

  // Returns {f(0), ..., f(n-1)} in index order.
  template <class F>
  auto parallel_map(std::size_t n, F&& f) -> std::vector<std::invoke_result_t<F&, std::size_t>> {
    using R = std::invoke_result_t<F&, std::size_t>;
    std::vector<std::optional<R>> slots(n);
    for_each_index(n, [&](std::size_t i) { slots[i].emplace(f(i)); });
    std::vector<R> out;
    out.reserve(n);
    for (auto& slot : slots) out.push_back(std::move(*slot));
    return out;
  }

  struct Job;
  struct Shared;

 private:
  void work();

  std::unique_ptr<Shared> shared_;
  std::vector<std::thread> threads_;
};

// The number of processors this process may run on (its affinity mask), at
// least 1.
std::size_t usable_processors();

// The process-wide pool, created on first use (and anew in a forked child).
WorkerPool& worker_pool();

}  // namespace brintel::util
