#include "python_json.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "json/reader.hpp"
#include "util/text_map.hpp"
#include "toolkit.hpp"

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
  if (PyList_Check(object)) {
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
  // 7. dict with str keys
  if (PyDict_Check(object)) {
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
  // 8. everything else through Python's json module
  return via_dumps(object);
}

// Dict keys made once per result and shared by all its dicts (borrowed out;
// released with the cache).
class KeyCache {
 public:
  KeyCache() = default;
  KeyCache(const KeyCache&) = delete;
  KeyCache& operator=(const KeyCache&) = delete;
  ~KeyCache() {
    for (auto& [text, key] : keys_) Py_DECREF(key);
  }
  // A borrowed str of the text, or null with an exception set.
  PyObject* get(const std::string& text) {
    if (auto it = keys_.find(text); it != keys_.end()) return it->second;
    PyObject* key = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
    if (key) keys_.emplace(text, key);
    return key;
  }

 private:
  util::TextMap<PyObject*> keys_;
};

PyObject* to_python(const json::Value& value, LargeUnsigned large, int depth, KeyCache* keys = nullptr) {
  switch (value.kind()) {
    case json::Value::Kind::Null:
      Py_RETURN_NONE;
    case json::Value::Kind::Bool:
      return PyBool_FromLong(*value.as_bool() ? 1 : 0);
    case json::Value::Kind::U64: {
      const std::uint64_t u = *value.as_u64();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
          large == LargeUnsigned::AsInt)
        return PyLong_FromUnsignedLongLong(u);
      return PyFloat_FromDouble(static_cast<double>(u));
    }
    case json::Value::Kind::I64:
      return PyLong_FromLongLong(*value.as_i64());
    case json::Value::Kind::F64:
      return PyFloat_FromDouble(*value.as_f64());
    case json::Value::Kind::String: {
      const std::string& s = *value.as_string();
      return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), nullptr);
    }
    case json::Value::Kind::Array: {
      Nesting nesting;
      if (!nesting.enter(depth, kToPythonWhere)) return nullptr;
      return list_result(*value.as_array(),
                         [&](const json::Value& item) { return to_python(item, large, depth + 1, keys); });
    }
    case json::Value::Kind::Object: {
      Nesting nesting;
      if (!nesting.enter(depth, kToPythonWhere)) return nullptr;
      Ref dict(PyDict_New());
      if (!dict) return nullptr;
      for (const json::Member& m : *value.as_object()) {
        Ref key = keys ? Ref::borrow(keys->get(m.key))
                       : Ref(PyUnicode_DecodeUTF8(m.key.data(), static_cast<Py_ssize_t>(m.key.size()), nullptr));
        if (!key) return nullptr;
        Ref item(to_python(m.value, large, depth + 1, keys));
        if (!item) return nullptr;
        if (PyDict_SetItem(dict.get(), key.get(), item.get()) < 0) return nullptr;
      }
      return dict.release();
    }
  }
  Py_RETURN_NONE;
}

PyObject* g_json_module = nullptr;

}  // namespace

PyObject* json_module() {
  if (!g_json_module) g_json_module = PyImport_ImportModule("json");
  return g_json_module;
}

std::optional<json::Value> python_to_json(PyObject* object) { return to_json(object, 0); }

PyObject* json_to_python(const json::Value& value, LargeUnsigned large) {
  return to_python(value, large, 0);
}

PyObject* json_to_python_at(const json::Value& value, LargeUnsigned large, int depth) {
  return to_python(value, large, depth);
}

PyObject* json_to_python_shared_keys(const json::Value& value, LargeUnsigned large) {
  KeyCache keys;
  return to_python(value, large, 0, &keys);
}

}  // namespace brintel::python
