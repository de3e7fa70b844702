/*
 * Exposes the datatype coercions to Python and boxes each outcome in a CoercionResult. A coercion
 * call has one path: read_args fills the C++ outputs, value and config become JSON, the core
 * coercion runs on them, and wrap boxes what it returns. The getters and the repr later read that
 * boxed result. A null return at any step ends the call and, by CPython's rule, must come with an
 * exception already set. The language functions work on a setting that type_coercion::config
 * holds, not on state kept here. The entry table ties the Python names, parameter lists and doc
 * strings to these functions.
 */
#include "type_coercion_py.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "json/writer.hpp"
#include "python_json.hpp"
#include "toolkit.hpp"
#include "type_coercion/config.hpp"
#include "type_coercion/type_coercion.hpp"

namespace brintel::python::type_coercion_py {

namespace {

using type_coercion::CoercionResult;
using ResultClass = BoxedClass<CoercionResult, "CoercionResult">;

// ---------------------------------------------------------------------------
// Class CoercionResult: an immutable wrapper made only by the functions below.

PyObject* tile_data_get(PyObject* self) {
  // The stored JSON is converted again on every read, so code that reads this attribute in a loop
  // pays for the conversion each time.
  return with_shared<CoercionResult>(self, [](const CoercionResult& r) { return json_to_python(r.tile_data); });
}

// Converts what display() returns, which may differ from tile_data; it too is worked out on every
// read.
PyObject* display_value_get(PyObject* self) {
  return with_shared<CoercionResult>(self, [](const CoercionResult& r) { return json_to_python(r.display()); });
}

PyObject* is_error_get(PyObject* self) {
  return with_shared<CoercionResult>(self, [](const CoercionResult& r) { return bool_result(r.is_error()); });
}

// Gives None when the result holds no error, so Python callers can test the attribute itself
// instead of asking is_error first.
PyObject* error_get(PyObject* self) {
  return with_shared<CoercionResult>(
      self, [](const CoercionResult& r) { return r.error ? str_result(*r.error) : none_result(); });
}

PyObject* is_null_get(PyObject* self) {
  return with_shared<CoercionResult>(self, [](const CoercionResult& r) { return bool_result(r.is_null()); });
}

// Picks one of three forms, testing null first, then error, then the value. An error text of bad
// gives CoercionResult(error='bad'); a result that is neither null nor an error shows its tile
// data through json::debug.
PyObject* coercion_result_repr(PyObject* self) {
  return with_shared<CoercionResult>(self, [](const CoercionResult& r) {
    if (r.is_null()) return str_result("CoercionResult(null)");
    if (r.error) return str_result("CoercionResult(error='" + *r.error + "')");
    return str_result("CoercionResult(tile_data=" + json::debug(r.tile_data) + ")");
  });
}

// CPython reads this table up to the entry with a null name, so new getters go before the last
// row.
PyGetSetDef coercion_result_getset[] = {
    getter_def<tile_data_get>("tile_data", "Get the tile data (value for tile.data[nodeid])"),
    getter_def<display_value_get>("display_value", "Get the display value (for ViewModel construction)"),
    getter_def<is_error_get>("is_error", "Check if the result is an error"),
    getter_def<error_get>("error", "Get the error message (if any)"),
    getter_def<is_null_get>("is_null", "Check if the result is null (no value, no error)"),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The tp_new slot is filled with no_constructor, which leaves wrap as the way to make instances.
// The zero slot ends the list for CPython and must stay last.
PyType_Slot coercion_result_slots[] = {
    {Py_tp_doc, const_cast<char*>("Python wrapper for CoercionResult")},
    plain_slot<Py_tp_new>(no_constructor),
    slot<Py_tp_repr, coercion_result_repr>(),
    {Py_tp_getset, coercion_result_getset},
    {0, nullptr},
};

ResultClass g_coercion_result(coercion_result_slots);

PyTypeObject* coercion_result_type() { return g_coercion_result.type(); }

// Takes the result by value and moves it into the new Python object. Making the type can fail, so
// a null type is passed on as a failure before anything is boxed.
[[nodiscard]] PyObject* wrap(CoercionResult result) {
  PyTypeObject* type = coercion_result_type();
  if (!type) return nullptr;
  return new_boxed(type, std::move(result));
}

// ---------------------------------------------------------------------------
// Coercion functions

// An argument converted to a JSON value.
[[nodiscard]] bool json_arg(PyObject* arg, const char*, std::optional<json::Value>& out) {
  // On failure out is left empty and false is returned, so a caller that got past read_args may
  // dereference a required value without testing it.
  out = python_to_json(arg);
  return out.has_value();
}

// The pointer refers into the optional itself, so that optional must outlive its use; the callers
// keep theirs as a local until the coercion returns.
const json::Value* pointer(const std::optional<json::Value>& v) { return v ? &*v : nullptr; }

// Functions taking only `value`.
constexpr Params kValueParam{"value"};

// The core function is a template argument, so each coercion gets a plain function of its own to
// register, with no lookup at call time.
template <CoercionResult (*Coerce)(const json::Value&)>
PyObject* coerce_value_only(PyObject*, const Call& call) {
  std::optional<json::Value> value;
  if (!read_args(call, kValueParam, converted(value, json_arg))) return nullptr;
  return wrap(Coerce(*value));
}

// Functions taking `value` and an optional node configuration.
constexpr Params kValueConfigParams{"value", optional("config")};

// A config that was not converted stays an empty optional and reaches Coerce as a null pointer, so
// the core function can tell no config from an empty object.
template <CoercionResult (*Coerce)(const json::Value&, const json::Value*)>
PyObject* coerce_with_config(PyObject*, const Call& call) {
  std::optional<json::Value> value, config;
  auto config_out = converted(config, json_arg);
  if (!read_args(call, kValueConfigParams, converted(value, json_arg), or_none(config_out))) return nullptr;
  return wrap(Coerce(*value, pointer(config)));
}

constexpr Params kStringParams{"value", optional("language")};

PyObject* coerce_string(PyObject*, const Call& call) {
  PyObject* value_object = nullptr;
  std::optional<std::string_view> language;
  // The language is converted with the arguments, before the value becomes JSON.
  if (!read_args(call, kStringParams, value_object, language)) return nullptr;
  // The conversion is done by hand here because read_args delivered the raw object; its failure
  // needs its own early return.
  auto value = python_to_json(value_object);
  if (!value) return nullptr;
  return wrap(type_coercion::strings::coerce_string(*value, language));
}

constexpr Params kCoerceValueParams{"datatype", "value", optional("config")};

// Chooses the coercion at run time from the datatype text, where the other functions fix it by
// name. The outputs are passed to read_args in the order of kCoerceValueParams: datatype, value,
// config.
PyObject* coerce_value(PyObject*, const Call& call) {
  std::string_view datatype;
  std::optional<json::Value> value, config;
  auto config_out = converted(config, json_arg);
  if (!read_args(call, kCoerceValueParams, datatype, converted(value, json_arg), or_none(config_out))) return nullptr;
  return wrap(type_coercion::coerce_value(datatype, *value, pointer(config)));
}

// ---------------------------------------------------------------------------
// Current language

PyObject* get_current_language(PyObject*, PyObject*) {
  return str_result(type_coercion::config::get_current_language());
}

constexpr Params kLanguageParam{"language"};

// The change runs inside registry_write, whose result is returned as it is. The view is copied
// into a string of its own for the setter, and a false return from the setter becomes a Python
// error naming the setting.
PyObject* set_current_language(PyObject*, const Call& call) {
  std::string_view language;
  if (!read_args(call, kLanguageParam, language)) return nullptr;
  return registry_write([&]() -> PyObject* {
    if (!type_coercion::config::set_current_language(std::string(language)))
      return raise_poisoned("The current language setting");
    return none_result();
  });
}

namespace tc = type_coercion;

// Registration order of the group.
const Entry kEntries[] = {
    ResultClass::entry(coercion_result_type),
    function_entry<coerce_value_only<tc::scalars::coerce_number>, "coerce_number", kValueParam,
                   "Coerce a value to a number">(),
    function_entry<coerce_value_only<tc::scalars::coerce_non_localized_string>, "coerce_non_localized_string",
                   kValueParam, "Coerce a value to a non-localized string">(),
    function_entry<coerce_value_only<tc::scalars::coerce_edtf>, "coerce_edtf", kValueParam,
                   "Coerce a value to an EDTF string">(),
    function_entry<coerce_value_only<tc::scalars::coerce_date>, "coerce_date", kValueParam,
                   "Coerce a value to a date">(),
    function_entry<coerce_string, "coerce_string", kStringParams, "Coerce a value to a localized string">(),
    function_entry<coerce_value_only<tc::strings::coerce_url>, "coerce_url", kValueParam, "Coerce a value to a URL">(),
    function_entry<coerce_value_only<tc::strings::coerce_geojson>, "coerce_geojson", kValueParam,
                   "Coerce a value to GeoJSON">(),
    function_entry<coerce_with_config<tc::domain::coerce_boolean>, "coerce_boolean", kValueConfigParams,
                   "Coerce a value to a boolean">(),
    function_entry<coerce_with_config<tc::domain::coerce_domain_value>, "coerce_domain_value", kValueConfigParams,
                   "Coerce a value to a domain value">(),
    function_entry<coerce_with_config<tc::domain::coerce_domain_value_list>, "coerce_domain_value_list",
                   kValueConfigParams, "Coerce a value to a domain value list">(),
    function_entry<coerce_with_config<tc::rdm::coerce_concept_value>, "coerce_concept_value", kValueConfigParams,
                   "Coerce a value to a concept value">(),
    function_entry<coerce_with_config<tc::rdm::coerce_concept_list>, "coerce_concept_list", kValueConfigParams,
                   "Coerce a value to a concept list">(),
    function_entry<coerce_with_config<tc::resources::coerce_resource_instance>, "coerce_resource_instance",
                   kValueConfigParams, "Coerce a value to a resource instance">(),
    function_entry<coerce_with_config<tc::resources::coerce_resource_instance_list>, "coerce_resource_instance_list",
                   kValueConfigParams, "Coerce a value to a resource instance list">(),
    function_entry<coerce_value, "coerce_value", kCoerceValueParams, "Coerce a value based on datatype">(),
    function_entry<get_current_language, "get_current_language", kNoParams, "Get the current language setting">(),
    function_entry<set_current_language, "set_current_language", kLanguageParam, "Set the current language">(),
};

}  // namespace

// The span views an array with static storage, so it stays valid after the return; its order is
// the registration order, with the class ahead of the functions that return it.
std::span<const Entry> entries() { return kEntries; }

}  // namespace brintel::python::type_coercion_py
