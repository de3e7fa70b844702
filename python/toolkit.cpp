/*
 * Holds what the binding's functions and classes share when they deal with the Python C API:
 * raising exceptions, reading arguments, guarding borrows, filling the module and building
 * results. For a call, parse_arguments first sorts the values into slots of borrowed references,
 * and typed readers such as text_arg then turn a slot into a C++ value. Failure is reported by a
 * false or null return with a Python exception set, which the caller passes on; is_numpy_bool is a
 * plain test and leaves none. Owned references sit in Ref, so early returns release them. Code
 * that touches Python objects needs the interpreter lock.
 */
#include "toolkit.hpp"

#include <algorithm>
#include <cstdio>

#include "argument_text.hpp"
#include "json/writer.hpp"
#include "python_json.hpp"

namespace brintel::python {

// ---------------------------------------------------------------------------
// Fault containment

namespace {
// Filled on first use and kept from then on, so every fault raises the same class and an except
// clause naming it matches.
PyObject* g_panic_type = nullptr;
}  // namespace

// Gives a borrowed reference. When the class cannot be made, the pointer stays null with an
// exception set, and the next call tries again.
PyObject* panic_exception_type() noexcept {
  if (!g_panic_type) {
    g_panic_type = PyErr_NewExceptionWithDoc(
        "brintel.PanicException",
        "Raised when an internal fault stops a call of the brintel module.\n\n"
        "Derives from BaseException, so `except Exception` does not catch it.",
        PyExc_BaseException, nullptr);
  }
  return g_panic_type;
}

// Writes the fault to stderr before any Python call, so it is visible even if building the
// exception fails. The text must end in a zero byte, since its length is measured.
void raise_panic(const char* text) noexcept {
  std::fputs("brintel: internal fault: ", stderr);
  std::fputs(text, stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  PyObject* type = panic_exception_type();
  if (!type) {
    // The class itself could not be made: keep the fault visible all the same.
    PyErr_Clear();
    type = PyExc_SystemError;
  }
  Ref message(PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::char_traits<char>::length(text)),
                                   "replace"));
  // Without a message object a fixed text is used, which also replaces the exception left by the
  // failed decoding.
  if (message)
    PyErr_SetObject(type, message.get());
  else
    PyErr_SetString(type, "internal fault");
}

// ---------------------------------------------------------------------------
// Exceptions

std::nullptr_t raise(Error kind, std::string_view message) noexcept {
  PyObject* type = PyExc_ValueError;
  switch (kind) {
    case Error::Value: type = PyExc_ValueError; break;
    case Error::Key: type = PyExc_KeyError; break;
    case Error::Type: type = PyExc_TypeError; break;
    case Error::Runtime: type = PyExc_RuntimeError; break;
    case Error::Index: type = PyExc_IndexError; break;
    case Error::Attribute: type = PyExc_AttributeError; break;
    case Error::Overflow: type = PyExc_OverflowError; break;
  }
  // "replace" never fails on bad bytes, so the message always gets through.
  Ref text(PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
  // If the text could not be made, the exception set by the decoding call stands in for the
  // requested one.
  if (text) PyErr_SetObject(type, text.get());
  // std::nullptr_t converts to any pointer type, so callers can raise and return in one statement.
  return nullptr;
}

// A null arg drops the argument's name from the message. With the name "strict", an int value and
// "bool" expected, the text is: argument 'strict': 'int' object cannot be converted to 'bool'.
void raise_wrong_type(const char* arg, PyObject* value, const char* expected) noexcept {
  Ref found(PyType_GetName(Py_TYPE(value)));
  if (!found) return;
  if (arg)
    PyErr_Format(PyExc_TypeError, "argument '%s': '%U' object cannot be converted to '%s'", arg,
                 found.get(), expected);
  else
    PyErr_Format(PyExc_TypeError, "'%U' object cannot be converted to '%s'", found.get(), expected);
}

// ---------------------------------------------------------------------------
// Arguments

bool parse_arguments(const char* callable, std::span<const char* const> names,
                     std::size_t required, PyObject* args, PyObject* kwargs,
                     std::span<PyObject*> out) {
  // A null slot means "not given", which the duplicate and missing checks below rely on. out needs
  // a slot for each name, and what is stored there is borrowed from args and kwargs.
  for (auto& slot : out) slot = nullptr;
  const Py_ssize_t given = args ? PyTuple_Size(args) : 0;
  if (given < 0) return false;
  // This bound keeps the copy below inside the slots: with 2 names, 3 positional values are
  // refused here.
  if (static_cast<std::size_t>(given) > names.size()) {
    raise(Error::Type,
          too_many_positional_text(callable, names.size(), required, static_cast<std::size_t>(given)));
    return false;
  }
  for (Py_ssize_t i = 0; i < given; ++i) out[static_cast<std::size_t>(i)] = PyTuple_GetItem(args, i);

  if (kwargs) {
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t pos = 0;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      if (!PyUnicode_Check(key)) {
        PyErr_Format(PyExc_TypeError, "%s() keywords must be strings", callable);
        return false;
      }
      // names.size() is no valid index, so it stands for "no such parameter" until a name matches.
      std::size_t index = names.size();
      for (std::size_t j = 0; j < names.size(); ++j) {
        if (PyUnicode_CompareWithASCIIString(key, names[j]) == 0) {
          index = j;
          break;
        }
      }
      if (index == names.size()) {
        PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", callable, key);
        return false;
      }
      // A filled slot means the parameter was already given by position: for the names x and y, a
      // call with (1, x=2) finds slot 0 taken.
      if (out[index]) {
        raise(Error::Type, multiple_values_text(callable, names[index]));
        return false;
      }
      out[index] = value;
    }
  }

  // Gathers all the missing names before raising, so one message can list them together. Only the
  // first `required` names are checked, so optional parameters must come last; their slots stay
  // null for the reader to handle.
  std::vector<std::string_view> missing;
  for (std::size_t i = 0; i < required && i < names.size(); ++i)
    if (!out[i]) missing.emplace_back(names[i]);
  if (!missing.empty()) {
    raise(Error::Type, missing_required_text(callable, missing));
    return false;
  }
  return true;
}

// The view points into the UTF-8 buffer that the str object keeps, so it is valid only while that
// object lives.
bool text_arg(PyObject* value, const char* name, std::string_view& out) {
  if (!PyUnicode_Check(value)) {
    raise_wrong_type(name, value, "str");
    return false;
  }
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(value, &size);
  if (!data) return false;  // UnicodeEncodeError for unpaired surrogates, unchanged
  out = std::string_view(data, static_cast<std::size_t>(size));
  return true;
}

// A missing argument and None both leave out empty, while an empty str gives a view of length 0.
// The reset comes first so that a failure leaves no earlier value behind.
bool optional_text_arg(PyObject* value, const char* name, std::optional<std::string_view>& out) {
  out.reset();
  if (value == nullptr || value == Py_None) return true;
  std::string_view text;
  if (!text_arg(value, name, text)) return false;
  out = text;
  return true;
}

// Recognises numpy's boolean scalar by type name and module, which needs no import of numpy; both
// spellings of the name are accepted. Lookup errors are cleared because the answer is then simply
// no.
bool is_numpy_bool(PyObject* value) noexcept {
  auto* type = Py_TYPE(value);
  Ref name(PyType_GetName(type));
  if (!name) {
    PyErr_Clear();
    return false;
  }
  if (PyUnicode_CompareWithASCIIString(name.get(), "bool_") != 0 &&
      PyUnicode_CompareWithASCIIString(name.get(), "bool") != 0)
    return false;
  Ref module(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__module__"));
  if (!module) {
    PyErr_Clear();
    return false;
  }
  return PyUnicode_Check(module.get()) &&
         PyUnicode_CompareWithASCIIString(module.get(), "numpy") == 0;
}

// Truthiness is not enough: the int 1 is refused with TypeError, and only Python's bool and
// numpy's boolean pass.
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

bool text_list_arg(PyObject* value, const char* name, std::vector<std::string>& out) {
  out.clear();
  // A str is itself a sequence, so without the first test "ab" would be read as the two items "a"
  // and "b".
  if (PyUnicode_Check(value) || !PySequence_Check(value)) {
    raise_wrong_type(name, value, "Sequence");
    return false;
  }
  const Py_ssize_t size = PySequence_Size(value);
  if (size < 0) return false;
  // The length is only a hint: a sequence's __len__ may claim more items than
  // it holds, and reserving that much would fail as an internal fault.
  out.reserve(static_cast<std::size_t>(std::min<Py_ssize_t>(size, 4096)));
  for (Py_ssize_t i = 0; i < size; ++i) {
    // The item is released at the end of each round, so its text is copied into out and no view of
    // it is kept. If the sequence holds fewer items than its length claims, this fetch fails and
    // ends the call.
    Ref item(PySequence_GetItem(value, i));
    if (!item) return false;
    std::string_view text;
    if (!text_arg(item.get(), name, text)) return false;
    out.emplace_back(text);
  }
  return true;
}

bool index_arg(PyObject* value, const char* name, std::size_t& out) {
  if (!PyLong_Check(value)) {
    raise_wrong_type(name, value, "int");
    return false;
  }
  const unsigned long long index = PyLong_AsUnsignedLongLong(value);
  // The all-ones value is both the error mark and the largest valid number, so only a pending
  // exception tells them apart. A negative int ends here with OverflowError.
  if (index == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
  out = static_cast<std::size_t>(index);
  return true;
}

// ---------------------------------------------------------------------------
// Heap types and borrows

PyObject* no_constructor(PyTypeObject*, PyObject*, PyObject*) noexcept {
  // Has the signature of tp_new, so a type with this in that slot cannot be instantiated by
  // calling it.
  PyErr_SetString(PyExc_TypeError, "No constructor defined");
  return nullptr;
}

// Gives a borrowed reference. A failed creation leaves type_ null, so a later call tries again;
// after a success the spec is no longer read.
PyTypeObject* LazyType::get(PyType_Spec& spec) noexcept {
  if (!type_) type_ = PyType_FromSpec(&spec);
  return reinterpret_cast<PyTypeObject*>(type_);
}

// The flag is 0 when free, n for n shared borrows and -1 for an exclusive one. After two shared
// borrows it is 2, and exclusive() is refused until both are released. The count is a plain
// integer, so it relies on the interpreter lock. Release a Borrow before using it for another
// flag, since it remembers just one.
bool Borrow::shared(std::intptr_t& flag) noexcept {
  if (flag < 0) {
    PyErr_SetString(PyExc_RuntimeError, "Already mutably borrowed");
    return false;
  }
  ++flag;
  flag_ = &flag;
  exclusive_ = false;
  return true;
}

bool Borrow::exclusive(std::intptr_t& flag) noexcept {
  if (flag != 0) {
    PyErr_SetString(PyExc_RuntimeError, "Already borrowed");
    return false;
  }
  flag = -1;
  flag_ = &flag;
  exclusive_ = true;
  return true;
}

// Undoes exactly the borrow that was taken, then forgets the flag, so a second call does nothing.
void Borrow::release() noexcept {
  if (!flag_) return;
  if (exclusive_)
    *flag_ = 0;
  else
    --*flag_;
  flag_ = nullptr;
}

// ---------------------------------------------------------------------------
// Graph lookup

std::string graph_not_registered_text(std::string_view graph_id) {
  std::string text = "Graph '";
  text += graph_id;
  text += "' not registered. Call register_graph() first.";
  return text;
}

std::nullptr_t raise_poisoned(std::string_view table) {
  return raise(Error::Runtime, std::string(table) + " is poisoned by a write that failed partway; nothing was stored");
}

// Returns an empty handle with KeyError set when the id is unknown, so test the handle before
// using it.
registry::GraphHandle get_registered_graph(std::string_view graph_id) {
  registry::GraphHandle graph = registry::get_graph(std::string(graph_id));
  if (!graph) raise(Error::Key, graph_not_registered_text(graph_id));
  return graph;
}

// ---------------------------------------------------------------------------
// Module registration

namespace {

// The module's `__all__` list, created and set when missing (new reference).
Ref all_list(PyObject* module) {
  Ref all(PyObject_GetAttrString(module, "__all__"));
  if (all) {
    if (!PyList_Check(all.get())) {
      PyErr_SetString(PyExc_TypeError, "__all__ must be a list");
      return Ref();
    }
    return all;
  }
  // Only a missing attribute leads to a new list; another error from the lookup is passed on.
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return Ref();
  PyErr_Clear();
  Ref created(PyList_New(0));
  if (!created || PyObject_SetAttrString(module, "__all__", created.get()) < 0) return Ref();
  return created;
}

}  // namespace

bool add_name(PyObject* module, const char* name, PyObject* value) {
  Ref all = all_list(module);
  if (!all) return false;
  Ref text(PyUnicode_FromString(name));
  if (!text || PyList_Append(all.get(), text.get()) < 0) return false;
  // The module takes its own reference, so the caller still owns and releases value.
  return PyObject_SetAttrString(module, name, value) == 0;
}

// A function is registered under the name in its method definition, so entry.name matters only for
// classes. The module is passed as the function's self object.
bool add_entry(PyObject* module, const Entry& entry) {
  if (entry.function) {
    Ref module_name(PyModule_GetNameObject(module));
    if (!module_name) return false;
    Ref function(PyCFunction_NewEx(entry.function, module, module_name.get()));
    if (!function) return false;
    return add_name(module, entry.function->ml_name, function.get());
  }
  PyTypeObject* type = entry.type();
  if (!type) return false;
  return add_name(module, entry.name, reinterpret_cast<PyObject*>(type));
}

// Stops at the first failure; entries added before it stay in the module.
bool add_entries(PyObject* module, std::span<const Entry> entries) {
  for (const Entry& e : entries)
    if (!add_entry(module, e)) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Results

PyObject* none_result() noexcept { Py_RETURN_NONE; }

PyObject* bool_result(bool value) noexcept { return PyBool_FromLong(value ? 1 : 0); }

// Decodes strictly, unlike raise: bytes that are not valid UTF-8 give null with
// UnicodeDecodeError.
PyObject* str_result(std::string_view text) {
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

PyObject* str_list_result(const std::vector<std::string>& texts) {
  // The slots of a new list are null until set. An early return lets Ref free the half-filled
  // list, which Python allows.
  Ref list(PyList_New(static_cast<Py_ssize_t>(texts.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    PyObject* item = str_result(texts[i]);
    if (!item) return nullptr;
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item);  // steals item
  }
  return list.release();
}

PyObject* pair_list_result(const std::vector<std::pair<std::string, std::string>>& pairs) {
  Ref list(PyList_New(static_cast<Py_ssize_t>(pairs.size())));
  if (!list) return nullptr;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    Ref first(str_result(pairs[i].first));
    if (!first) return nullptr;
    Ref second(str_result(pairs[i].second));
    if (!second) return nullptr;
    // PyTuple_Pack takes its own references, so first and second still release theirs, while the
    // list takes over the tuple itself.
    PyObject* tuple = PyTuple_Pack(2, first.get(), second.get());
    if (!tuple) return nullptr;
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), tuple);
  }
  return list.release();
}

PyObject* json_text_result(const json::Value& value) { return str_result(json::to_string(value)); }

PyObject* json_value_result(const json::Value& value) {
  PyObject* result = json_to_python(value, LargeUnsigned::AsInt);
  if (result) return result;
  // Report the underlying failure (recursion, memory) under the serialiser's message.
  PyObject *type = nullptr, *exc = nullptr, *tb = nullptr;
  // Fetching clears the pending exception, which must happen before PyObject_Str runs, and hands
  // its three references to this function. Normalising makes exc an instance whose text can be
  // read. A RecursionError thus leaves as a ValueError with its own text after the prefix.
  PyErr_Fetch(&type, &exc, &tb);
  PyErr_NormalizeException(&type, &exc, &tb);
  Ref type_ref(type), exc_ref(exc), tb_ref(tb);
  Ref reason(exc ? PyObject_Str(exc) : nullptr);
  if (!reason) {
    PyErr_Clear();
    reason = Ref(PyUnicode_FromString("unknown error"));
    if (!reason) return nullptr;
  }
  PyErr_Format(PyExc_ValueError, "Failed to convert to Python: %U", reason.get());
  return nullptr;
}

// Goes through Python's json module, so malformed text raises that module's own error unchanged.
PyObject* json_loads_result(std::string_view text) {
  Ref json_module(PyImport_ImportModule("json"));
  if (!json_module) return nullptr;
  Ref loads(PyObject_GetAttrString(json_module.get(), "loads"));
  if (!loads) return nullptr;
  Ref arg(str_result(text));
  if (!arg) return nullptr;
  return PyObject_CallFunctionObjArgs(loads.get(), arg.get(), nullptr);
}

}  // namespace brintel::python
