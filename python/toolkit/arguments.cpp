/*
 * Turns the raw arguments of one Python call into C++ values in two stages. Parsing first sorts
 * positional and keyword values into one slot per parameter; a converter then checks the kind of a
 * slot's value and reads it. Both stages report failure as false with a Python exception pending,
 * so a caller only has to return. Slots hold borrowed references and text views point into the str
 * objects, so the call's arguments must outlive both. Sequences are read in two steps, length
 * first and items later, which leaves room for a length check in between.
 */
#include "arguments.hpp"

#include <algorithm>

#include "argument_text.hpp"
#include "dict_walk.hpp"
#include "errors.hpp"
#include "ref.hpp"

namespace brintel::python {

namespace {

// Places the keyword argument `key` = `value`; false with TypeError raised
// when the key is not a str, names no parameter, or names one already given.
bool place_keyword(const char* callable, std::span<const char* const> names, PyObject* key, PyObject* value,
                   std::span<PyObject*> out) {
  if (!PyUnicode_Check(key)) {
    PyErr_Format(PyExc_TypeError, "%s() keywords must be strings", callable);
    return false;
  }
  // Compared by the key's UTF-8 bytes (kept by the str, most often made
  // already): a key equals an ASCII name exactly when its bytes do. A key
  // with no UTF-8 form (a lone surrogate) names no parameter.
  std::size_t index = names.size();
  Py_ssize_t size = 0;
  if (const char* text = PyUnicode_AsUTF8AndSize(key, &size)) {
    const std::string_view given(text, static_cast<std::size_t>(size));
    for (std::size_t j = 0; j < names.size(); ++j) {
      if (given == names[j]) {
        index = j;
        break;
      }
    }
  } else {
    // The index still equals names.size() here, so dropping the encoding error sends the key to
    // the unexpected-keyword error below.
    PyErr_Clear();
  }
  if (index == names.size()) {
    PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", callable, key);
    return false;
  }
  // A filled slot means an earlier value claimed this parameter: for parameters (a, b), the call
  // f(1, a=2) finds slot 0 taken by the positional 1. This relies on positional values being
  // placed before keywords.
  if (out[index]) {
    raise(Error::Type, multiple_values_text(callable, names[index]));
    return false;
  }
  out[index] = value;
  return true;
}

}  // namespace

bool parse_arguments(const Call& call, std::span<const char* const> names, std::size_t required,
                     std::span<PyObject*> out) {
  // Null means "not given" to both the duplicate and the missing check. An explicit None is a
  // non-null pointer and so counts as given.
  for (auto& slot : out) slot = nullptr;
  const Py_ssize_t given = call.vector ? call.nargs : call.tuple ? PyTuple_Size(call.tuple) : 0;
  if (given < 0) return false;
  // Must precede the copy below, which would otherwise write past the end of `out`; `out` needs
  // one slot per name.
  if (static_cast<std::size_t>(given) > names.size()) {
    raise(Error::Type,
          too_many_positional_text(call.callable, names.size(), required, static_cast<std::size_t>(given)));
    return false;
  }
  for (Py_ssize_t i = 0; i < given; ++i)
    out[static_cast<std::size_t>(i)] = call.vector ? call.vector[i] : PyTuple_GetItem(call.tuple, i);

  if (call.kwnames) {
    const Py_ssize_t count = PyTuple_Size(call.kwnames);
    if (count < 0) return false;
    // Keyword values follow the positional ones in the same array: with 2 positional values, the
    // first keyword's value is vector[2].
    for (Py_ssize_t i = 0; i < count; ++i)
      if (!place_keyword(call.callable, names, PyTuple_GetItem(call.kwnames, i), call.vector[given + i], out))
        return false;
  } else if (call.dict) {
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t pos = 0;
    while (PyDict_Next(call.dict, &pos, &key, &value))
      if (!place_keyword(call.callable, names, key, value, out)) return false;
  }

  // Gathers all missing names so that one error lists them together: with a, b and c required,
  // f(b=1) reports 'a' and 'c'.
  std::vector<std::string_view> missing;
  for (std::size_t i = 0; i < required && i < names.size(); ++i)
    if (!out[i]) missing.emplace_back(names[i]);
  if (!missing.empty()) {
    raise(Error::Type, missing_required_text(call.callable, missing));
    return false;
  }
  return true;
}

bool text_arg(PyObject* value, const char* name, std::string_view& out) {
  if (!PyUnicode_Check(value)) {
    raise_wrong_type(name, value, "str");
    return false;
  }
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(value, &size);
  if (!data) return false;  // UnicodeEncodeError for unpaired surrogates, unchanged
  // Nothing is copied: the view covers the UTF-8 buffer cached in the str. Passing the size keeps
  // text after an embedded NUL.
  out = std::string_view(data, static_cast<std::size_t>(size));
  return true;
}

bool optional_text_arg(PyObject* value, const char* name, std::optional<std::string_view>& out) {
  out.reset();
  if (value == nullptr || value == Py_None) return true;
  std::string_view text;
  if (!text_arg(value, name, text)) return false;
  out = text;
  return true;
}

bool is_numpy_bool(PyObject* value) noexcept {
  auto* type = Py_TYPE(value);
  Ref name(PyType_GetName(type));
  if (!name) {
    PyErr_Clear();
    return false;
  }
  // NumPy releases differ in the name of this type, so both spellings pass. Python's own bool also
  // matches here, and the module test below rules it out.
  if (PyUnicode_CompareWithASCIIString(name.get(), "bool_") != 0 &&
      PyUnicode_CompareWithASCIIString(name.get(), "bool") != 0)
    return false;
  Ref module(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__module__"));
  if (!module) {
    PyErr_Clear();
    return false;
  }
  return PyUnicode_Check(module.get()) && PyUnicode_CompareWithASCIIString(module.get(), "numpy") == 0;
}

bool flag_arg(PyObject* value, const char* name, bool& out) {
  if (PyBool_Check(value)) {
    out = value == Py_True;
    return true;
  }
  if (is_numpy_bool(value)) {
    const int truth = PyObject_IsTrue(value);
    if (truth < 0) return false;
    out = truth != 0;
    return true;
  }
  raise_wrong_type(name, value, "bool");
  return false;
}

bool sequence_arg(PyObject* value, const char* name, SequenceArg& out) {
  // A str is itself a sequence, so without this test "ab" would be read as the two items "a" and
  // "b".
  if (PyUnicode_Check(value) || !PySequence_Check(value)) {
    raise_wrong_type(name, value, "Sequence");
    return false;
  }
  const Py_ssize_t size = PySequence_Size(value);
  if (size < 0) return false;
  out = {value, static_cast<std::size_t>(size)};
  return true;
}

bool text_items(const SequenceArg& seq, const char* name, std::vector<std::string>& out) {
  out.clear();
  // The length is only a hint: a sequence's __len__ may claim more items than
  // it holds, and reserving that much would fail as an internal fault.
  out.reserve(std::min<std::size_t>(seq.size, 4096));
  // Each item is copied into a std::string because its reference is held only during the callback.
  // After a failure `out` keeps the items read so far.
  return for_each_sequence_item(seq, [&](std::size_t, PyObject* item) {
    std::string_view text;
    if (!text_arg(item, name, text)) return false;
    out.emplace_back(text);
    return true;
  });
}

bool text_list_arg(PyObject* value, const char* name, std::vector<std::string>& out) {
  SequenceArg seq;
  out.clear();
  // The order matters: sequence_arg fills `seq`, which text_items then reads.
  return sequence_arg(value, name, seq) && text_items(seq, name, out);
}

bool check_length(const SequenceArg& seq, const char* name, std::size_t expected, const char* other) {
  if (seq.size == expected) return true;
  raise(Error::Value, std::string(name) + " length (" + std::to_string(seq.size) + ") must match " + other +
                          " length (" + std::to_string(expected) + ")");
  return false;
}

bool text_dict_arg(PyObject* value, const char* name, std::map<std::string, std::string>& out) {
  if (!PyDict_Check(value)) {
    raise_wrong_type(name, value, "dict");
    return false;
  }
  // Entries already in `out` stay unless a key here replaces them, and a failure midway keeps
  // those added before it.
  return for_each_item(value, [&](PyObject* key, PyObject* item) {
    std::string_view k;
    std::string_view text;
    if (!text_arg(key, name, k) || !text_arg(item, name, text)) return false;
    out.insert_or_assign(std::string(k), std::string(text));
    return true;
  });
}

bool index_arg(PyObject* value, const char* name, std::size_t& out) {
  // Python's bool is a subclass of int, so True passes and reads as 1.
  if (!PyLong_Check(value)) {
    raise_wrong_type(name, value, "int");
    return false;
  }
  const unsigned long long index = PyLong_AsUnsignedLongLong(value);
  // The error value equals the largest unsigned long long, which is also a valid result, so only a
  // pending exception tells the two apart.
  if (index == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
  out = static_cast<std::size_t>(index);
  return true;
}

}  // namespace brintel::python
