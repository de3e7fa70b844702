#include "util/worker_pool.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>

#include "util/interrupt.hpp"
#include "util/thread_ready.hpp"

namespace brintel::util {

// One parallel map: its tasks are claimed one index at a time by whichever
// thread gets there first.
struct WorkerPool::Job {
  std::size_t n;
  void (*task)(void*, std::size_t);
  void* context;
  std::atomic<std::size_t> next{0};

  std::mutex mutex;  // guards what follows
  std::condition_variable finished;
  std::size_t done = 0;
  std::size_t failed_index = std::numeric_limits<std::size_t>::max();
  std::exception_ptr failure;
  // Workers that took up this map and have not yet let go of it; `run`
  // returns only when none is left (see WorkerPool::run).
  std::size_t holders = 0;
  std::condition_variable released;
  // How many workers may take up this map, and how many have (guarded by
  // the pool's mutex): once that many have, it leaves the queue.
  std::size_t helpers = 0;
  std::size_t taken = 0;

  // The fork generation the map started in: a thread that sees another is
  // the submitter in a child forked meanwhile (its other threads are gone).
  const std::uint64_t generation = fork_generation();

  Job(std::size_t n_, void (*task_)(void*, std::size_t), void* context_) : n(n_), task(task_), context(context_) {}

  // In a child forked while the map ran, the map's lock and condition
  // variables are never used again: a worker of the parent may have held
  // them at the fork, and is gone. The child's thread is the only one, and
  // `run` throws ForkedDuringRun there whatever the tasks did, so the
  // bookkeeping they guard is not needed.
  bool forked() const { return fork_generation() != generation; }

  // Set once the submitter's interrupt check has stopped the map.
  std::atomic<bool> interrupted{false};

  // Claims and runs tasks until none is left to claim. The submitting thread
  // passes its interrupt check: it is asked between tasks, and when it says
  // to stop (or a task of this thread was interrupted) no task is handed out
  // any more; those never claimed count as done.
  void drain(InterruptCheck* check = nullptr) {
    std::size_t ran = 0;
    for (;;) {
      if (check != nullptr && check->poll(kTaskCost)) {
        stop_claiming();
        break;
      }
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= n) break;
      bool stop = false;
      try {
        task(context, i);
      } catch (const Interrupted&) {
        if (check != nullptr) {
          stop = true;
        } else {
          fail(i);
        }
      } catch (...) {
        fail(i);
      }
      ++ran;
      if (stop) {
        stop_claiming();
        break;
      }
    }
    if (ran == 0 || forked()) return;
    std::lock_guard lock(mutex);
    done += ran;
    if (done == n) finished.notify_all();
  }

  // Keeps the current exception as the map's failure when its task comes
  // before the one kept so far.
  void fail(std::size_t i) {
    if (forked()) return;
    std::lock_guard lock(mutex);
    if (i < failed_index) {
      failed_index = i;
      failure = std::current_exception();
    }
  }

  // Hands out no more tasks: the tasks not yet claimed count as done.
  void stop_claiming() {
    interrupted.store(true, std::memory_order_relaxed);
    const std::size_t claimed = next.exchange(n, std::memory_order_relaxed);
    if (claimed >= n || forked()) return;
    std::lock_guard lock(mutex);
    done += n - claimed;
    if (done == n) finished.notify_all();
  }

  // What a task taken from the map counts against the submitter's interrupt
  // check: the check is asked every 16 tasks at its default interval.
  static constexpr std::uint32_t kTaskCost = InterruptCheck::kDefaultInterval / 16;

  void wait() {
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return done == n; });
  }
};

struct WorkerPool::Shared {
  std::mutex mutex;  // guards what follows
  std::condition_variable wake;
  std::deque<std::shared_ptr<Job>> jobs;  // maps that may still have tasks to claim
  bool stopping = false;
  std::size_t expected = 0;  // workers the pool was made with
  std::size_t started = 0;   // workers that have reached their loop
  std::condition_variable all_started;

  void remove(const std::shared_ptr<Job>& job) {
    std::lock_guard lock(mutex);
    auto it = std::find(jobs.begin(), jobs.end(), job);
    if (it != jobs.end()) jobs.erase(it);
  }
};

// The pool is ready once every worker waits in its loop: a thread still
// starting up may be inside the allocator, and a process forked then could
// find an allocator lock held for good (sanitizer runtimes do not guard
// their allocators across fork() as the C library does).
WorkerPool::WorkerPool(std::size_t workers) : shared_(std::make_unique<Shared>()) {
  shared_->expected = workers;
  threads_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
  std::unique_lock lock(shared_->mutex);
  shared_->all_started.wait(lock, [&] { return shared_->started == shared_->expected; });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->wake.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::work() {
  Shared& s = *shared_;
  // Before the worker counts as started, while memory is likely at hand.
  ready_thread();
  {
    std::lock_guard lock(s.mutex);
    if (++s.started == s.expected) s.all_started.notify_all();
  }
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock lock(s.mutex);
      s.wake.wait(lock, [&] { return s.stopping || !s.jobs.empty(); });
      if (s.stopping) return;
      job = s.jobs.front();
      // A map takes no more workers than it asked for: a task that waits for
      // its submitter's own task (a pipeline's converting lanes wait for the
      // consuming one) must leave the submitter a task to run.
      if (++job->taken == job->helpers) s.jobs.pop_front();
      std::lock_guard hold(job->mutex);
      ++job->holders;
    }
    job->drain();
    // Nothing is left to claim: the map leaves the queue (its submitter
    // waits for the tasks still running elsewhere).
    s.remove(job);
    // The submitter keeps the map alive until every holder has let go, so
    // this reference is never the last and the map is freed by the
    // submitter's thread: once `run` returns, no worker is busy with it.
    Job* const held = job.get();
    job.reset();
    std::lock_guard lock(held->mutex);
    if (--held->holders == 0) held->released.notify_all();
  }
}

void WorkerPool::run(std::size_t n, void (*task)(void*, std::size_t), void* context) {
  if (n == 0) return;
  auto job = std::make_shared<Job>(n, task, context);
  const std::size_t helpers = std::min(threads_.size(), n - 1);
  job->helpers = helpers;
  if (helpers > 0) {
    {
      std::lock_guard lock(shared_->mutex);
      shared_->jobs.push_back(job);
    }
    if (helpers == threads_.size()) {
      shared_->wake.notify_all();
    } else {
      for (std::size_t i = 0; i < helpers; ++i) shared_->wake.notify_one();
    }
  }
  job->drain(installed_interrupt_check());
  if (job->forked()) {
    // Forked while the map ran, and this is the child: the workers that
    // held its other tasks do not exist here, and one of them may have held
    // the pool's lock at the fork. The map is left as it stands, never freed
    // or locked again (a worker's queue of the old pool still points at it).
    new std::shared_ptr<Job>(std::move(job));
    throw ForkedDuringRun();
  }
  job->wait();
  if (helpers > 0) {
    shared_->remove(job);
    // No worker can take the map up any more; wait for those that did.
    std::unique_lock lock(job->mutex);
    job->released.wait(lock, [&] { return job->holders == 0; });
  }
  if (job->interrupted.load(std::memory_order_relaxed)) throw Interrupted();
  if (job->failure) std::rethrow_exception(job->failure);
}

std::size_t usable_processors() {
  // The affinity mask may be wider than the fixed cpu_set_t on large machines.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    const int rc = sched_getaffinity(0, size, set);
    const int count = rc == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (rc == 0) return count > 0 ? static_cast<std::size_t>(count) : 1;
    if (errno != EINVAL) break;
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

namespace {

std::atomic<WorkerPool*> g_pool{nullptr};

// Pools left behind by forks, kept reachable (their threads are gone and
// their locks may be held, so they are never touched again).
struct Abandoned {
  WorkerPool* pool;
  Abandoned* next;
};
Abandoned* g_abandoned = nullptr;

std::atomic<std::uint64_t> g_fork_generation{0};

// Runs in the child right after fork(), while it has a single thread.
void forget_pool_in_child() {
  g_fork_generation.fetch_add(1, std::memory_order_relaxed);
  WorkerPool* old = g_pool.exchange(nullptr, std::memory_order_relaxed);
  if (old != nullptr) g_abandoned = new Abandoned{old, g_abandoned};
}

}  // namespace

std::uint64_t fork_generation() { return g_fork_generation.load(std::memory_order_relaxed); }

WorkerPool& worker_pool() {
  static const bool fork_handler = pthread_atfork(nullptr, nullptr, &forget_pool_in_child) == 0;
  (void)fork_handler;
  WorkerPool* current = g_pool.load(std::memory_order_acquire);
  if (current != nullptr) return *current;
  auto* fresh = new WorkerPool(usable_processors() - 1);
  if (g_pool.compare_exchange_strong(current, fresh, std::memory_order_acq_rel, std::memory_order_acquire))
    return *fresh;
  delete fresh;  // another thread won the race; its pool serves
  return *current;
}

}  // namespace brintel::util
