#include "tiles_batch.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "graph_keys.hpp"
#include "json/reader.hpp"
#include "python_json.hpp"
#include "resources/batch_conversion.hpp"
#include "toolkit.hpp"
#include "toolkit/signals.hpp"
#include "tree_objects.hpp"
#include "util/interrupt.hpp"
#include "util/worker_pool.hpp"

namespace brintel::python::tiles_batch {

namespace {

namespace bc = batch_conversion;
using Kind = bc::ResourceElement::Kind;

// How long the calling thread waits for the next element before it asks the
// interrupt check again.
constexpr auto kSignalInterval = std::chrono::milliseconds(20);
// The lane of the calling thread's own conversions.
constexpr std::size_t kCallerLane = static_cast<std::size_t>(-1);

struct Slot {
  enum class State { Empty, Ready, Taken };
  State state = State::Empty;
  std::size_t lane = kCallerLane;  // the lane that converted it, and frees it
  bc::ResourceElement element;
};

// What the calling thread found.
struct Outcome {
  bool interrupted = false;    // the interrupt check said to stop
  bool python_failed = false;  // building objects failed: its exception is set
  bool unreadable = false;     // an element is no valid JSON: read the text whole
  std::optional<std::string> strict_failure;
  std::exception_ptr fault;
};

class Pipeline {
 public:
  // `check` is the calling thread's interrupt check, or null.
  Pipeline(std::vector<std::string_view> elements, std::size_t lanes, bool strict, util::InterruptCheck* check)
      : elements_(std::move(elements)), slots_(elements_.size()), dead_(lanes), strict_(strict),
        has_workers_(lanes > 1), caller_(std::this_thread::get_id()), check_(check) {}

  // One lane of the map: the first lane the calling thread runs consumes,
  // every other lane converts.
  void lane(std::size_t id) {
    if (std::this_thread::get_id() == caller_ && !consumer_claimed_.load()) {
      consumer_claimed_.store(true);
      consume();
      return;
    }
    produce(id);
  }

  Outcome& outcome() { return outcome_; }
  Ref& results() { return results_; }
  std::vector<std::string>& errors() { return errors_; }

  // The calling thread's own conversions that were never taken.
  void free_caller_slots() {
    for (Slot& s : slots_)
      if (s.lane == kCallerLane && s.state == Slot::State::Ready) s.element = bc::ResourceElement();
  }

 private:
  // Converts element `i` into its slot; false when converting faulted.
  bool convert(std::size_t i, std::size_t lane) {
    bc::ResourceElement element;
    try {
      element = bc::convert_resource_text(elements_[i], i);
    } catch (...) {
      std::lock_guard lock(mutex_);
      if (!fault_) fault_ = std::current_exception();
      stop_ = true;
      ready_.notify_all();
      return false;
    }
    {
      std::lock_guard lock(mutex_);
      Slot& s = slots_[i];
      s.element = std::move(element);
      s.lane = lane;
      s.state = Slot::State::Ready;
      ++finished_count_;
    }
    ready_.notify_all();
    return true;
  }

  // Frees what the calling thread is done with of this lane's conversions.
  void bury(std::size_t lane) {
    std::vector<std::size_t> dead;
    {
      std::lock_guard lock(mutex_);
      dead.swap(dead_[lane]);
    }
    for (std::size_t i : dead) slots_[i].element = bc::ResourceElement();
  }

  void produce(std::size_t lane) {
    for (;;) {
      bury(lane);
      if (stop_) break;
      const std::size_t i = next_.fetch_add(1);
      if (i >= elements_.size() || !convert(i, lane)) break;
    }
    {
      // The consumer is done, or will never run: the calling thread's check
      // stopped the map before it took its first lane.
      std::unique_lock lock(mutex_);
      while (!consumer_done_ && !(check_ && check_->stopped() && !consumer_claimed_.load()))
        finished_.wait_for(lock, kSignalInterval);
    }
    bury(lane);
    // Conversions the calling thread never took (it stopped early).
    for (Slot& s : slots_)
      if (s.lane == lane && s.state == Slot::State::Ready) s.element = bc::ResourceElement();
  }

  // Waits until element `want` is converted; false when the batch stops.
  // Without workers the calling thread converts the elements itself; with
  // workers it only builds objects, the part no worker can do.
  // (A whole interval without any element finishing means the workers are
  // held elsewhere: the calling thread then converts one itself.)
  bool wait_for(std::size_t want) {
    for (;;) {
      bool idle = !has_workers_;
      {
        std::unique_lock lock(mutex_);
        if (fault_) {
          outcome_.fault = fault_;
          return false;
        }
        if (slots_[want].state == Slot::State::Ready) return true;
        if (has_workers_ || next_.load() >= elements_.size()) {
          const std::size_t finished = finished_count_;
          ready_.wait_for(lock, kSignalInterval);
          idle = idle || finished_count_ == finished;
        }
      }
      if (interrupted()) return false;
      if (idle && next_.load() < elements_.size()) {
        const std::size_t i = next_.fetch_add(1);
        if (i < elements_.size()) convert(i, kCallerLane);
      }
    }
  }

  // The Python tree of a finished element appended to the results, or its
  // message kept; false when the batch stops.
  bool take(Slot& slot) {
    bc::ResourceElement& e = slot.element;
    switch (e.kind) {
      case Kind::Unreadable:
        outcome_.unreadable = true;
        return false;
      case Kind::Failed:
        if (strict_) {
          outcome_.strict_failure = std::move(e.message);
          return false;
        }
        errors_.push_back(std::move(e.message));
        return true;
      case Kind::Converted: {
        // The tree sits in the results list, two containers deep.
        Ref tree(json_to_python_at(e.tree, LargeUnsigned::AsInt, 2));
        if (!tree) {
          outcome_.python_failed = true;
          (void)conversion_failure();
          return false;
        }
        return append(tree);
      }
      case Kind::Rooted: {
        const graph_keys::GraphKeys* keys = keys_for(e.graph);
        if (!keys) {
          outcome_.python_failed = true;
          return false;
        }
        Ref tree(e.program ? tree_objects::program_tree(*e.program, *keys, 2)
                         : tree_objects::rooted_tree(e.meta, *e.rooted, *e.graph, *keys, e.meta.resourceinstanceid,
                                                     e.meta.graph_id, 2));
        if (!tree) {
          outcome_.python_failed = true;
          return false;
        }
        return append(tree);
      }
    }
    return true;
  }

  // Asks the interrupt check (the signal handlers) at once.
  bool interrupted() {
    if (!check_ || !check_->ask_now()) return false;
    outcome_.interrupted = true;
    return true;
  }

  bool append(const Ref& tree) {
    if (PyList_Append(results_.get(), tree.get()) == 0) return true;
    outcome_.python_failed = true;
    (void)conversion_failure();
    return false;
  }

  const graph_keys::GraphKeys* keys_for(const std::shared_ptr<const resources::PreparedGraph>& graph) {
    auto it = keys_.find(graph.get());
    if (it == keys_.end()) {
      std::shared_ptr<const graph_keys::GraphKeys> made = graph_keys::graph_keys(graph);
      if (!made) return nullptr;
      it = keys_.emplace(graph.get(), std::move(made)).first;
    }
    return it->second.get();
  }

  // Builds the trees in input order. Whatever happens, the workers are then
  // released: they wait for the consumer before freeing their conversions,
  // so a fault here must not leave them waiting.
  void consume() {
    try {
      consume_in_order();
    } catch (...) {
      std::lock_guard lock(mutex_);
      if (!fault_) fault_ = std::current_exception();
      outcome_.fault = fault_;
    }
    stop_ = true;
    {
      std::lock_guard lock(mutex_);
      consumer_done_ = true;
    }
    finished_.notify_all();
  }

  void consume_in_order() {
    results_ = Ref(PyList_New(0));
    if (!results_) {
      outcome_.python_failed = true;
    } else {
      for (std::size_t want = 0; want < elements_.size(); ++want) {
        if (!wait_for(want)) break;
        Slot& slot = slots_[want];
        const bool go_on = take(slot);
        {
          std::lock_guard lock(mutex_);
          slot.state = Slot::State::Taken;
          if (slot.lane != kCallerLane) dead_[slot.lane].push_back(want);
        }
        if (slot.lane == kCallerLane) slot.element = bc::ResourceElement();
        if (!go_on || interrupted()) break;
      }
    }
  }

  std::vector<std::string_view> elements_;
  std::vector<Slot> slots_;
  std::vector<std::vector<std::size_t>> dead_;  // per lane: taken slots for that lane to free
  const bool strict_;
  const bool has_workers_;
  const std::thread::id caller_;
  util::InterruptCheck* const check_;
  std::atomic<bool> consumer_claimed_{false};  // written by the calling thread only
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable finished_;
  bool consumer_done_ = false;
  std::size_t finished_count_ = 0;  // elements converted so far, under the mutex
  std::exception_ptr fault_;
  Outcome outcome_;
  Ref results_;
  std::vector<std::string> errors_;
  std::unordered_map<const resources::PreparedGraph*, std::shared_ptr<const graph_keys::GraphKeys>> keys_;
};

// The whole text read at once and converted element by element, as before the
// pipeline: for texts whose shape the element scan does not take.
PyObject* whole_text(std::string_view text, bool strict) {
  auto resources = json::from_text<json::Array>(text);
  if (!resources) return raise(Error::Value, "Failed to parse resources: " + resources.error());
  auto result = bc::resources_result(bc::convert_resources(std::move(*resources)), strict);
  if (!result) return raise(Error::Value, result.error());
  PyObject* out;
  {
    const GcPause paused;
    out = json_value_result(*result);
  }
  bc::release(std::move(*result));
  return out;
}

// {"count", ["error_count", "errors",] "results", "success"}, in that order.
PyObject* result_dict(Ref results, const std::vector<std::string>& errors) {
  Ref dict(PyDict_New());
  if (!dict) return nullptr;
  const bool success = errors.empty();
  Ref count(PyLong_FromSsize_t(PyList_Size(results.get())));
  if (!count || PyDict_SetItemString(dict.get(), "count", count.get()) < 0) return nullptr;
  if (!success) {
    Ref error_count(PyLong_FromSize_t(errors.size()));
    Ref messages(str_list_result(errors));
    if (!error_count || !messages || PyDict_SetItemString(dict.get(), "error_count", error_count.get()) < 0 ||
        PyDict_SetItemString(dict.get(), "errors", messages.get()) < 0)
      return nullptr;
  }
  if (PyDict_SetItemString(dict.get(), "results", results.get()) < 0 ||
      PyDict_SetItemString(dict.get(), "success", success ? Py_True : Py_False) < 0)
    return nullptr;
  return dict.release();
}

// The pipeline over the element texts, with the calling thread's interrupt
// check installed (a signal handler that raises stops it).
PyObject* pipelined(std::vector<std::string_view> elements, std::string_view text, bool strict) {
  util::WorkerPool& pool = util::worker_pool();
  const std::size_t lanes = pool.workers() + 1;
  Pipeline pipeline(std::move(elements), lanes, strict, util::installed_interrupt_check());
  {
    const GcPause paused;
    try {
      pool.for_each_index(lanes, [&](std::size_t lane) { pipeline.lane(lane); });
    } catch (const util::Interrupted&) {
      // The consumer stopped (its outcome says so); the workers are done.
    }
  }
  pipeline.free_caller_slots();

  Outcome& outcome = pipeline.outcome();
  if (outcome.fault) std::rethrow_exception(outcome.fault);
  if (outcome.interrupted || outcome.python_failed) return nullptr;
  if (outcome.unreadable) return whole_text(text, strict);
  if (outcome.strict_failure) {
    // The whole text is read first in every case: an unreadable element
    // later on fails the call with the reader's message instead.
    if (auto read = json::from_text<json::Array>(text); !read)
      return raise(Error::Value, "Failed to parse resources: " + read.error());
    return raise(Error::Value, "Strict mode error: " + *outcome.strict_failure);
  }
  return result_dict(std::move(pipeline.results()), pipeline.errors());
}

}  // namespace

PyObject* tiles_to_trees(std::string_view text, bool strict) {
  std::optional<std::vector<std::string_view>> elements = json::array_element_texts(text);
  if (!elements) return whole_text(text, strict);
  return with_signal_check([&]() -> PyObject* { return pipelined(std::move(*elements), text, strict); });
}

}  // namespace brintel::python::tiles_batch
