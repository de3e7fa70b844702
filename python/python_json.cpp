#include "python_json.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/reader.hpp"
#include "toolkit.hpp"
#include "util/same_bytes.hpp"
#include "util/text_map.hpp"

namespace brintel::python {

namespace {

constexpr const char* kToJsonWhere = " while converting a Python object to JSON";

std::optional<json::Value> integer_value(PyObject* integer) {
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(integer, &overflow);
  if (overflow != 0) return std::nullopt;
  if (v == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return std::nullopt;
  }
  return json::Value(static_cast<std::int64_t>(v));
}

std::optional<json::Value> via_dumps(PyObject* object) {
  PyObject* module = json_module();
  if (!module) return std::nullopt;
  Ref dumps(PyObject_GetAttrString(module, "dumps"));
  if (!dumps) return std::nullopt;
  Ref text(PyObject_CallFunctionObjArgs(dumps.get(), object, nullptr));
  if (!text) return std::nullopt;
  std::string_view utf8;
  if (!PyUnicode_Check(text.get())) {
    raise_wrong_type(nullptr, text.get(), "str");
    return std::nullopt;
  }
  if (!text_arg(text.get(), "dumps", utf8)) return std::nullopt;
  auto parsed = json::parse(utf8);
  if (!parsed) {
    raise(Error::Value, "Failed to parse JSON: " + parsed.error());
    return std::nullopt;
  }
  return std::move(*parsed);
}

std::optional<json::Value> to_json(PyObject* object, int depth);

// The JSON array of a list, its items converted in turn.
std::optional<json::Value> list_to_json(PyObject* object, int depth) {
  Nesting nesting;
  if (!nesting.enter(depth, kToJsonWhere)) return std::nullopt;
  json::Array array;
  array.reserve(static_cast<std::size_t>(PyList_Size(object)));
  // The size is read again each round: an item's conversion may run Python
  // code (__index__, __float__) that changes the list.
  for (Py_ssize_t i = 0; i < PyList_Size(object); ++i) {
    Ref item = Ref::borrow(PyList_GetItem(object, i));
    if (!item) return std::nullopt;
    auto v = to_json(item.get(), depth + 1);
    if (!v) return std::nullopt;
    array.push_back(std::move(*v));
  }
  return json::Value(std::move(array));
}

// The JSON object of a dict with str keys, its members in the dict's order.
std::optional<json::Value> dict_to_json(PyObject* object, int depth) {
  Nesting nesting;
  if (!nesting.enter(depth, kToJsonWhere)) return std::nullopt;
  std::vector<json::Member> members;
  members.reserve(static_cast<std::size_t>(PyDict_Size(object)));
  // A value's conversion may run Python code that changes the dict.
  const bool walked = for_each_item(object, [&](PyObject* key, PyObject* value) {
    if (!PyUnicode_Check(key)) {
      raise_wrong_type(nullptr, key, "str");
      return false;
    }
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(key, &size);
    if (!data) return false;
    std::string key_text(data, static_cast<std::size_t>(size));
    auto v = to_json(value, depth + 1);
    if (!v) return false;
    members.push_back(json::Member{std::move(key_text), std::move(*v)});
    return true;
  });
  if (!walked) return std::nullopt;
  return json::Value(json::Object::from_members(std::move(members)));
}

std::optional<json::Value> to_json(PyObject* object, int depth) {
  // 1. None
  if (object == Py_None) return json::Value(nullptr);
  // 2. bool, before the integer test so that True never becomes 1
  if (PyBool_Check(object)) return json::Value(object == Py_True);
  if (is_numpy_bool(object)) {
    const int truth = PyObject_IsTrue(object);
    if (truth < 0) return std::nullopt;
    return json::Value(truth != 0);
  }
  // 3. signed 64-bit integer, directly or through __index__
  if (PyLong_Check(object)) {
    if (auto v = integer_value(object)) return v;
  } else if (PyIndex_Check(object)) {
    Ref index(PyNumber_Index(object));
    if (index) {
      if (auto v = integer_value(index.get())) return v;
    } else {
      PyErr_Clear();
    }
  }
  // 4. the interpreter's float conversion
  {
    const double d = PyFloat_AsDouble(object);
    if (d == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
    } else {
      if (!std::isfinite(d)) {
        raise(Error::Value, "Cannot convert NaN or Infinity to JSON");
        return std::nullopt;
      }
      return json::Value(d);
    }
  }
  // 5. text that encodes as UTF-8 (unpaired surrogates fall through to dumps)
  if (PyUnicode_Check(object)) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(object, &size);
    if (data) return json::Value(std::string(data, static_cast<std::size_t>(size)));
    PyErr_Clear();
  }
  // 6. list
  if (PyList_Check(object)) return list_to_json(object, depth);
  // 7. dict with str keys
  if (PyDict_Check(object)) return dict_to_json(object, depth);
  // 8. everything else through Python's json module
  return via_dumps(object);
}

// The int of an unsigned number, or the nearest float above the signed
// 64-bit range unless `large` says otherwise.
PyObject* unsigned_to_python(std::uint64_t u, LargeUnsigned large) {
  if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) || large == LargeUnsigned::AsInt)
    return PyLong_FromUnsignedLongLong(u);
  return PyFloat_FromDouble(static_cast<double>(u));
}

// The int or float of a number value.
PyObject* number_to_python(const json::Value& value, LargeUnsigned large) {
  switch (value.kind()) {
    case json::Value::Kind::U64:
      return unsigned_to_python(*value.as_u64(), large);
    case json::Value::Kind::I64:
      return PyLong_FromLongLong(*value.as_i64());
    default:
      return PyFloat_FromDouble(*value.as_f64());
  }
}

PyObject* to_python(const json::Value& value, LargeUnsigned large, int depth, ManyValues* many = nullptr) {
  switch (value.kind()) {
    case json::Value::Kind::Null:
      Py_RETURN_NONE;
    case json::Value::Kind::Bool:
      return PyBool_FromLong(*value.as_bool() ? 1 : 0);
    case json::Value::Kind::U64:
    case json::Value::Kind::I64:
    case json::Value::Kind::F64:
      return number_to_python(value, large);
    case json::Value::Kind::String: {
      const std::string& s = *value.as_string();
      // Values of many dicts: short texts repeat across them.
      if (many) return shared_str(s);
      return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), nullptr);
    }
    case json::Value::Kind::Array: {
      Nesting nesting;
      if (!nesting.enter(depth, kToPythonWhere)) return nullptr;
      if (many) many->count_container();
      return list_result(*value.as_array(),
                         [&](const json::Value& item) { return to_python(item, large, depth + 1, many); });
    }
    case json::Value::Kind::Object: {
      Nesting nesting;
      if (!nesting.enter(depth, kToPythonWhere)) return nullptr;
      Ref dict(PyDict_New());
      if (!dict) return nullptr;
      if (many) many->count_container();
      for (const json::Member& m : *value.as_object()) {
        Ref key(many ? shared_str(m.key)
                     : PyUnicode_DecodeUTF8(m.key.data(), static_cast<Py_ssize_t>(m.key.size()), nullptr));
        if (!key) return nullptr;
        Ref item(to_python(m.value, large, depth + 1, many));
        if (!item) return nullptr;
        if (PyDict_SetItem(dict.get(), key.get(), item.get()) < 0) return nullptr;
      }
      return dict.release();
    }
  }
  Py_RETURN_NONE;
}

// Python's `json` module once imported (see json_module; listed in the
// README, "Process-wide state").
struct JsonModule {
  PyObject* module = nullptr;
};

}  // namespace

PyObject* json_module() {
  PyObject*& module = interpreter_global<JsonModule>().module;
  if (!module) module = PyImport_ImportModule("json");
  return module;
}

std::optional<json::Value> python_to_json(PyObject* object) { return to_json(object, 0); }

PyObject* json_to_python(const json::Value& value, LargeUnsigned large) { return to_python(value, large, 0); }

PyObject* json_to_python_at(const json::Value& value, LargeUnsigned large, int depth) {
  return to_python(value, large, depth);
}

PyObject* json_to_python_shared_keys(const json::Value& value, LargeUnsigned large) {
  ManyValues many;
  return to_python(value, large, 0, &many);
}

PyObject* json_to_python_at(const json::Value& value, LargeUnsigned large, int depth, ManyValues& values) {
  return to_python(value, large, depth, &values);
}

// ---- objects straight from checked JSON texts ----

JsonTextObjects::JsonTextObjects(LargeUnsigned large) : large_(large) {}

JsonTextObjects::~JsonTextObjects() = default;

PyObject* JsonTextObjects::make(std::string_view text, int depth) {
  json::Reader reader(text);
  r_ = &reader;
  PyObject* out = nullptr;
  auto read = json::guard([&] { out = value(depth); });
  r_ = nullptr;
  if (read) return out;
  // The text was accepted before: only a changed text can get here.
  for (Member& m : members_) Py_DECREF(m.value);
  for (PyObject* item : items_) Py_DECREF(item);
  members_.clear();
  items_.clear();
  places_.clear();
  owned_.clear();
  if (!PyErr_Occurred()) PyErr_Format(PyExc_ValueError, "%s", read.error().c_str());
  return nullptr;
}

PyObject* JsonTextObjects::make(const json::ValueTape& tape, std::size_t n, int depth) {
  return make_at(tape, tape.start(n), depth);
}

// The object of an entry that is no container (a string, number, bool or
// null); null with an exception set on failure.
[[gnu::always_inline]] inline PyObject* JsonTextObjects::scalar_value(const json::ValueTape& tape,
                                                                      const json::ValueTape::Entry& e) {
  using Kind = json::ValueTape::Entry::Kind;
  switch (e.kind) {
    case Kind::Null:
      Py_RETURN_NONE;
    case Kind::True:
      Py_RETURN_TRUE;
    case Kind::False:
      Py_RETURN_FALSE;
    case Kind::I64:
      return PyLong_FromLongLong(e.i64);
    case Kind::U64:
      return unsigned_to_python(e.u64, large_);
    case Kind::F64:
      return PyFloat_FromDouble(e.f64);
    case Kind::String:
      return shared_str(tape.text(e));
    case Kind::Array:
    case Kind::Object:
      break;
  }
  Py_RETURN_NONE;
}

// The objects of the value at entry `i`, which is moved past it; on failure
// (null, an exception set) `i` is left anywhere. The items and member values
// of a container that are no containers themselves are made in its own loop
// (most of them are: numbers of coordinates, strings), without a call of
// their own; containers nest by recursion, each counting its depth.
PyObject* JsonTextObjects::tape_value(const json::ValueTape& tape, std::size_t& i, int depth) {
  using Kind = json::ValueTape::Entry::Kind;
  const json::ValueTape::Entry& e = tape.entry(i++);
  const auto item = [&]() -> PyObject* {
    const json::ValueTape::Entry& next = tape.entry(i);
    if (next.kind == Kind::Array || next.kind == Kind::Object) return tape_value(tape, i, depth + 1);
    ++i;
    return scalar_value(tape, next);
  };
  switch (e.kind) {
    case Kind::Array: {
      Nesting nesting;
      if (!nesting.enter(depth, kToPythonWhere, stack_limit_)) return nullptr;
      Ref list(PyList_New(static_cast<Py_ssize_t>(e.count)));
      if (!list) return nullptr;
      ++containers_;
      for (std::uint32_t k = 0; k < e.count; ++k) {
        PyObject* made = item();
        if (!made) return nullptr;
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(k), made);  // steals the item
      }
      return list.release();
    }
    case Kind::Object: {
      Nesting nesting;
      if (!nesting.enter(depth, kToPythonWhere, stack_limit_)) return nullptr;
      Ref dict(PyDict_New());
      if (!dict) return nullptr;
      ++containers_;
      for (std::uint32_t k = 0; k < e.count; ++k) {
        Ref key(key_object(tape.text(tape.entry(i++))));
        if (!key) return nullptr;
        Ref value(item());
        if (!value || PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return nullptr;
      }
      return dict.release();
    }
    default:
      return scalar_value(tape, e);
  }
}

PyObject* JsonTextObjects::value(int depth) {
  switch (r_->peek_ws()) {
    case '{':
      return object(depth);
    case '[':
      return array(depth);
    case '"': {
      const std::string_view s = r_->read_string(scratch_);
      return shared_str(s);
    }
    case 't':
      r_->bump();
      r_->read_ident("rue");
      Py_RETURN_TRUE;
    case 'f':
      r_->bump();
      r_->read_ident("alse");
      Py_RETURN_FALSE;
    case 'n':
      r_->bump();
      r_->read_ident("ull");
      Py_RETURN_NONE;
    default:
      return number_to_python(r_->read_number(), large_);
  }
}

PyObject* JsonTextObjects::array(int depth) {
  Nesting nesting;
  if (!nesting.enter(depth, kToPythonWhere)) {
    r_->skip_value();
    return nullptr;
  }
  const std::size_t start = items_.size();
  bool failed = false;
  r_->for_each_element([&] {
    if (failed) return r_->skip_value();
    PyObject* item = value(depth + 1);
    if (item)
      items_.push_back(item);
    else
      failed = true;
  });
  PyObject* list = failed ? nullptr : PyList_New(static_cast<Py_ssize_t>(items_.size() - start));
  if (list) {
    ++containers_;
    for (std::size_t i = start; i < items_.size(); ++i)
      PyList_SetItem(list, static_cast<Py_ssize_t>(i - start), items_[i]);  // steals the item
  } else {
    for (std::size_t i = start; i < items_.size(); ++i) Py_DECREF(items_[i]);
  }
  items_.resize(start);
  return list;
}

// The members in one pass, each value made as it comes. When making one
// fails, the object is read again the careful way: a value that a later equal
// key replaces is then never made, so it cannot fail the result.
PyObject* JsonTextObjects::object(int depth) {
  Nesting nesting;
  if (!nesting.enter(depth, kToPythonWhere)) {
    r_->skip_value();
    return nullptr;
  }
  const std::size_t open = r_->offset();
  const std::size_t start = members_.size();
  const std::size_t owned = owned_.size();
  bool failed = false;
  r_->for_each_member([&] {
    const std::string_view key = read_key();
    r_->expect_colon();
    if (failed) return r_->skip_value();
    PyObject* v = value(depth + 1);
    if (v)
      members_.push_back(Member{key, v});
    else
      failed = true;
  });
  PyObject* dict = nullptr;
  if (!failed) {
    sort_members(start);
    dict = PyDict_New();
    containers_ += dict ? 1 : 0;
    for (std::size_t i = start; dict && i < members_.size(); ++i) {
      if (i + 1 < members_.size() && members_[i + 1].key == members_[i].key) continue;
      PyObject* key = key_object(members_[i].key);
      if (!key || PyDict_SetItem(dict, key, members_[i].value) < 0) Py_CLEAR(dict);
      Py_XDECREF(key);
    }
  }
  for (std::size_t i = start; i < members_.size(); ++i) Py_DECREF(members_[i].value);
  members_.resize(start);
  owned_.resize(owned);
  if (!failed) return dict;
  PyErr_Clear();
  const std::size_t end = r_->offset();
  r_->seek(open);
  dict = object_kept_members_only(depth);
  r_->seek(end);
  return dict;
}

// The keys first, each with where its value starts; then the values of the
// kept keys in key order.
PyObject* JsonTextObjects::object_kept_members_only(int depth) {
  const std::size_t start = places_.size();
  const std::size_t owned = owned_.size();
  r_->for_each_member([&] {
    const std::string_view key = read_key();
    r_->expect_colon();
    r_->peek_ws();
    places_.push_back(Place{key, r_->offset()});
    r_->skip_value();
  });
  const auto first = places_.begin() + static_cast<std::ptrdiff_t>(start);
  std::stable_sort(first, places_.end(), [](const Place& a, const Place& b) { return a.key < b.key; });
  PyObject* dict = PyDict_New();
  containers_ += dict ? 1 : 0;
  for (std::size_t i = start; dict && i < places_.size(); ++i) {
    if (i + 1 < places_.size() && places_[i + 1].key == places_[i].key) continue;
    r_->seek(places_[i].value);
    PyObject* key = key_object(places_[i].key);
    PyObject* item = key ? value(depth + 1) : nullptr;
    if (!item || PyDict_SetItem(dict, key, item) < 0) Py_CLEAR(dict);
    Py_XDECREF(item);
    Py_XDECREF(key);
  }
  places_.resize(start);
  owned_.resize(owned);
  return dict;
}

std::string_view JsonTextObjects::read_key() {
  const std::string_view key = r_->read_string(scratch_);
  if (key.data() != scratch_.data()) return key;
  return *owned_.emplace_back(std::make_unique<std::string>(scratch_));
}

void JsonTextObjects::sort_members(std::size_t start) {
  const auto first = members_.begin() + static_cast<std::ptrdiff_t>(start);
  const auto less = [](const Member& a, const Member& b) { return a.key < b.key; };
  if (!std::is_sorted(first, members_.end(), less)) std::stable_sort(first, members_.end(), less);
}

// A new reference to a str of a key (shared when short, see str_cache.hpp).
PyObject* JsonTextObjects::key_object(std::string_view key) { return shared_str(key); }

}  // namespace brintel::python
