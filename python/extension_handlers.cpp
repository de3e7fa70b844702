/*
 * Gives Python access to the table of native extension datatype handlers: a capsule's record is
 * checked and stored in the table, and later calls look a type up by name to describe it or run
 * its native code. Queries work on a handle from registry::extension_types(), held for as long as
 * pointers into the table are in use. Failures leave a Python exception set: KeyError for a type
 * that cannot serve the request, ValueError for a record or value that is refused, TypeError for
 * the wrong kind of capsule. The entry table at the end ties each function to its Python name,
 * parameters and doc text.
 */
#include "extension_handlers.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brintel_extension.h"
#include "rdm/concept_callbacks.hpp"
#include "rdm_cache_py.hpp"
#include "registry/native_type_handler.hpp"
#include "registry/registry.hpp"
#include "toolkit.hpp"

namespace brintel::python::extension_handlers {

namespace {

using extension_type_registry::NativeFunctions;

// Writes one line to Python's standard error (standard output is left to the
// program's own data).
[[nodiscard]] bool print_line(const std::string& line) {
  PyObject* err = PySys_GetObject("stderr");  // borrowed
  // Python may run with no standard error stream, in which case sys.stderr is None or absent. That
  // counts as success, so registration does not fail merely because there is nowhere to write.
  if (!err || err == Py_None) return true;
  const std::string text = line + "\n";
  // With "replace", bytes that are not valid UTF-8 become replacement characters instead of
  // raising.
  Ref str(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
  // Py_PRINT_RAW writes the text itself and not its quoted repr. A failed write leaves its
  // exception set for the caller to pass on.
  return str && PyFile_WriteObject(str.get(), err, Py_PRINT_RAW) == 0;
}

// Reads and checks the record of a type-handler capsule; raises and answers
// none when it cannot be registered. Nothing is registered before it passes.
[[nodiscard]] std::optional<extension_type_registry::NativeRecord> read_handler_record(PyObject* capsule) {
  // Compares the capsule's name without raising, so the message below can tell the caller which
  // name was given.
  if (!PyCapsule_IsValid(capsule, BRINTEL_TYPE_HANDLER_CAPSULE_NAME)) {
    // A null name can mean an unnamed capsule or a failed call that set an exception. Clearing the
    // error first means the TypeError raised next is the only one pending. A capsule named foo
    // ends the message with "got 'foo'".
    const char* given = PyCapsule_GetName(capsule);
    PyErr_Clear();
    raise(Error::Type, std::string("Type handler capsule must be named '") + BRINTEL_TYPE_HANDLER_CAPSULE_NAME +
                           "', got " + (given ? "'" + std::string(given) + "'" : std::string("an unnamed capsule")));
    return std::nullopt;
  }
  const auto* info =
      static_cast<const TypeHandlerInfo*>(PyCapsule_GetPointer(capsule, BRINTEL_TYPE_HANDLER_CAPSULE_NAME));
  // PyCapsule_GetPointer has already set an exception when it gives null, so none is raised here.
  if (!info) return std::nullopt;
  auto record = extension_type_registry::check_native_record(*info);
  if (!record) {
    raise(Error::Value, record.error());
    return std::nullopt;
  }
  return std::move(*record);
}

constexpr Params kRegisterTypeHandlerParams{"capsule"};

// Works from the cheapest check to the lasting effect: argument type, capsule name, record
// contents, and only then the write to the table.
PyObject* register_type_handler(PyObject*, const Call& call) {
  PyObject* capsule = nullptr;
  if (!read_args(call, kRegisterTypeHandlerParams, capsule)) return nullptr;
  // The capsule functions used later expect a real capsule, so any other object is turned away
  // here with an error that names the parameter.
  if (!PyCapsule_CheckExact(capsule)) {
    raise_wrong_type("capsule", capsule, "PyCapsule");
    return nullptr;
  }
  std::optional<extension_type_registry::NativeRecord> record = read_handler_record(capsule);
  if (!record) return nullptr;
  // One write of the table: a failure leaves it as it was.
  registry::register_extension_type_handler(
      record->name, std::make_shared<const extension_type_registry::NativeTypeHandler>(
                        record->functions, rdm_cache::concept_callbacks(), rdm_cache_py::global_rdm_cache_snapshot));
  // The handler is already in the table at this point, so an exception from writing the line
  // reaches the caller with the registration still in place.
  if (!print_line(extension_type_registry::registration_line(*record))) return nullptr;
  return none_result();
}

constexpr Params kTypeNameParam{"type_name"};

PyObject* has_type_handler(PyObject*, const Call& call) {
  std::string_view name;
  if (!read_args(call, kTypeNameParam, name)) return nullptr;
  // An unknown name is an ordinary False here, whereas the functions that call a handler raise
  // KeyError for it.
  return bool_result(registry::extension_types()->find(name) != nullptr);
}

PyObject* has_display_renderer(PyObject*, const Call& call) {
  std::string_view name;
  if (!read_args(call, kTypeNameParam, name)) return nullptr;
  // The handle stays in a local because `type` points into the table it refers to.
  const extension_type_registry::ExtensionTypes types = registry::extension_types();
  const extension_type_registry::RegisteredType* type = types->find(name);
  // False covers both an unregistered name and a registered type without display rendering;
  // has_type_handler tells the two apart.
  return bool_result(type && type->capabilities.can_render_display);
}

PyObject* get_registered_extension_handlers(PyObject*, PyObject*) {
  const extension_type_registry::ExtensionTypes types = registry::extension_types();
  std::vector<std::string> names;
  // The names are copied in the table's own iteration order; no sorting is done here.
  for (const auto& [name, type] : types->handlers) names.push_back(name);
  return str_list_result(names);
}

// Returns a null pointer constant, so a function returning PyObject* can raise and leave in one
// statement.
std::nullptr_t no_handler(std::string_view name) {
  return raise(Error::Key, "No handler registered for type: " + std::string(name));
}

constexpr Params kCoerceWithExtensionParams{"type_name", "value_json", optional("config_json")};

// Takes and returns JSON texts: the value and configuration go to the handler as given, and the
// pair comes back as (tile data, display value).
PyObject* coerce_with_extension(PyObject*, const Call& call) {
  std::string_view name, value;
  std::optional<std::string_view> config;
  if (!read_args(call, kCoerceWithExtensionParams, name, value, config)) return nullptr;
  const extension_type_registry::ExtensionTypes types = registry::extension_types();
  const NativeFunctions* h = extension_type_registry::native_functions(*types, name);
  if (!h) return no_handler(name);
  // A missing configuration is passed as the JSON text null, so the handler is given a JSON
  // document either way.
  auto texts = extension_type_registry::coerce_texts(*h, value, config ? *config : std::string_view("null"));
  if (!texts) return raise(Error::Value, texts.error());
  Ref tile_data(str_result(texts->tile_data));
  if (!tile_data) return nullptr;
  Ref resolved(str_result(texts->display_value));
  if (!resolved) return nullptr;
  // PyTuple_Pack takes references of its own, so the two Refs still release theirs on return,
  // including when the tuple cannot be made.
  return PyTuple_Pack(2, tile_data.get(), resolved.get());
}

constexpr Params kRenderDisplayWithExtensionParams{"type_name", "resolved_json", "lang"};

PyObject* render_display_with_extension(PyObject*, const Call& call) {
  std::string_view name, resolved, lang;
  if (!read_args(call, kRenderDisplayWithExtensionParams, name, resolved, lang)) return nullptr;
  const extension_type_registry::ExtensionTypes types = registry::extension_types();
  const NativeFunctions* h = extension_type_registry::native_functions(*types, name);
  if (!h) return no_handler(name);
  // Checked before the call because a type can be registered without a renderer. This is a
  // KeyError, like a missing handler; a renderer that runs and fails gives ValueError below.
  if (!h->can_render_display())
    return raise(Error::Key, "Handler for type '" + std::string(name) + "' does not support display rendering");
  auto display = extension_type_registry::render_display_text(*h, resolved, lang);
  if (!display) return raise(Error::Value, display.error());
  return str_result(*display);
}

// Each entry names the same Params constant that its function passes to read_args, so the
// published signature and the parsing change together.
const Entry kEntries[] = {
    function_entry<register_type_handler, "register_type_handler", kRegisterTypeHandlerParams,
                   "Register a type handler from a PyCapsule\n\n"
                   "Extensions call this once at import time to register their handlers. After\n"
                   "registration the handler is called directly from native code, without\n"
                   "crossing the Python boundary.">(),
    function_entry<has_type_handler, "has_type_handler", kTypeNameParam, "Check if a type handler is registered">(),
    function_entry<coerce_with_extension, "coerce_with_extension", kCoerceWithExtensionParams,
                   "Coerce a value using a registered extension handler\n\n"
                   "Returns (tile_data_json, resolved_json) or raises an error">(),
    function_entry<has_display_renderer, "has_display_renderer", kTypeNameParam,
                   "Check if a type handler has display rendering support">(),
    function_entry<render_display_with_extension, "render_display_with_extension", kRenderDisplayWithExtensionParams,
                   "Render a resolved value to a display string using a registered extension handler\n\n"
                   "Returns the display string or raises an error.\n"
                   "Raises KeyError if no handler is registered or handler doesn't support display rendering.">(),
    function_entry<get_registered_extension_handlers, "get_registered_extension_handlers", kNoParams,
                   "Get the list of registered extension handler datatypes.">(),
};

}  // namespace

// The array has static storage, so the span stays valid for as long as the module needs it.
std::span<const Entry> entries() { return kEntries; }

}  // namespace brintel::python::extension_handlers
