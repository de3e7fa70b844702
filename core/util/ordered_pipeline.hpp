// An ordered pipeline on the worker pool: the pool's workers convert
// elements, each in memory of its own; the calling thread takes the finished
// elements in input order while the workers go on, and asks its interruption
// check meanwhile.
//
// Memory: an element is freed by the lane that made it, after the calling
// thread is done with it, so nothing is freed across threads. Without
// workers the calling thread converts the elements itself.
//
// Use `run_ordered<Element>(pool, count, convert, take)`:
// - `convert(i)` makes element i (any thread; it must be safe to run
//   concurrently). An exception it throws stops the batch and is rethrown by
//   run_ordered once every lane has ended.
// - `take(element, i)` runs on the calling thread, in input order; false
//   stops the batch (the reason is the caller's to keep). An exception it
//   throws stops the batch the same way.
// - `order` (optional): TakeOrder::Finished lets `take` see the elements as
//   they are finished instead, whichever lane made them, so that the
//   calling thread never waits on one element while others are ready (it
//   converts one itself only when none is). `take.limit()` then says from
//   which position on elements are no longer wanted (asked after each
//   take): every element below it is still taken, so the lowest element
//   that makes the batch stop is always seen.
// - `redo(i)` (optional) says whether the calling thread may convert
//   element i itself once it has waited a while for the worker converting
//   it (a worker the system has set aside holds up every element after it;
//   for a small element converting it again costs less than waiting). The
//   worker's conversion is then freed by that worker, unseen. `convert` must
//   then give equal elements for one index whichever thread runs it, and be
//   safe to run twice for one index at once. NoRedo never redoes.
// - Interruption, as for the pool's map: the check the calling thread
//   installed before the run (util/interrupt.hpp) is asked between the
//   elements it takes and while it waits for one; once it says to stop, no
//   more is taken and run_ordered throws Interrupted when every lane has
//   ended and freed what it made (a fault of `convert` or `take` is rethrown
//   before it). The check keeps whatever the caller needs to report it.
//   Interruption points inside `convert` and `take` never stop the run: the
//   calling thread runs them behind a check that never stops, workers with
//   none.
#pragma once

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
#include <type_traits>
#include <utility>
#include <vector>

#include "util/interrupt.hpp"
#include "util/worker_pool.hpp"

namespace brintel::util {

// How a pipeline that was not interrupted ended: `stopped` when `take` asked
// to stop (or, with TakeOrder::Finished, lowered its limit).
struct PipelineEnd {
  bool stopped = false;
};

// The order in which `take` sees the elements.
enum class TakeOrder : std::uint8_t { Input, Finished };

// Never converts an element a worker holds again.
struct NoRedo {
  constexpr bool operator()(std::size_t) const noexcept { return false; }
};

namespace pipeline_detail {

// How long the calling thread waits for the next element before it looks at
// its interruption check again.
inline constexpr auto kSignalInterval = std::chrono::milliseconds(20);
// What taking or converting one element counts against the interruption
// check: a question every 16 elements at its default interval.
inline constexpr std::uint32_t kElementCost = util::InterruptCheck::kDefaultInterval / 16;
// The lane of the calling thread's own conversions.
inline constexpr std::size_t kCallerLane = static_cast<std::size_t>(-1);

template <class Element, class Convert, class Take, class Redo = NoRedo>
class Pipeline {
 public:
  // `outer`: the check the calling thread had installed before the run, or
  // null.
  Pipeline(std::size_t count, Convert& convert, Take& take, util::InterruptCheck* outer, Redo redo = Redo(),
           TakeOrder order = TakeOrder::Input)
      : convert_(convert),
        take_(take),
        redo_(std::move(redo)),
        slots_(count),
        caller_(std::this_thread::get_id()),
        outer_(outer),
        order_(order) {}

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
  // Whether the check installed before the run said to stop.
  bool outer_stopped() const { return outer_ != nullptr && outer_->stopped(); }
  std::exception_ptr fault() const { return fault_; }

  // The calling thread's own conversions that were never taken.
  void free_caller_slots() {
    for (Slot& s : slots_)
      if (s.lane == kCallerLane && s.state.load(std::memory_order_acquire) == kReady) s.element.reset();
  }

 private:
  // A slot's state moves Empty -> Ready (published by the lane that
  // converted it, with release) -> Taken (by the calling thread, with
  // release): whoever sees a state with acquire sees the element as it was
  // left. No lock is taken on the way of an element. Empty -> Abandoned (by
  // the calling thread, which converted the element again itself): the lane
  // converting it finds it so when it would publish, and frees its
  // conversion at once.
  static constexpr std::uint8_t kEmpty = 0, kReady = 1, kTaken = 2, kAbandoned = 3;
  // The element itself is a block of its own, made and freed by the lane
  // that converts it: the slots of a large batch are then a few words each,
  // not a large block of empty elements the calling thread would write (and
  // take fresh pages for) before any conversion starts.
  struct Slot {
    std::atomic<std::uint8_t> state{kEmpty};
    std::size_t lane = kCallerLane;  // the lane that converted it, and frees it
    std::unique_ptr<Element> element;
  };

  void record_fault() {
    {
      const auto lock = lock_unless_forked();
      if (!fault_) fault_ = std::current_exception();
      faulted_.store(true);
      stop_ = true;
    }
    if (!forked()) ready_.notify_all();
  }

  // Whether this is a child forked during the run (by Python code a take
  // ran): the lanes are gone, and one of them may have held the lock or been
  // inside the condition variable at the fork, so the calling thread, the
  // only one left, uses neither again.
  bool forked() const { return fork_generation() != generation_; }
  std::unique_lock<std::mutex> lock_unless_forked() {
    return forked() ? std::unique_lock<std::mutex>() : std::unique_lock<std::mutex>(mutex_);
  }

  enum class Converted : std::uint8_t { Published, Dropped, Faulted };

  // Converts element `i` into its slot, which this lane owns until it is
  // published. Dropped: the calling thread abandoned the slot meanwhile,
  // and the conversion is freed here.
  Converted convert(std::size_t i, std::size_t lane) {
    Slot& s = slots_[i];
    try {
      s.element = std::make_unique<Element>(convert_(i));
    } catch (...) {
      record_fault();
      return Converted::Faulted;
    }
    s.lane = lane;
    // Sequentially consistent with the calling thread's `waiting_`: either
    // it sees the element ready before it sleeps, or it is woken here.
    std::uint8_t empty = kEmpty;
    if (!s.state.compare_exchange_strong(empty, kReady)) {
      s.element.reset();
      return Converted::Dropped;
    }
    // Sequentially consistent, as the state: the calling thread sleeps
    // only once it has seen `waiting_` unset here or this count unchanged.
    if (order_ == TakeOrder::Finished) published_.fetch_add(1);
    if (waiting_.load() && !forked()) {
      {
        std::lock_guard lock(mutex_);
      }
      ready_.notify_all();
    }
    return Converted::Published;
  }

  // Frees the elements of `mine` the calling thread has taken, in order
  // from `freed` (it takes them in input order, so they are a prefix).
  void free_taken(const std::vector<std::size_t>& mine, std::size_t& freed) {
    while (freed < mine.size() && slots_[mine[freed]].state.load(std::memory_order_acquire) == kTaken)
      slots_[mine[freed++]].element.reset();
  }

  // Waits until element `i` is less than kAhead past the one the calling
  // thread takes next, freeing what it takes meanwhile; false when the
  // batch stops. The calling thread is woken for the element it waits for
  // before it gets there: that element is within the window, and it wakes
  // the lanes every kWakeEvery elements.
  bool wait_for_room(std::size_t i, const std::vector<std::size_t>& mine, std::size_t& freed) {
    for (;;) {
      const std::uint32_t seen = taken_.load(std::memory_order_acquire);
      if (i < taking_.load(std::memory_order_acquire) + kAhead) return true;
      free_taken(mine, freed);
      if (stop_ || consumer_done_.load(std::memory_order_acquire) != 0) return false;
      taken_.wait(seen, std::memory_order_acquire);
    }
  }

  void produce(std::size_t lane) {
    std::vector<std::size_t> mine;  // the slots this lane converted, in order
    std::size_t freed = 0;
    for (;;) {
      free_taken(mine, freed);
      if (stop_) break;
      const std::size_t i = next_.fetch_add(1);
      if (i >= slots_.size() || !wait_for_room(i, mine, freed)) break;
      const Converted made = convert(i, lane);
      if (made == Converted::Faulted) break;
      if (made == Converted::Published) mine.push_back(i);
    }
    // Frees the rest as the calling thread takes them (woken every
    // kFreeEvery elements), so that little is left to free once it is done.
    // The lane ends only with the consumer: a lane ended early would let
    // this thread take the pool's next lane, which may be the one the
    // calling thread is to consume on.
    for (;;) {
      const std::uint32_t seen = freeable_.load(std::memory_order_acquire);
      free_taken(mine, freed);
      if (consumer_done_.load(std::memory_order_acquire) != 0) break;
      if (freed == mine.size())
        consumer_done_.wait(0, std::memory_order_acquire);
      else
        freeable_.wait(seen, std::memory_order_acquire);
    }
    // Conversions the calling thread never took (it stopped early).
    for (; freed < mine.size(); ++freed) slots_[mine[freed]].element.reset();
  }

  // Waits until element `want` is converted; false when the batch stops.
  // The calling thread takes elements, the part no worker can do, and
  // converts only the one it waits for, when no worker has begun it (all of
  // them without workers): an element taken further on would keep it from
  // taking the ones the workers finish meanwhile. A worker's element is
  // waited for by spinning a little first: one takes some microseconds, far
  // less than going to sleep and being woken. After the spin, an element
  // `redo_` allows is converted here again rather than waited for.
  bool wait_for(std::size_t want) {
    std::atomic<std::uint8_t>& state = slots_[want].state;
    for (;;) {
      if (faulted_.load()) return false;
      if (state.load(std::memory_order_acquire) == kReady) return true;
      if (forked()) [[unlikely]] {
        // The lanes that claimed elements are gone, so this thread converts
        // what they left, without waiting or locking.
        if (signalled(kElementCost)) return false;
        if (convert(want, kCallerLane) == Converted::Faulted) return false;
        continue;
      }
      if (signalled(kElementCost)) return false;
      if (!stop_) {
        std::size_t unclaimed = want;
        if (next_.compare_exchange_strong(unclaimed, want + 1)) {
          convert(want, kCallerLane);
          continue;
        }
      }
      for (int k = 0; k < kSpins; ++k) {
        if (state.load(std::memory_order_acquire) == kReady) return true;
        pause();
      }
      if (!stop_ && redo_(want)) return redo(want);
      if (!sleep_until([&] { return state.load() == kReady; })) return false;
    }
  }

  // Sleeps until a lane publishes an element (`ready()` says whether what
  // the calling thread waits for is there) or the interval passes; false
  // when the batch is interrupted meanwhile.
  template <class Ready>
  bool sleep_until(Ready&& ready) {
    std::unique_lock lock(mutex_);
    waiting_.store(true);
    bool timed_out = false;
    if (!faulted_.load() && !ready()) timed_out = ready_.wait_for(lock, kSignalInterval) == std::cv_status::timeout;
    waiting_.store(false);
    lock.unlock();
    return !(timed_out && signalled(util::InterruptCheck::kDefaultInterval));
  }

  // The first finished element in [from, limit) not taken yet (none past
  // the elements claimed so far can be).
  bool find_ready(std::size_t from, std::size_t limit, std::size_t& found) const {
    const std::size_t end = std::min(limit, next_.load(std::memory_order_acquire));
    for (std::size_t i = from; i < end; ++i)
      if (slots_[i].state.load(std::memory_order_acquire) == kReady) {
        found = i;
        return true;
      }
    return false;
  }

  // Waits until some element in [lowest, limit) is finished and sets
  // `want` to it; false when the batch stops. Every element below `lowest`
  // is taken. When none is ready the calling thread converts the next
  // unclaimed one below the limit itself; when all are claimed it spins a
  // little, then (as `wait_for`) converts `lowest` again if `redo_` allows,
  // else sleeps until any lane publishes.
  bool wait_for_any(std::size_t lowest, std::size_t limit, std::size_t& want) {
    for (;;) {
      if (faulted_.load()) return false;
      if (find_ready(lowest, limit, want)) return true;
      if (forked()) [[unlikely]] {
        // As in wait_for: what the lost lanes held is converted here (as
        // claimed, so that it is found; no lane is left to claim it).
        if (signalled(kElementCost)) return false;
        if (next_.load() <= lowest) next_.store(lowest + 1);
        if (convert(lowest, kCallerLane) == Converted::Faulted) return false;
        continue;
      }
      if (signalled(kElementCost)) return false;
      if (!stop_) {
        std::size_t unclaimed = next_.load();
        if (unclaimed < limit && next_.compare_exchange_strong(unclaimed, unclaimed + 1)) {
          if (convert(unclaimed, kCallerLane) == Converted::Faulted) return false;
          continue;
        }
      }
      // Lanes waiting at the window's edge are woken before this thread
      // waits, whenever the lowest untaken element moved since they last
      // were: it moves by more than one at a time here, past the elements
      // taken out of order, and the element waited for may be one whose lane
      // waits for room.
      if (const std::size_t taking = taking_.load(std::memory_order_relaxed); taking != woken_at_) {
        woken_at_ = taking;
        taken_.fetch_add(1, std::memory_order_release);
        taken_.notify_all();
      }
      const std::uint32_t seen = published_.load(std::memory_order_acquire);
      bool published = false;
      for (int k = 0; k < kSpins && !published; ++k) {
        published = published_.load(std::memory_order_acquire) != seen;
        if (!published) pause();
      }
      if (published) continue;
      if (!stop_ && redo_(lowest)) {
        want = lowest;
        return redo(lowest);
      }
      if (!sleep_until([&] { return published_.load() != seen; })) return false;
    }
  }

  // Converts element `want`, which a worker holds, on the calling thread
  // into `redone_`, and abandons the slot to that worker; when the worker
  // published it meanwhile, the slot is taken as usual (the worker frees
  // its conversion) and the calling thread's copy is taken instead. False
  // when converting faulted.
  bool redo(std::size_t want) {
    try {
      redone_ = std::make_unique<Element>(convert_(want));
    } catch (...) {
      record_fault();
      return false;
    }
    std::uint8_t empty = kEmpty;
    redone_abandoned_ = slots_[want].state.compare_exchange_strong(empty, kAbandoned);
    return true;
  }

  static void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }

  // Counts a step of `cost` against the check the calling thread installed
  // before the run; true (the batch is interrupted) once it said to stop.
  bool signalled(std::uint32_t cost) { return outer_ != nullptr && outer_->poll(cost); }

  // Takes the elements in input order. Whatever happens, the workers are
  // then released: they wait for the consumer before freeing their
  // conversions, so a fault here must not leave them waiting.
  void consume() {
    try {
      if (order_ == TakeOrder::Finished)
        consume_as_finished();
      else
        consume_in_order();
    } catch (...) {
      record_fault();
    }
    stop_ = true;
    consumer_done_.store(1, std::memory_order_release);
    consumer_done_.notify_all();
    taken_.fetch_add(1, std::memory_order_release);
    taken_.notify_all();
    freeable_.fetch_add(1, std::memory_order_release);
    freeable_.notify_all();
  }

  void consume_in_order() {
    for (std::size_t want = 0; want < slots_.size(); ++want) {
      if (!wait_for(want)) break;
      const bool go_on = take_(redone_ ? *redone_ : *slots_[want].element, want);
      taking_.store(want + 1, std::memory_order_release);
      release(want, want + 1);
      if (!go_on) {
        end_.stopped = true;
        break;
      }
      if (signalled(kElementCost)) break;
    }
  }

  void consume_as_finished() {
    std::size_t lowest = 0;  // every element below it is taken
    std::size_t limit = slots_.size();
    for (std::size_t taken = 0; lowest < limit;) {
      std::size_t want = lowest;
      if (!wait_for_any(lowest, limit, want)) break;
      const bool go_on = take_(redone_ ? *redone_ : *slots_[want].element, want);
      release(want, ++taken);
      while (lowest < slots_.size() && slots_[lowest].state.load(std::memory_order_relaxed) >= kTaken) ++lowest;
      taking_.store(lowest, std::memory_order_release);
      if (!go_on) {
        end_.stopped = true;
        break;
      }
      if constexpr (requires { take_.limit(); }) {
        limit = std::min(limit, static_cast<std::size_t>(take_.limit()));
        if (limit < slots_.size()) end_.stopped = true;
      }
      if (signalled(kElementCost)) break;
    }
  }

  // Hands element `want`, just taken (the `taken`th), back to the lane that
  // made it, and wakes the lanes when they are due.
  void release(std::size_t want, std::size_t taken) {
    Slot& slot = slots_[want];
    if (redone_) {
      redone_.reset();
      // An abandoned slot is the worker's alone; one it published is
      // taken, for it to free.
      if (!redone_abandoned_) slot.state.store(kTaken, std::memory_order_release);
    } else if (slot.lane == kCallerLane) {
      slot.element.reset();
      slot.state.store(kTaken, std::memory_order_relaxed);
    } else {
      // The lane may free it from here on.
      slot.state.store(kTaken, std::memory_order_release);
    }
    // Lanes waiting at the window's edge are woken every few elements
    // rather than for each; lanes done converting, which wait only to free
    // what they made, far more seldom: each waking of a sleeping lane is a
    // system call on this thread, the one the batch waits on. (Counted
    // over every element taken, whichever lane converted it.)
    if ((taken & (kWakeEvery - 1)) == 0) {
      taken_.fetch_add(1, std::memory_order_release);
      taken_.notify_all();
    }
    if ((taken & (kFreeEvery - 1)) == 0) {
      freeable_.fetch_add(1, std::memory_order_release);
      freeable_.notify_all();
    }
  }

  static constexpr int kSpins = 2048;
  static constexpr std::size_t kWakeEvery = 16;
  // How often lanes done converting are woken to free the elements taken
  // meanwhile: at the end each has at most about this many left to free.
  static constexpr std::size_t kFreeEvery = 128;
  static_assert((kFreeEvery & (kFreeEvery - 1)) == 0 && (kWakeEvery & (kWakeEvery - 1)) == 0);
  // How far past the element the calling thread takes next the lanes may
  // convert. Where taking is the slow part (making objects), lanes left to
  // run ahead would convert the whole of a large batch into fresh memory
  // (page faults, taken under the process's one memory lock, which the
  // calling thread's own allocations wait on too) before the calling thread
  // reads it back; kept within this many elements, each lane converts into
  // the memory of the elements it freed. Far larger than kWakeEvery: a lane
  // waiting at its edge is woken long before the calling thread needs its
  // element, even on a busy machine.
  static constexpr std::size_t kAhead = 1024;
  static_assert(kAhead > kWakeEvery);

  Convert& convert_;
  Take& take_;
  Redo redo_;
  std::vector<Slot> slots_;
  // The calling thread's own conversion of the element it takes next, when
  // it converted one a worker held (see redo), and whether it abandoned the
  // slot to the worker. Read and written by the calling thread only.
  std::unique_ptr<Element> redone_;
  bool redone_abandoned_ = false;
  // The lowest untaken element when the lanes were last woken for it
  // (TakeOrder::Finished). Read and written by the calling thread only.
  std::size_t woken_at_ = 0;
  const std::thread::id caller_;
  const std::uint64_t generation_ = fork_generation();
  util::InterruptCheck* const outer_;
  const TakeOrder order_;
  bool consumer_claimed_ = false;  // read and written by the calling thread only
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> faulted_{false};             // fault_ is set
  std::atomic<bool> waiting_{false};             // the calling thread sleeps on ready_
  std::atomic<std::uint32_t> consumer_done_{0};  // 1 once the calling thread takes no more
  std::atomic<std::uint32_t> taken_{0};          // moves on as the calling thread takes elements
  std::atomic<std::uint32_t> freeable_{0};       // the same, every kFreeEvery elements
  std::atomic<std::size_t> taking_{0};           // every element below it is taken
  std::atomic<std::uint32_t> published_{0};      // elements published, counted with TakeOrder::Finished only
  std::mutex mutex_;
  std::condition_variable ready_;
  std::exception_ptr fault_;
  PipelineEnd end_;
};

}  // namespace pipeline_detail

// `most_workers`: the workers the run may take at most (0: the calling
// thread converts every element, no worker woken), for work too small to
// pay for waking them. Throws Interrupted when the calling thread's check
// stopped the run.
template <class Element, class Convert, class Take, class Redo = NoRedo>
PipelineEnd run_ordered(WorkerPool& pool, std::size_t count, Convert&& convert, Take&& take,
                        std::size_t most_workers = static_cast<std::size_t>(-1), Redo redo = Redo(),
                        TakeOrder order = TakeOrder::Input) {
  // No more converting lanes than elements, and one to consume in: the pool
  // lets no more workers take up the map than it has lanes beyond one, and
  // each converting lane stays until the consumer is done, so a worker holds
  // one lane and one is left for the calling thread. A single element is
  // converted by the calling thread, with no worker woken for it.
  const std::size_t lanes = 1 + (count <= 1 ? 0 : std::min({pool.workers(), count, most_workers}));
  // A check the calling thread installed before the run is asked by the
  // consumer between elements, not by the pool's map: a map its check stops
  // hands out no more lanes, and the converting lanes already running would
  // wait for a consumer that never comes. Meanwhile a check that never stops
  // stands in front of it; once the run is over, Interrupted is thrown if it
  // said to stop.
  InterruptCheck* const outer = installed_interrupt_check();
  pipeline_detail::Pipeline<Element, std::remove_reference_t<Convert>, std::remove_reference_t<Take>, Redo> pipeline(
      count, convert, take, outer, std::move(redo), order);
  {
    const InterruptCheck shield([](void*) noexcept { return false; }, nullptr);
    try {
      pool.for_each_index(lanes, [&](std::size_t lane) { pipeline.lane(lane); });
    } catch (const ForkedDuringRun&) {
      // A child forked during the run: the consumer, on this thread, took
      // every element it could (converting those the lost lanes held); the
      // elements they made are freed with the pipeline.
    }
  }
  pipeline.free_caller_slots();
  if (std::exception_ptr fault = pipeline.fault()) std::rethrow_exception(fault);
  if (pipeline.outer_stopped()) throw Interrupted();
  return pipeline.end();
}

}  // namespace brintel::util
