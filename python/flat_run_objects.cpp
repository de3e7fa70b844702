/*
 * Builds Python objects from a flat run of ops by recursive descent. A value's op either yields an
 * object directly or leads to a list or dict, which reads its member count and comes back for each
 * member. All steps advance one shared reader, so each must consume exactly its own part of the
 * run, in the order it was written. Each step returns a new reference, or null with an exception
 * set, and a failure unwinds the whole build.
 */
#include "flat_run_objects.hpp"

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "python_json.hpp"
#include "resources/conversion/resource_run.hpp"
#include "toolkit/interpreter_global.hpp"

namespace brintel::python {

PyObject* FlatRunObjects::value(int depth) {
  using Op = json::FlatOp;
  r_.fetch_ahead();
  switch (r_.op()) {
    case Op::Null:
      Py_RETURN_NONE;
    case Op::True:
      Py_RETURN_TRUE;
    case Op::False:
      Py_RETURN_FALSE;
    case Op::I64:
      return PyLong_FromLongLong(r_.eight<std::int64_t>());
    // Every unsigned number an int, as the batches' results make them.
    case Op::U64:
      return PyLong_FromUnsignedLongLong(r_.eight<std::uint64_t>());
    case Op::F64:
      return PyFloat_FromDouble(r_.eight<double>());
    case Op::Str:
      return str_result(r_.text());
    case Op::SharedStr:
      return shared_str(r_.text());
    case Op::List:
      return list(depth, true);
    // Three depth rules meet here. A plain dict counts and its members stand one deeper; a record
    // does not count and its members start again at 0; a data record's members start at
    // data_depth_. With data_depth_ 3, a list directly inside a data record is entered at depth 3
    // and its items at 4.
    case Op::Dict:
      return dict(depth, depth + 1, true);
    case Op::Record:
      return dict(depth, 0, false);
    case Op::DataRecord:
      return dict(depth, data_depth_, false);
    case Op::RecordList:
      return list(depth, false);
    case Op::HeldList: {
      Ref held(shared_str(r_.text()));
      if (!held) return nullptr;
      // The list's str is lent to Held ops while its items are made. The outer value is put back
      // afterwards, even when the list failed, so nested held lists work and held_ does not
      // outlast the Ref that owns the str.
      PyObject* outer = std::exchange(held_, held.get());
      PyObject* made = list(depth, false);
      held_ = outer;
      return made;
    }
    case Op::Held:
      // Outside a held list there is no str to give, so the op ends in the ValueError below.
      if (held_) return Py_NewRef(held_);
      break;
    case Op::NodeId:
      return node_id(r_.text());
    default:
      break;
  }
  PyErr_SetString(PyExc_ValueError, "unknown op in a run of objects");
  return nullptr;
}

PyObject* FlatRunObjects::list(int depth, bool counted) {
  const std::uint32_t n = r_.u32();
  Nesting nesting;
  if (counted && !nesting.enter(depth, kToPythonWhere, limit_)) return nullptr;
  Ref list(PyList_New(static_cast<Py_ssize_t>(n)));
  if (!list) return nullptr;
  for (std::uint32_t k = 0; k < n; ++k) {
    PyObject* item = value(depth + 1);
    // Returning midway is fine: PyList_New leaves unfilled slots null, and releasing the list
    // copes with them.
    if (!item) return nullptr;
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(k), item);  // steals the item
  }
  return list.release();
}

PyObject* FlatRunObjects::dict(int depth, int value_depth, bool counted) {
  const std::uint32_t n = r_.u32();
  Nesting nesting;
  if (counted && !nesting.enter(depth, kToPythonWhere, limit_)) return nullptr;
  Ref dict(PyDict_New());
  if (!dict) return nullptr;
  for (std::uint32_t k = 0; k < n; ++k) {
    // The key precedes its value in the run, so it must be read first.
    Ref key(this->key());
    if (!key) return nullptr;
    Ref item(value(value_depth));
    // Unlike PyList_SetItem, this takes its own references, so both Refs release theirs. A
    // repeated key keeps the later value.
    if (!item || PyDict_SetItem(dict.get(), key.get(), item.get()) < 0) return nullptr;
  }
  return dict.release();
}

// A new reference to the key at the reader's place; null on failure.
PyObject* FlatRunObjects::key() {
  using Op = json::FlatOp;
  // Cases that look a key up in a table store a borrowed str here and share the Py_NewRef below;
  // cases that make a str return it directly. A null from a table ends as the ValueError.
  PyObject* key = nullptr;
  switch (r_.op()) {
    case Op::KeyAlias:
      key = keys_.alias_at(r_.u32());
      break;
    case Op::KeyFixed:
      key = fixed_[r_.byte()];
      break;
    case Op::KeyShared:
      return shared_str(r_.text());
    case Op::KeyStr:
      return str_result(r_.text());
    case Op::KeyNodeAt:
      key = keys_.alias_node_id(r_.u32());
      break;
    case Op::KeyNodeId:
      return node_id(r_.text());
    default:
      break;
  }
  if (key) return Py_NewRef(key);
  PyErr_SetString(PyExc_ValueError, "unknown key op in a run of objects");
  return nullptr;
}

// The str of a node id: the graph's, else one of its own.
PyObject* FlatRunObjects::node_id(std::string_view id) {
  if (PyObject* k = keys_.node_id(id)) return Py_NewRef(k);
  // A str made here is not added to the key table. The null error mode is strict, so invalid UTF-8
  // raises.
  return PyUnicode_DecodeUTF8(id.data(), static_cast<Py_ssize_t>(id.size()), nullptr);
}

namespace {

// The strs of the keys a resource run names by position, looked up once
// under the interpreter lock (a process-wide table: see the README's
// "Process-wide state"). Null with an exception set on failure (a later call
// tries again).
struct ResourceRunKeys {
  std::vector<PyObject*> keys;
};

PyObject* const* resource_run_keys() {
  std::vector<PyObject*>& made = interpreter_global<ResourceRunKeys>().keys;
  if (!made.empty()) return made.data();
  const std::span<const std::string_view> texts = resources::resource_run_keys();
  // Filled in a local and moved into place only when complete, so a failure halfway leaves the
  // shared vector empty, which is what marks it as not made. Order matters: a KeyFixed byte is an
  // index into it.
  std::vector<PyObject*> keys;
  keys.reserve(texts.size());
  for (std::string_view text : texts) {
    PyObject* key = fixed_key(text);
    if (!key) return nullptr;
    keys.push_back(key);
  }
  made = std::move(keys);
  return made.data();
}

}  // namespace

PyObject* resource_run_objects(std::string_view run, const graph_keys::GraphKeys& keys, int data_depth) {
  PyObject* const* fixed = resource_run_keys();
  if (!fixed) return nullptr;
  FlatRunObjects objects(run, keys, fixed, data_depth);
  return objects.value(0);
}

}  // namespace brintel::python
