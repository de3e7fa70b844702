/*
 * Builds new Python objects from C++ texts, containers and JSON values, giving the caller one new
 * reference or null. C++ text goes through str_result, so bytes that are not valid UTF-8 fail
 * whichever builder met them. Containers and their parts are held in Refs until complete, so an
 * early return frees what was made.
 */
#include "results.hpp"

#include "../python_json.hpp"
#include "json/writer.hpp"
#include "ref.hpp"
#include "saved_error.hpp"

namespace brintel::python {

constinit thread_local GcPause* GcPause::t_active = nullptr;

PyObject* none_result() noexcept { Py_RETURN_NONE; }

PyObject* bool_result(bool value) noexcept { return PyBool_FromLong(value ? 1 : 0); }

// The length is passed explicitly: `text` needs no terminator, and a NUL inside it is kept.
PyObject* str_result(std::string_view text) {
  return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
}

// Empty text is still text and gives "", not None.
PyObject* optional_str_result(std::optional<std::string_view> text) { return text ? str_result(*text) : none_result(); }

PyObject* str_dict_result(const std::map<std::string, std::string>& map) {
  Ref dict(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [k, text] : map) {
    Ref key(str_result(k));
    Ref value(str_result(text));
    // PyDict_SetItem takes references of its own, unlike PyList_SetItem, so both Refs still
    // release theirs.
    if (!key || !value || PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return nullptr;
  }
  return dict.release();
}

PyObject* str_list_result(const std::vector<std::string>& texts) { return list_result(texts, str_result); }

PyObject* pair_list_result(const std::vector<std::pair<std::string, std::string>>& pairs) {
  return list_result(pairs, [](const std::pair<std::string, std::string>& pair) -> PyObject* {
    Ref first(str_result(pair.first));
    if (!first) return nullptr;
    Ref second(str_result(pair.second));
    if (!second) return nullptr;
    return PyTuple_Pack(2, first.get(), second.get());
  });
}

PyObject* json_text_result(const json::Value& value) { return str_result(json::to_string(value)); }

PyObject* json_value_result(const json::Value& value) {
  PyObject* result = json_to_python(value, LargeUnsigned::AsInt);
  if (result) return result;
  return conversion_failure();
}

// Needs a pending exception, which PyErr_ExceptionMatches reads.
PyObject* conversion_failure() {
  // Python's allocator running out is no fault of the value: MemoryError
  // passes as it is. Any other failure (recursion, a bad object) is reported
  // under the serialiser's message.
  if (PyErr_ExceptionMatches(PyExc_MemoryError)) return nullptr;
  // Stealing empties the error indicator, so PyObject_Str can run code with nothing pending.
  Ref exc = SavedError().steal();
  Ref reason(exc ? PyObject_Str(exc.get()) : nullptr);
  if (!reason) {
    // The exception's own __str__ may have raised; that error gives way to the fallback text.
    PyErr_Clear();
    reason = Ref(PyUnicode_FromString("unknown error"));
    if (!reason) return nullptr;
  }
  PyErr_Format(PyExc_ValueError, "Failed to convert to Python: %U", reason.get());
  return nullptr;
}

PyObject* json_loads_result(std::string_view text) {
  PyObject* module = json_module();
  if (!module) return nullptr;
  Ref loads(PyObject_GetAttrString(module, "loads"));
  if (!loads) return nullptr;
  Ref arg(str_result(text));
  if (!arg) return nullptr;
  return PyObject_CallFunctionObjArgs(loads.get(), arg.get(), nullptr);
}

}  // namespace brintel::python
