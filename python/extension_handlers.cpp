#include "extension_handlers.hpp"

#include <array>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <utility>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "rdm_cache_py.hpp"
#include "registry/registry.hpp"
#include "text/unicode.hpp"
#include "toolkit.hpp"

namespace brintel::python::extension_handlers {

namespace {

using extension_type_registry::ExtensionError;
using extension_type_registry::HandlerCapabilities;
using extension_type_registry::MarkerResolution;
using type_coercion::CoercionResult;

std::string_view view(const uint8_t* ptr, size_t len) {
  return ptr ? std::string_view(reinterpret_cast<const char*>(ptr), len) : std::string_view();
}

const uint8_t* bytes(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Releases a handler's result record exactly once, when the scope ends.
template <class R, class F>
class Release {
 public:
  Release(R result, F free_fn) : result_(result), free_fn_(free_fn) {}
  Release(const Release&) = delete;
  Release& operator=(const Release&) = delete;
  ~Release() {
    if (free_fn_) free_fn_(result_);
  }
  const R& operator*() const { return result_; }
  const R* operator->() const { return &result_; }

 private:
  R result_;
  F free_fn_;
};

// The value read from one JSON buffer of a handler's result, or why it cannot
// be read: "Failed to parse <what>: <reader's message>". An absent buffer reads
// as empty text, which is no JSON; text that is not UTF-8 or nests too deep is
// refused by the reader.
[[nodiscard]] std::expected<json::Value, std::string> read_output(const uint8_t* ptr, size_t len,
                                                                  std::string_view what) {
  auto value = json::parse(view(ptr, len));
  if (!value) return std::unexpected("Failed to parse " + std::string(what) + ": " + value.error());
  return std::move(*value);
}

// Hands `value_text` and `config_text` to the handler's coercion and reads
// its tile data, and its display value into `display` when asked for: the
// handler's error text, else the first output that does not read as JSON,
// makes the failure.
[[nodiscard]] std::expected<json::Value, ExtensionError> call_coerce(const RegisteredHandler& h,
                                                                     std::string_view value_text,
                                                                     std::string_view config_text,
                                                                     json::Value* display = nullptr) {
  Release result(h.coerce_fn(bytes(value_text), value_text.size(), bytes(config_text), config_text.size()),
                 h.free_fn);
  if (result->error_ptr) return std::unexpected(ExtensionError{std::string(view(result->error_ptr, result->error_len))});
  auto tile_data = read_output(result->json_ptr, result->json_len, "tile_data");
  if (!tile_data) return std::unexpected(ExtensionError{std::move(tile_data.error())});
  if (!display) return std::move(*tile_data);
  auto shown = read_output(result->resolved_ptr, result->resolved_len, "display_value");
  if (!shown) return std::unexpected(ExtensionError{std::move(shown.error())});
  *display = std::move(*shown);
  return std::move(*tile_data);
}

// Hands `text` and `second` (the handler's second text) to the handler's
// marker resolver, with the concept lookups over `cache` (none: every lookup
// fails).
[[nodiscard]] MarkerResolution call_resolve_markers(const RegisteredHandler& h, std::string_view text,
                                                    std::string_view second, const rdm_cache::RdmCache* cache) {
  void* context = const_cast<rdm_cache::RdmCache*>(cache);
  Release result(h.resolve_markers_fn(bytes(text), text.size(), bytes(second), second.size(), rdm_has_collection,
                                      rdm_lookup_by_id, rdm_lookup_by_label, free_concept_json, context),
                 h.free_resolve_markers_fn);
  MarkerResolution out;
  if (result->modified && result->json_ptr) {
    auto read = read_output(result->json_ptr, result->json_len, "resolved");
    if (read) out.resolved = std::move(*read);
    else out.resolved = std::unexpected(ExtensionError{std::move(read.error())});
  }
  if (result->error_ptr) out.error = ExtensionError{std::string(view(result->error_ptr, result->error_len))};
  return out;
}

// An extension datatype registered through a capsule, seen through the core's
// handler interface: calls the functions of its record.
class AbiTypeHandler final : public extension_type_registry::ExtensionTypeHandler {
 public:
  explicit AbiTypeHandler(const RegisteredHandler& record) : h_(record) {}

  const RegisteredHandler& record() const { return h_; }

  HandlerCapabilities capabilities() const override {
    return {true, h_.render_display_fn != nullptr, h_.resolve_markers_fn != nullptr};
  }

  std::expected<CoercionResult, ExtensionError> coerce(const json::Value& value,
                                                       const std::optional<json::Value>& config) const override {
    const std::string value_text = json::to_string(value);
    const std::string config_text = config ? json::to_string(*config) : std::string("null");
    json::Value display;
    auto tile_data = call_coerce(h_, value_text, config_text, &display);
    if (!tile_data) return std::unexpected(std::move(tile_data.error()));
    return CoercionResult::success(std::move(*tile_data), std::move(display));
  }

  std::expected<std::optional<std::string>, ExtensionError> render_display(const json::Value& tile_data,
                                                                           const std::string& language) const override {
    if (!h_.can_render_display()) return std::nullopt;
    const std::string text = json::to_string(tile_data);
    Release result(h_.render_display_fn(bytes(text), text.size(), bytes(language), language.size()),
                   h_.free_display_fn);
    if (result->error_ptr) return std::unexpected(ExtensionError{std::string(view(result->error_ptr, result->error_len))});
    if (!result->display_ptr) return std::nullopt;
    return std::string(view(result->display_ptr, result->display_len));
  }

  // Against the global cache; an error text counts before a resolved value.
  std::expected<json::Value, ExtensionError> resolve_markers(const json::Value& tile_data,
                                                             const std::string& language) const override {
    if (!h_.can_resolve_markers()) return tile_data;
    const std::shared_ptr<const rdm_cache::RdmCache> cache = rdm_cache_py::global_rdm_cache_snapshot();
    MarkerResolution r = call_resolve_markers(h_, json::to_string(tile_data), language, cache.get());
    if (r.error) return std::unexpected(std::move(*r.error));
    if (r.resolved) return std::move(*r.resolved);
    return tile_data;
  }

  std::string description() const override { return "Python extension type handler (C ABI)"; }

  std::expected<json::Value, ExtensionError> coerce_tile_data(const json::Value& value,
                                                              std::string_view config_json) const override {
    return call_coerce(h_, json::to_string(value), config_json);
  }

  MarkerResolution resolve_node_markers(const json::Value& tile_data, std::string_view config_json,
                                        const rdm_cache::RdmCache& cache) const override {
    if (!h_.can_resolve_markers()) return {};
    return call_resolve_markers(h_, json::to_string(tile_data), config_json, &cache);
  }

 private:
  RegisteredHandler h_;
};

// The record of a registered datatype; null when none is registered (or its
// handler was not registered through a capsule).
const RegisteredHandler* find(const extension_type_registry::ExtensionTypeRegistry& types, std::string_view name) {
  const extension_type_registry::RegisteredType* type = types.find(name);
  const auto* abi = type ? dynamic_cast<const AbiTypeHandler*>(type->handler.get()) : nullptr;
  return abi ? &abi->record() : nullptr;
}

// Hands a concept's JSON to a resolver in a buffer of exactly its length.
[[nodiscard]] bool hand_out(const rdm_cache::RdmConcept* found, uint8_t** out_ptr, size_t* out_len) {
  if (!found || !out_ptr || !out_len) return false;
  const std::string text = json::to_string(concept_json(*found));
  auto* buffer = static_cast<uint8_t*>(std::malloc(text.size()));
  if (!buffer) return false;
  std::memcpy(buffer, text.data(), text.size());
  *out_ptr = buffer;
  *out_len = text.size();
  return true;
}

template <class Find>
bool lookup(void* context, const uint8_t* collection_ptr, size_t collection_len, const uint8_t* key_ptr,
            size_t key_len, uint8_t** out_ptr, size_t* out_len, Find&& find_concept) noexcept {
  try {
    if (!context) return false;
    const std::string_view collection = view(collection_ptr, collection_len);
    const std::string_view key = view(key_ptr, key_len);
    if (!text::is_valid_utf8(collection) || !text::is_valid_utf8(key)) return false;
    const auto* cache = static_cast<const rdm_cache::RdmCache*>(context);
    return hand_out(find_concept(*cache, collection, key), out_ptr, out_len);
  } catch (...) {
    return false;
  }
}

}  // namespace

// ---- callbacks ----

bool rdm_has_collection(void* context, const uint8_t* id_ptr, size_t id_len) {
  if (!context) return false;
  const std::string_view id = view(id_ptr, id_len);
  if (!text::is_valid_utf8(id)) return false;
  return static_cast<const rdm_cache::RdmCache*>(context)->has_collection(id);
}

bool rdm_lookup_by_id(void* context, const uint8_t* collection_ptr, size_t collection_len, const uint8_t* concept_ptr,
                      size_t concept_len, uint8_t** out_ptr, size_t* out_len) {
  return lookup(context, collection_ptr, collection_len, concept_ptr, concept_len, out_ptr, out_len,
                [](const rdm_cache::RdmCache& c, std::string_view collection, std::string_view id) {
                  return c.lookup_concept(collection, id);
                });
}

bool rdm_lookup_by_label(void* context, const uint8_t* collection_ptr, size_t collection_len,
                         const uint8_t* label_ptr, size_t label_len, uint8_t** out_ptr, size_t* out_len) {
  return lookup(context, collection_ptr, collection_len, label_ptr, label_len, out_ptr, out_len,
                [](const rdm_cache::RdmCache& c, std::string_view collection, std::string_view label) {
                  return c.lookup_by_label(collection, label);
                });
}

void free_concept_json(uint8_t* ptr, size_t len) {
  if (ptr && len > 0) std::free(ptr);
}

json::Value concept_json(const rdm_cache::RdmConcept& c) {
  json::Object alt;
  for (const auto& [lang, labels] : c.alt_labels) {
    json::Array a;
    for (const std::string& l : labels) a.push_back(json::Value(l));
    alt.insert_or_assign(lang, json::Value(std::move(a)));
  }
  json::Array narrower;
  for (const std::string& id : c.narrower) narrower.push_back(json::Value(id));
  json::Object pref;
  for (const auto& [lang, value] : c.pref_label) {
    json::Object v;
    v.insert_or_assign("id", json::Value(value.id));
    v.insert_or_assign("value", json::Value(value.value));
    pref.insert_or_assign(lang, json::Value(std::move(v)));
  }
  json::Object notes;
  for (const auto& [lang, note] : c.scope_note) notes.insert_or_assign(lang, json::Value(note));
  json::Object out;
  out.insert_or_assign("alt_labels", json::Value(std::move(alt)));
  out.insert_or_assign("id", json::Value(c.id));
  out.insert_or_assign("narrower", json::Value(std::move(narrower)));
  out.insert_or_assign("pref_label", json::Value(std::move(pref)));
  out.insert_or_assign("scope_notes", json::Value(std::move(notes)));
  return json::Value(std::move(out));
}

// ---- Python functions ----

namespace {

// Writes one line to Python's standard error (standard output is left to the
// program's own data).
[[nodiscard]] bool print_line(const std::string& line) {
  PyObject* err = PySys_GetObject("stderr");  // borrowed
  if (!err || err == Py_None) return true;
  const std::string text = line + "\n";
  Ref str(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
  return str && PyFile_WriteObject(str.get(), err, Py_PRINT_RAW) == 0;
}

// An optional function and its release function come together or not at all:
// either alone could never be used.
[[nodiscard]] std::optional<std::string> half_pair(const std::string& name, bool has_fn, const char* fn_name,
                                                   bool has_release, const char* release_name) {
  if (has_fn == has_release) return std::nullopt;
  return "Type handler for '" + name + "' gives " + (has_fn ? fn_name : release_name) + " without " +
         (has_fn ? release_name : fn_name);
}

// Reads and checks the record of a type-handler capsule; raises and answers
// false when it cannot be registered. Nothing is registered before it passes.
[[nodiscard]] bool read_handler_record(PyObject* capsule, std::string& name, RegisteredHandler& handler) {
  if (!PyCapsule_IsValid(capsule, BRINTEL_TYPE_HANDLER_CAPSULE_NAME)) {
    const char* given = PyCapsule_GetName(capsule);
    PyErr_Clear();
    raise(Error::Type, std::string("Type handler capsule must be named '") + BRINTEL_TYPE_HANDLER_CAPSULE_NAME +
                           "', got " + (given ? "'" + std::string(given) + "'" : std::string("an unnamed capsule")));
    return false;
  }
  const auto* info =
      static_cast<const TypeHandlerInfo*>(PyCapsule_GetPointer(capsule, BRINTEL_TYPE_HANDLER_CAPSULE_NAME));
  if (!info) return false;
  if (!info->type_name_ptr && info->type_name_len > 0) {
    raise(Error::Value, "Type handler capsule has a name length but no name");
    return false;
  }
  name.assign(view(info->type_name_ptr, info->type_name_len));
  if (name.empty()) {
    raise(Error::Value, "Type handler capsule has no datatype name");
    return false;
  }
  if (!text::is_valid_utf8(name)) {
    raise(Error::Value, "Type handler datatype name '" + name + "' is not valid UTF-8");
    return false;
  }
  // Both are always called: a handler without them could not be used safely.
  std::optional<std::string> refused;
  if (!info->coerce_fn || !info->free_fn)
    refused = "Type handler for '" + name + "' lacks its coerce or release function";
  if (!refused)
    refused = half_pair(name, info->render_display_fn, "render_display_fn", info->free_display_fn, "free_display_fn");
  if (!refused)
    refused = half_pair(name, info->resolve_markers_fn, "resolve_markers_fn", info->free_resolve_markers_fn,
                        "free_resolve_markers_fn");
  if (refused) {
    raise(Error::Value, *refused);
    return false;
  }
  handler = {info->coerce_fn,       info->free_fn,           info->render_display_fn, info->free_display_fn,
             info->resolve_markers_fn, info->free_resolve_markers_fn};
  return true;
}

constexpr Params kRegisterTypeHandlerParams{"capsule"};

PyObject* register_type_handler(PyObject*, const Call& call) {
  PyObject* capsule = nullptr;
  if (!read_args(call, kRegisterTypeHandlerParams, capsule)) return nullptr;
  if (!PyCapsule_CheckExact(capsule)) {
    raise_wrong_type("capsule", capsule, "PyCapsule");
    return nullptr;
  }
  std::string name;
  RegisteredHandler handler;
  if (!read_handler_record(capsule, name, handler)) return nullptr;
  // One write of the table: a failure leaves it as it was.
  registry::register_extension_type_handler(name, std::make_shared<const AbiTypeHandler>(handler));
  std::string suffix;
  if (handler.render_display_fn && handler.resolve_markers_fn)
    suffix = " (with display renderer, marker resolver)";
  else if (handler.render_display_fn)
    suffix = " (with display renderer)";
  else if (handler.resolve_markers_fn)
    suffix = " (with marker resolver)";
  if (!print_line("Registered type handler for: " + name + suffix)) return nullptr;
  return none_result();
}

constexpr Params kTypeNameParam{"type_name"};

PyObject* has_type_handler(PyObject*, const Call& call) {
  std::string_view name;
  if (!read_args(call, kTypeNameParam, name)) return nullptr;
  return bool_result(registry::extension_types()->find(name) != nullptr);
}

PyObject* has_display_renderer(PyObject*, const Call& call) {
  std::string_view name;
  if (!read_args(call, kTypeNameParam, name)) return nullptr;
  const extension_type_registry::ExtensionTypes types = registry::extension_types();
  const extension_type_registry::RegisteredType* type = types->find(name);
  return bool_result(type && type->capabilities.can_render_display);
}

PyObject* get_registered_extension_handlers(PyObject*, PyObject*) {
  const extension_type_registry::ExtensionTypes types = registry::extension_types();
  std::vector<std::string> names;
  for (const auto& [name, type] : types->handlers) names.push_back(name);
  return str_list_result(names);
}

std::nullptr_t no_handler(std::string_view name) {
  return raise(Error::Key, "No handler registered for type: " + std::string(name));
}

constexpr Params kCoerceWithExtensionParams{"type_name", "value_json", optional("config_json")};

PyObject* coerce_with_extension(PyObject*, const Call& call) {
  std::string_view name, value;
  std::optional<std::string_view> config;
  if (!read_args(call, kCoerceWithExtensionParams, name, value, config)) return nullptr;
  const extension_type_registry::ExtensionTypes types = registry::extension_types();
  const RegisteredHandler* h = find(*types, name);
  if (!h) return no_handler(name);
  const std::string_view config_text = config ? *config : std::string_view("null");
  Release result(h->coerce_fn(bytes(value), value.size(), bytes(config_text), config_text.size()), h->free_fn);
  if (result->error_ptr) return raise(Error::Value, view(result->error_ptr, result->error_len));
  // Both texts are handed back as given, once they are known to be JSON.
  for (auto [ptr, len, what] : {std::tuple(result->json_ptr, result->json_len, "tile_data"),
                                std::tuple(result->resolved_ptr, result->resolved_len, "display_value")})
    if (auto read = read_output(ptr, len, what); !read) return raise(Error::Value, read.error());
  Ref tile_data(str_result(view(result->json_ptr, result->json_len)));
  if (!tile_data) return nullptr;
  Ref resolved(str_result(view(result->resolved_ptr, result->resolved_len)));
  if (!resolved) return nullptr;
  return PyTuple_Pack(2, tile_data.get(), resolved.get());
}

constexpr Params kRenderDisplayWithExtensionParams{"type_name", "resolved_json", "lang"};

PyObject* render_display_with_extension(PyObject*, const Call& call) {
  std::string_view name, resolved, lang;
  if (!read_args(call, kRenderDisplayWithExtensionParams, name, resolved, lang)) return nullptr;
  const extension_type_registry::ExtensionTypes types = registry::extension_types();
  const RegisteredHandler* h = find(*types, name);
  if (!h) return no_handler(name);
  if (!h->can_render_display())
    return raise(Error::Key, "Handler for type '" + std::string(name) + "' does not support display rendering");
  Release result(h->render_display_fn(bytes(resolved), resolved.size(), bytes(lang), lang.size()), h->free_display_fn);
  if (result->error_ptr) return raise(Error::Value, view(result->error_ptr, result->error_len));
  return str_result(view(result->display_ptr, result->display_len));
}

const Entry kEntries[] = {
    function_entry<register_type_handler, "register_type_handler", kRegisterTypeHandlerParams,
        "Register a type handler from a PyCapsule\n\n"
        "Extensions call this once at import time to register their handlers. After\n"
        "registration the handler is called directly from native code, without\n"
        "crossing the Python boundary.">(),
    function_entry<has_type_handler, "has_type_handler", kTypeNameParam,
        "Check if a type handler is registered">(),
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

std::span<const Entry> entries() { return kEntries; }

}  // namespace brintel::python::extension_handlers
