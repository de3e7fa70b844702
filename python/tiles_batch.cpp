#include "tiles_batch.hpp"

#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "graph_keys.hpp"
#include "json/reader.hpp"
#include "python_json.hpp"
#include "resources/conversion/batch_conversion.hpp"
#include "toolkit.hpp"
#include "toolkit/ordered_pipeline.hpp"
#include "tree_objects.hpp"

namespace brintel::python::tiles_batch {

namespace {

using Kind = resources::ResourceElement::Kind;

// What the calling thread found.
struct Outcome {
  bool python_failed = false;  // building objects failed: its exception is set
  bool unreadable = false;     // an element is no valid JSON: read the text whole
  std::optional<std::string> strict_failure;
};

// Takes the finished elements in input order on the calling thread: the
// Python tree of each appended to the results, or its message kept.
class Taker {
 public:
  explicit Taker(bool strict) : strict_(strict), texts_(LargeUnsigned::AsInt) {}

  Outcome& outcome() { return outcome_; }
  Ref& results() { return results_; }
  std::vector<std::string>& errors() { return errors_; }

  // False when the batch stops.
  bool operator()(resources::ResourceElement& e, std::size_t) {
    // About the containers the element's objects take: at most one a node
    // of the tree's program, and a few for any other resource; the lists and
    // dicts of the tile values are counted once made.
    if (!collector_.before(e.program ? e.program->nodes.size() : !e.flat.empty() ? e.flat_nodes : 16)) {
      outcome_.python_failed = true;
      return false;
    }
    if (!results_) {
      results_ = Ref(PyList_New(0));
      if (!results_) {
        outcome_.python_failed = true;
        return false;
      }
    }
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
        Ref tree;
        if (!e.flat.empty()) {
          tree = Ref(tree_objects::flat_tree(e.flat, *keys, 2));
          collector_.made(e.flat_containers);
        } else {
          tree = Ref(tree_objects::program_tree(*e.program, *keys, 2, texts_, e.table ? &e.table->values : nullptr));
          collector_.made(texts_.take_containers());
        }
        if (!tree) {
          outcome_.python_failed = true;
          return false;
        }
        return append(tree);
      }
    }
    return true;
  }

 private:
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
      it = keys_.emplace(graph.get(), std::make_pair(graph, std::move(made))).first;
    }
    return it->second.second.get();
  }

  const bool strict_;
  CollectorTurns collector_;
  Outcome outcome_;
  Ref results_;
  std::vector<std::string> errors_;
  // Each table with its graph, held for the batch: a graph let go of while
  // the batch runs (a finalizer run by the collector between elements may
  // register another graph under its id) must not leave its address to a
  // later graph that would then find this table.
  std::unordered_map<const resources::PreparedGraph*, std::pair<std::shared_ptr<const resources::PreparedGraph>,
                                                                std::shared_ptr<const graph_keys::GraphKeys>>>
      keys_;
  JsonTextObjects texts_;  // one for all trees
};

// The whole text read at once and converted element by element, as before the
// pipeline: for texts whose shape the element scan does not take.
PyObject* whole_text(std::string_view text, bool strict) {
  auto resources = json::from_text<json::Array>(text);
  if (!resources) return raise(Error::Value, "Failed to parse resources: " + resources.error());
  auto result = resources::resources_result(resources::convert_resources(std::move(*resources), strict), strict);
  if (!result) return raise(Error::Value, result.error());
  PyObject* out;
  {
    const GcPause paused;
    out = json_value_result(*result);
  }
  resources::release(std::move(*result));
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

}  // namespace

PyObject* tiles_to_trees(std::string_view text, bool strict) {
  // Between elements the collector gets its turns (CollectorTurns); it stays
  // paused from the last of them until the result dict is made: otherwise
  // making it would run a collection over the objects of the last trees just
  // built, none of which can be in a cycle.
  Taker taker(strict);
  const GcPause paused;
  std::optional<std::vector<std::string_view>> elements = resources::array_elements(text);
  if (!elements) return whole_text(text, strict);

  // Workers read each tile value once and write each tree's objects as one
  // run (its strings copied in), letting go of the rest at once: the calling
  // thread, which makes every object, reads that run alone, in order. What
  // the calling thread converts itself it makes the objects of as it stands,
  // while that is in its caches.
  const std::thread::id caller = std::this_thread::get_id();
  const std::uint64_t batch = util::RunMemory::new_batch();
  const std::optional<PipelineEnd> end = run_ordered<resources::ResourceElement>(
      elements->size(),
      [&](std::size_t i) {
        resources::ResourceElement e = resources::convert_resource_text((*elements)[i], i, strict);
        if (std::this_thread::get_id() != caller) resources::flatten_tree(e, util::RunMemory::of_thread(batch));
        return e;
      },
      taker);

  Outcome& outcome = taker.outcome();
  if (!end || outcome.python_failed) return nullptr;
  if (!taker.results()) taker.results() = Ref(PyList_New(0));
  if (!taker.results()) return nullptr;
  if (outcome.unreadable) return whole_text(text, strict);
  if (outcome.strict_failure) {
    // The whole text is read first in every case: an unreadable element
    // later on fails the call with the reader's message instead.
    if (auto read = json::from_text<json::Array>(text); !read)
      return raise(Error::Value, "Failed to parse resources: " + read.error());
    return raise(Error::Value, "Strict mode error: " + *outcome.strict_failure);
  }
  return result_dict(std::move(taker.results()), taker.errors());
}

}  // namespace brintel::python::tiles_batch
