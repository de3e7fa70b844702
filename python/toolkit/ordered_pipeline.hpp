// Batches as a pipeline: the pool's workers convert elements, each in memory
// of its own; the calling thread takes the finished elements in input order
// (building their Python objects) while the workers go on, and watches for
// signals meanwhile through a SignalCheck (toolkit/signals.hpp) installed on
// the calling thread for the length of its part.
//
// Memory: an element is freed by the lane that made it, after the calling
// thread is done with it, so nothing is freed across threads. Without
// workers the calling thread converts the elements itself.
//
// Use `run_ordered(count, convert, take)`:
// - `convert(i)` makes element i (any thread; it must be safe to run
//   concurrently). An exception it throws stops the batch and is rethrown by
//   run_ordered once every lane has ended.
// - `take(element, i)` runs on the calling thread, in input order, under the
//   interpreter lock; false stops the batch (the reason is the caller's to
//   keep). An exception it throws stops the batch the same way.
// The collector is paused while the pipeline runs.
#pragma once

#include <Python.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "results.hpp"
#include "signals.hpp"
#include "util/interrupt.hpp"
#include "util/worker_pool.hpp"

namespace brintel::python {

// How a pipeline ended: `interrupted` when a signal handler raised (its
// exception is set); `stopped` when `take` asked to stop.
struct PipelineEnd {
  bool interrupted = false;
  bool stopped = false;
};

namespace pipeline_detail {

// How long the calling thread waits for the next element before it looks at
// pending signals again.
inline constexpr auto kSignalInterval = std::chrono::milliseconds(20);
// What taking or converting one element counts against the signal check: a
// question every 16 elements at its default interval.
inline constexpr std::uint32_t kElementCost = util::InterruptCheck::kDefaultInterval / 16;
// The lane of the calling thread's own conversions.
inline constexpr std::size_t kCallerLane = static_cast<std::size_t>(-1);

template <class Element, class Convert, class Take>
class Pipeline {
 public:
  Pipeline(std::size_t count, std::size_t lanes, Convert& convert, Take& take)
      : convert_(convert),
        take_(take),
        slots_(count),
        dead_(lanes),
        caller_(std::this_thread::get_id()),
        idle_(lanes, 0),
        lane_wake_(std::make_unique<std::condition_variable[]>(lanes)) {}

  // One lane of the map: the first lane the calling thread runs consumes,
  // every other lane converts.
  void lane(std::size_t id) {
    if (std::this_thread::get_id() == caller_ && !consumer_claimed_) {
      consumer_claimed_ = true;
      consume();
      return;
    }
    produce(id);
  }

  const PipelineEnd& end() const { return end_; }
  std::exception_ptr fault() const { return fault_; }

  // The calling thread's own conversions that were never taken.
  void free_caller_slots() {
    for (Slot& s : slots_)
      if (s.lane == kCallerLane && s.state == State::Ready) s.element = Element();
  }

 private:
  enum class State { Empty, Ready, Taken };
  struct Slot {
    State state = State::Empty;
    std::size_t lane = kCallerLane;  // the lane that converted it, and frees it
    Element element;
  };

  void record_fault() {
    std::lock_guard lock(mutex_);
    if (!fault_) fault_ = std::current_exception();
    stop_ = true;
  }

  // Converts element `i` into its slot; false when converting faulted.
  bool convert(std::size_t i, std::size_t lane) {
    Element element;
    try {
      element = convert_(i);
    } catch (...) {
      record_fault();
      ready_.notify_all();
      return false;
    }
    bool awaited;
    {
      std::lock_guard lock(mutex_);
      Slot& s = slots_[i];
      s.element = std::move(element);
      s.lane = lane;
      s.state = State::Ready;
      awaited = awaited_ == i;
    }
    // Only the element the calling thread sleeps on wakes it: a wake-up per
    // element would cost a system call and a switch for each, and the
    // calling thread finds the others ready when it comes to them.
    if (awaited) ready_.notify_one();
    return true;
  }

  // Frees what the calling thread is done with of this lane's conversions.
  void bury(std::size_t lane) {
    std::vector<std::size_t> dead;
    {
      std::lock_guard lock(mutex_);
      dead.swap(dead_[lane]);
    }
    for (std::size_t i : dead) slots_[i].element = Element();
  }

  void produce(std::size_t lane) {
    for (;;) {
      bury(lane);
      if (stop_) break;
      const std::size_t i = next_.fetch_add(1);
      if (i >= slots_.size() || !convert(i, lane)) break;
    }
    // Nothing left to convert: the lane frees what the calling thread hands
    // back as it goes, a batch at a time, so that little is left to free
    // once the calling thread is done (the call returns only then).
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        idle_[lane] = true;
        lane_wake_[lane].wait(lock, [&] { return consumer_done_ || dead_[lane].size() >= kBuryBatch; });
        idle_[lane] = false;
        if (consumer_done_) break;
      }
      bury(lane);
    }
    bury(lane);
    // Conversions the calling thread never took (it stopped early).
    for (Slot& s : slots_)
      if (s.lane == lane && s.state == State::Ready) s.element = Element();
  }

  // Waits until element `want` is converted; false when the batch stops.
  // The calling thread takes elements, the part no worker can do, and
  // converts only the one it waits for, when no worker has begun it (all of
  // them without workers): an element taken further on would keep it from
  // taking the ones the workers finish meanwhile.
  bool wait_for(std::size_t want) {
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        if (fault_) return false;
        if (slots_[want].state == State::Ready) return true;
      }
      if (signalled(kElementCost)) return false;
      if (!stop_) {
        std::size_t unclaimed = want;
        if (next_.compare_exchange_strong(unclaimed, want + 1)) {
          convert(want, kCallerLane);
          continue;
        }
      }
      std::unique_lock lock(mutex_);
      if (fault_) return false;
      if (slots_[want].state != State::Ready) {
        awaited_ = want;
        const bool timed_out = ready_.wait_for(lock, kSignalInterval) == std::cv_status::timeout;
        awaited_ = kNone;
        if (timed_out) {
          lock.unlock();
          if (signalled(util::InterruptCheck::kDefaultInterval)) return false;
        }
      }
    }
  }

  // Counts a step of `cost` against the calling thread's signal check; true
  // (the batch is interrupted) once a signal's handler has raised.
  bool signalled(std::uint32_t cost) {
    if (!util::interrupt_requested(cost)) return false;
    end_.interrupted = true;
    return true;
  }

  // Takes the elements in input order. Whatever happens, the workers are
  // then released: they wait for the consumer before freeing their
  // conversions, so a fault here must not leave them waiting.
  // The signal check is installed here, not around the pool's map: the pool
  // would otherwise stop handing out lanes, and a worker lane waits for the
  // consumer. A handler's exception is set again once the consumer is done;
  // an interruption point of a conversion on this thread that threw for it
  // is no fault of the batch.
  void consume() {
    SignalCheck signals;
    try {
      consume_in_order();
    } catch (...) {
      record_fault();
    }
    if (signals.raised()) {
      end_.interrupted = true;
      drop_interrupted_fault();
      signals.restore();
    }
    stop_ = true;
    {
      std::lock_guard lock(mutex_);
      consumer_done_ = true;
    }
    for (std::size_t lane = 0; lane < dead_.size(); ++lane) lane_wake_[lane].notify_all();
  }

  void drop_interrupted_fault() {
    std::lock_guard lock(mutex_);
    if (!fault_) return;
    try {
      std::rethrow_exception(fault_);
    } catch (const util::Interrupted&) {
      fault_ = nullptr;
    } catch (...) {
    }
  }

  void consume_in_order() {
    for (std::size_t want = 0; want < slots_.size(); ++want) {
      if (!wait_for(want)) break;
      Slot& slot = slots_[want];
      const bool go_on = take_(slot.element, want);
      {
        std::lock_guard lock(mutex_);
        slot.state = State::Taken;
        if (slot.lane != kCallerLane) {
          std::vector<std::size_t>& dead = dead_[slot.lane];
          dead.push_back(want);
          if (dead.size() == kBuryBatch && idle_[slot.lane]) lane_wake_[slot.lane].notify_one();
        }
      }
      if (slot.lane == kCallerLane) slot.element = Element();
      if (!go_on) {
        end_.stopped = true;
        break;
      }
      if (signalled(kElementCost)) break;
    }
  }

  Convert& convert_;
  Take& take_;
  std::vector<Slot> slots_;
  std::vector<std::vector<std::size_t>> dead_;  // per lane: taken slots for that lane to free
  const std::thread::id caller_;
  bool consumer_claimed_ = false;  // read and written by the calling thread only
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable ready_;
  // Per lane: set while the lane waits with nothing left to convert, and
  // what wakes it (a batch of its elements to free, or the consumer done).
  std::vector<char> idle_;
  std::unique_ptr<std::condition_variable[]> lane_wake_;
  static constexpr std::size_t kBuryBatch = 32;
  bool consumer_done_ = false;
  // The element the calling thread sleeps on, or none (under mutex_).
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t awaited_ = kNone;
  std::exception_ptr fault_;
  PipelineEnd end_;
};

}  // namespace pipeline_detail

template <class Element, class Convert, class Take>
PipelineEnd run_ordered(std::size_t count, Convert&& convert, Take&& take) {
  util::WorkerPool& pool = util::worker_pool();
  // No more converting lanes than elements, and one to consume in: the pool
  // lets no more workers take up the map than it has lanes beyond one, and
  // each converting lane stays until the consumer is done, so a worker holds
  // one lane and one is left for the calling thread. A single element is
  // converted by the calling thread, with no worker woken for it.
  const std::size_t lanes = 1 + (count <= 1 ? 0 : std::min(pool.workers(), count));
  pipeline_detail::Pipeline<Element, std::remove_reference_t<Convert>, std::remove_reference_t<Take>> pipeline(
      count, lanes, convert, take);
  {
    const GcPause paused;
    pool.for_each_index(lanes, [&](std::size_t lane) { pipeline.lane(lane); });
  }
  pipeline.free_caller_slots();
  if (std::exception_ptr fault = pipeline.fault()) std::rethrow_exception(fault);
  return pipeline.end();
}

}  // namespace brintel::python
