// Conversions between single Python objects and JSON values.
#pragma once

#include <Python.h>

#include <optional>
#include <string_view>

#include "json/value.hpp"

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
// The same objects for the value of a JSON text the reader has accepted
// (json::Reader::check_value), read from the text without a JSON value.
[[nodiscard]] PyObject* json_text_to_python_at(std::string_view text, LargeUnsigned large, int depth);
// As json_to_python, with each distinct dict key made once and shared by every
// dict of the result: for large results whose keys repeat (batches).
[[nodiscard]] PyObject* json_to_python_shared_keys(const json::Value& value, LargeUnsigned large);

}  // namespace brintel::python
