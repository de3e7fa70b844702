// Conversion of C++ results to new Python objects; each answers null with an
// exception set on failure.
#pragma once

#include <Python.h>

#include <cstddef>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/value.hpp"
#include "ref.hpp"
#include "util/spare_block.hpp"

namespace brintel::python {

[[nodiscard]] PyObject* none_result() noexcept;
[[nodiscard]] PyObject* bool_result(bool value) noexcept;
// A str from UTF-8 text.
[[nodiscard]] PyObject* str_result(std::string_view text);
// A str, or None when there is no text.
[[nodiscard]] PyObject* optional_str_result(std::optional<std::string_view> text);
[[nodiscard]] PyObject* str_list_result(const std::vector<std::string>& texts);
// A dict of str to str, keys inserted in the map's order.
[[nodiscard]] PyObject* str_dict_result(const std::map<std::string, std::string>& map);
// A list of two-item tuples of str.
[[nodiscard]] PyObject* pair_list_result(const std::vector<std::pair<std::string, std::string>>& pairs);
// A str of the text `write(out)` appends. The text is written into the
// buffer this thread keeps between calls (util::spare_cap::kResultText), so
// after the first call its room already fits texts of the same size and a
// large text costs no fresh pages.
template <class Write>
[[nodiscard]] PyObject* kept_buffer_str_result(Write&& write) {
  util::KeptBlock<std::string, util::spare_cap::kResultText> text;
  write(*text);
  return str_result(*text);
}
// A list of the new objects `make` gives for the items of `items`, in order
// (`make` answers a new reference, or null with an exception set).
template <class Items, class Make>
[[nodiscard]] PyObject* list_result(const Items& items, Make&& make) {
  Ref list(PyList_New(static_cast<Py_ssize_t>(std::size(items))));
  if (!list) return nullptr;
  Py_ssize_t i = 0;
  for (const auto& item : items) {
    PyObject* value = make(item);
    if (!value) return nullptr;
    PyList_SetItem(list.get(), i++, value);  // steals value
  }
  return list.release();
}

// Pauses the cyclic collector for the life of the guard and then leaves it
// in the state the caller's code left it: the state found, unless Python
// code run meanwhile through `python_code` (a signal's handler, a finalizer
// run by one of the collector's turns) enabled or disabled it. For building
// results, which hold no cycles: the collector's passes over the many new
// containers would cost more than the building itself. A pause made while
// another is active on the thread (outside `python_code`) leaves it to that
// one.
class GcPause {
 public:
  GcPause() noexcept : active_(t_active == nullptr) {
    if (!active_) return;
    callers_ = PyGC_Disable() != 0;
    t_active = this;
  }
  GcPause(const GcPause&) = delete;
  GcPause& operator=(const GcPause&) = delete;
  ~GcPause() {
    if (!active_) return;
    t_active = nullptr;
    if (callers_) PyGC_Enable();
  }

  // Runs `run` (code that may run Python code) with the collector in the
  // caller's state when a pause is active on the thread, and takes as the
  // caller's state the one that code leaves; a call into this module made
  // by that code pauses anew. Answers what `run` answers.
  template <class F>
  static auto python_code(F&& run) {
    GcPause* const pause = t_active;
    if (!pause) return run();
    t_active = nullptr;
    if (pause->callers_) PyGC_Enable();
    struct Back {
      GcPause* pause;
      ~Back() {
        pause->callers_ = PyGC_Disable() != 0;
        t_active = pause;
      }
    } back{pause};
    return run();
  }

 private:
  // The pause active on this thread, if any.
  static constinit thread_local GcPause* t_active;

  bool active_;
  bool callers_ = false;  // whether the caller's code has the collector running
};

// Turns for the collector between the elements of a batch whose objects are
// made with it paused (the pipeline pauses it). Paused for the whole batch,
// its one pass after the call would meet all the batch's objects at once,
// most of them long out of the caches (and a pass of its middle generation
// some calls later the objects of several batches): a large batch would cost
// more per element than a small one. So every kContainersBetween containers
// or so, between two elements, the collector may run (if it is the caller's
// state and its own threshold is passed) over objects still in the caches.
// Each turn leaves it paused again. Not every container is a turn of its
// own: at its usual threshold it would look at the young objects every few
// hundred.
class CollectorTurns {
 public:
  // Before an element that makes about `containers` containers. False when
  // the collector's turn could not start (the exception is set).
  [[nodiscard]] bool before(std::size_t containers) {
    if (made_ >= kContainersBetween) {
      made_ = 0;
      // A collection starts, if due, when a container is made.
      PyObject* made_one = GcPause::python_code([] { return PyList_New(0); });
      if (!made_one) return false;
      Py_DECREF(made_one);
    }
    made_ += containers;
    return true;
  }
  // Counts containers made beyond those `before` was told of (the nested
  // values of an element, known only once made).
  void made(std::size_t containers) noexcept { made_ += containers; }

  static constexpr std::size_t kContainersBetween = 16384;

 private:
  std::size_t made_ = 0;  // containers made (about) since the collector last could run
};

// The value as compact JSON text (keys sorted).
[[nodiscard]] PyObject* json_text_result(const json::Value& value);
// Dicts and lists built from the value: every integer an int, objects as
// dicts in key order; a failure raises ValueError "Failed to convert to Python: {}".
[[nodiscard]] PyObject* json_value_result(const json::Value& value);
// Null, with the exception set while building a result replaced by ValueError
// "Failed to convert to Python: {}" carrying its text; a MemoryError is left
// as it is.
[[nodiscard]] PyObject* conversion_failure();
// The result of Python's json.loads on `text`; its failures pass unchanged.
[[nodiscard]] PyObject* json_loads_result(std::string_view text);

}  // namespace brintel::python
