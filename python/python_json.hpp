// Conversions between single Python objects and JSON values.
#pragma once

#include <Python.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/value_tape.hpp"
#include "str_cache.hpp"
#include "util/stack_guard.hpp"
#include "util/text_map.hpp"

namespace brintel::python {

// The JSON value a Python object stands for: None, bool (NumPy bool too),
// integers of the signed 64-bit range, finite floats, str, list, dict with
// str keys; anything else through Python's json.dumps. None with an exception
// set on failure (ValueError "Cannot convert NaN or Infinity to JSON" for a
// non-finite float; RecursionError for a self-referencing or too deeply nested
// container).
[[nodiscard]] std::optional<json::Value> python_to_json(PyObject* object);

// Python's `json` module: imported on first use and kept for the life of the
// process (relying on the interpreter lock, see toolkit.hpp). A borrowed
// reference, or null with the import's exception set (a later call tries
// again). Its functions are looked up on each use, so a replaced
// `json.dumps` or `json.loads` is the one called.
[[nodiscard]] PyObject* json_module();

// What the nesting bound's RecursionError says it was doing.
inline constexpr const char* kToPythonWhere = " while converting JSON to Python objects";

// How json_to_python turns an unsigned integer above the signed 64-bit range.
enum class LargeUnsigned { AsFloat, AsInt };

// New Python objects for a JSON value: None, bool, int, float, str, list, and
// dicts whose keys are inserted in ascending byte order. An unsigned integer
// above the signed 64-bit range becomes the nearest float unless `large` says
// otherwise. Null with an exception set on failure.
[[nodiscard]] PyObject* json_to_python(const json::Value& value, LargeUnsigned large = LargeUnsigned::AsFloat);
// The same for a value found `depth` containers deep inside a result whose
// outer containers the caller builds, so that the nesting bound counts them.
[[nodiscard]] PyObject* json_to_python_at(const json::Value& value, LargeUnsigned large, int depth);

// The objects json_to_python_at makes of the value of a JSON text that the
// reader has accepted (json::Reader::check_value), read straight from the
// text: strings decoded once, numbers by the reader's rules, each object's
// members in ascending key order with the last of equal keys kept, as the
// value reading keeps them. A member whose value a later equal key replaces
// never fails the result. Short strs (dict keys and values) are shared with
// earlier results that hold the same text.
class JsonTextObjects {
 public:
  explicit JsonTextObjects(LargeUnsigned large);
  ~JsonTextObjects();
  JsonTextObjects(const JsonTextObjects&) = delete;
  JsonTextObjects& operator=(const JsonTextObjects&) = delete;

  // The value of `text`, standing `depth` containers deep in the result;
  // null with an exception set on failure.
  [[nodiscard]] PyObject* make(std::string_view text, int depth);
  // The same objects made from value `n` of a tape (json/value_tape.hpp)
  // that was read from such a text: nothing is read here.
  [[nodiscard]] PyObject* make(const json::ValueTape& tape, std::size_t n, int depth);
  // The same from the value whose first entry is entry `at` of the tape
  // (ValueTape::start of its number).
  [[nodiscard]] PyObject* make_at(const json::ValueTape& tape, std::size_t at, int depth) {
    stack_limit_ = util::stack_limit();
    return tape_value(tape, at, depth);
  }
  // The lists and dicts made since the last call: what the collector will
  // meet of them (a batch gives it its turns by this count).
  std::size_t take_containers() noexcept { return std::exchange(containers_, 0); }

 private:
  struct Member {
    std::string_view key;
    PyObject* value;  // owned
  };
  struct Place {
    std::string_view key;
    std::size_t value;  // the offset of its value
  };
  PyObject* value(int depth);
  PyObject* tape_value(const json::ValueTape& tape, std::size_t& i, int depth);
  PyObject* scalar_value(const json::ValueTape& tape, const json::ValueTape::Entry& e);
  PyObject* array(int depth);
  PyObject* object(int depth);
  PyObject* object_kept_members_only(int depth);
  std::string_view read_key();
  void sort_members(std::size_t start);
  PyObject* key_object(std::string_view key);

  const LargeUnsigned large_;
  json::Reader* r_ = nullptr;
  std::string scratch_;
  std::vector<PyObject*> items_;  // the items of the lists being made, on one stack
  std::vector<Member> members_;   // the members of the dicts being made, on one stack
  std::vector<Place> places_;     // the same, read the careful way
  // Keys whose text held escapes, decoded, each string where it was made
  // (a vector: a maker that meets none, as one over a tape, allocates none).
  std::vector<std::unique_ptr<std::string>> owned_;
  std::size_t containers_ = 0;  // lists and dicts made, for take_containers
  // The calling thread's stack limit, read once for each value made from a
  // tape rather than for each of its containers.
  util::StackLimit stack_limit_;
};
// As json_to_python, with dict keys and short texts from the str table, so
// that they are shared by the dicts of the result: for large results whose
// keys repeat (batches).
[[nodiscard]] PyObject* json_to_python_shared_keys(const json::Value& value, LargeUnsigned large);

// The making of many values whose texts repeat (the tile data of a batch or
// a resource): their dict keys and short texts come from the process's str
// table (str_cache.hpp), and the lists and dicts made are counted, so that a
// batch gives the collector its turns by that count. Needs the interpreter
// lock.
class ManyValues {
 public:
  void count_container() noexcept { ++containers_; }
  std::size_t take_containers() noexcept { return std::exchange(containers_, 0); }

 private:
  std::size_t containers_ = 0;
};
// As json_to_python_at, with dict keys and short texts from the str table.
[[nodiscard]] PyObject* json_to_python_at(const json::Value& value, LargeUnsigned large, int depth, ManyValues& values);

}  // namespace brintel::python
