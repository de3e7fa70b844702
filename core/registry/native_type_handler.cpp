/*
 * Adapts a handler made of plain C functions to the handler interface: JSON values go out as text
 * buffers, and result records come back as values, texts or errors. check_native_record first
 * turns a raw registration record into an owned name and a checked set of functions, and the calls
 * build on its pairing of functions with their release functions. Each call keeps the returned
 * record in a Release guard and copies or parses the buffers before the guard gives them back. The
 * last functions work on raw texts for callers that hold the function set instead of a handler.
 */
#include "registry/native_type_handler.hpp"

#include <optional>
#include <utility>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "text/unicode.hpp"

namespace brintel::extension_type_registry {

namespace {

using type_coercion::CoercionResult;

// A null pointer gives an empty view whatever `len` says, so a stray length is never read through.
// The view only borrows the buffer: anything that outlives the result record must be copied out of
// it.
std::string_view view(const uint8_t* ptr, size_t len) {
  return ptr ? std::string_view(reinterpret_cast<const char*>(ptr), len) : std::string_view();
}

// The bytes need not end in a zero, so every call passes the size beside the pointer.
const uint8_t* bytes(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Releases a function's result record exactly once, when the scope ends.
template <class R, class F>
class Release {
 public:
  Release(R result, F free_fn) : result_(result), free_fn_(free_fn) {}
  // A copied guard would hand the same record to the release function twice.
  Release(const Release&) = delete;
  Release& operator=(const Release&) = delete;
  ~Release() {
    // Runs on every way out of the scope, early error returns included. A return value built from
    // the record's buffers is complete before this runs, which is why the callers can return
    // straight from a view.
    if (free_fn_) free_fn_(result_);
  }
  const R& operator*() const { return result_; }
  const R* operator->() const { return &result_; }

 private:
  R result_;
  F free_fn_;
};

// The value read from one JSON buffer of a result, or why it cannot be read:
// "Failed to parse <what>: <reader's message>". An absent buffer reads as
// empty text, which is no JSON; text that is not UTF-8 or nests too deep is
// refused by the reader.
[[nodiscard]] std::expected<json::Value, std::string> read_output(const uint8_t* ptr, size_t len,
                                                                  std::string_view what) {
  auto value = json::parse(view(ptr, len));
  if (!value) return std::unexpected("Failed to parse " + std::string(what) + ": " + value.error());
  return std::move(*value);
}

// Hands `value_text` and `config_text` to the coercion and reads its tile
// data, and its display value into `display` when asked for: the function's
// error text, else the first output that does not read as JSON, makes the
// failure.
[[nodiscard]] std::expected<json::Value, ExtensionError> call_coerce(const NativeFunctions& f,
                                                                     std::string_view value_text,
                                                                     std::string_view config_text,
                                                                     json::Value* display = nullptr) {
  // `value_text` and `config_text` are borrowed for the call only; the guard takes the record at
  // once, so none of the returns below can leak it.
  Release result(f.coerce_fn(bytes(value_text), value_text.size(), bytes(config_text), config_text.size()), f.free_fn);
  // The pointer decides, not the length: a non-null error of length 0 is still a failure, with an
  // empty message.
  if (result->error_ptr)
    return std::unexpected(ExtensionError{std::string(view(result->error_ptr, result->error_len))});
  auto tile_data = read_output(result->json_ptr, result->json_len, "tile_data");
  if (!tile_data) return std::unexpected(ExtensionError{std::move(tile_data.error())});
  // Without `display` the display buffer is not even parsed, so a malformed display value cannot
  // fail a caller that wants tile data only, as coerce_tile_data does.
  if (!display) return std::move(*tile_data);
  // Parsed into a local first, so `*display` changes only when both outputs have been read.
  auto shown = read_output(result->resolved_ptr, result->resolved_len, "display_value");
  if (!shown) return std::unexpected(ExtensionError{std::move(shown.error())});
  *display = std::move(*shown);
  return std::move(*tile_data);
}

// Hands `text` and `second` (the resolver's second text) to the marker
// resolver, with the concept lookups over `cache` (none: every lookup fails).
[[nodiscard]] MarkerResolution call_resolve_markers(const NativeFunctions& f, const ConceptCallbacks& callbacks,
                                                    std::string_view text, std::string_view second,
                                                    const rdm_cache::RdmCache* cache) {
  // The C signature takes an untyped, non-const context, so const is cast away here; a null cache
  // travels on as a null context.
  void* context = const_cast<rdm_cache::RdmCache*>(cache);
  Release result(
      f.resolve_markers_fn(bytes(text), text.size(), bytes(second), second.size(), callbacks.has_collection,
                           callbacks.lookup_by_id, callbacks.lookup_by_label, callbacks.release_concept_json, context),
      f.free_resolve_markers_fn);
  MarkerResolution out;
  // Both conditions are needed: a buffer without the flag is ignored, and the flag without a
  // buffer counts as nothing resolved instead of a parse error on empty text.
  if (result->modified && result->json_ptr) {
    auto read = read_output(result->json_ptr, result->json_len, "resolved");
    if (read)
      out.resolved = std::move(*read);
    else
      out.resolved = std::unexpected(ExtensionError{std::move(read.error())});
  }
  // Set independently of `resolved`, so both can be present. The order is left to the caller:
  // resolve_markers below puts the error first, while the extension pass puts the resolved value
  // first.
  if (result->error_ptr) out.error = ExtensionError{std::string(view(result->error_ptr, result->error_len))};
  return out;
}

// An optional function and its release function come together or not at all:
// either alone could never be used.
[[nodiscard]] std::optional<std::string> half_pair(const std::string& name, bool has_fn, const char* fn_name,
                                                   bool has_release, const char* release_name) {
  if (has_fn == has_release) return std::nullopt;
  // For the name "x" with a renderer but no release function this reads "Type handler for 'x'
  // gives render_display_fn without free_display_fn"; in the opposite case the two names swap.
  return "Type handler for '" + name + "' gives " + (has_fn ? fn_name : release_name) + " without " +
         (has_fn ? release_name : fn_name);
}

}  // namespace

std::expected<NativeRecord, std::string> check_native_record(const TypeHandlerInfo& info) {
  // Tested apart from the empty name, because view() would turn this null pointer into empty text
  // and hide the contradictory length.
  if (!info.type_name_ptr && info.type_name_len > 0)
    return std::unexpected(std::string("Type handler capsule has a name length but no name"));
  NativeRecord out;
  // Copied, so the record does not depend on the buffer behind `info`.
  out.name.assign(view(info.type_name_ptr, info.type_name_len));
  const std::string& name = out.name;
  if (name.empty()) return std::unexpected(std::string("Type handler capsule has no datatype name"));
  if (!text::is_valid_utf8(name))
    return std::unexpected("Type handler datatype name '" + name + "' is not valid UTF-8");
  // Both are always called: a handler without them could not be used safely.
  if (!info.coerce_fn || !info.free_fn)
    return std::unexpected("Type handler for '" + name + "' lacks its coerce or release function");
  if (auto refused =
          half_pair(name, info.render_display_fn, "render_display_fn", info.free_display_fn, "free_display_fn"))
    return std::unexpected(std::move(*refused));
  if (auto refused = half_pair(name, info.resolve_markers_fn, "resolve_markers_fn", info.free_resolve_markers_fn,
                               "free_resolve_markers_fn"))
    return std::unexpected(std::move(*refused));
  // Filled by position: the order here must follow the member order of NativeFunctions.
  out.functions = {info.coerce_fn,          info.free_fn,
                   info.render_display_fn,  info.free_display_fn,
                   info.resolve_markers_fn, info.free_resolve_markers_fn};
  return out;
}

std::string registration_line(const NativeRecord& record) {
  const NativeFunctions& f = record.functions;
  std::string suffix;
  // The case with both functions comes first, since either single test below would match it too.
  // Testing the main functions is enough, as a checked record has their release functions as well.
  if (f.render_display_fn && f.resolve_markers_fn)
    suffix = " (with display renderer, marker resolver)";
  else if (f.render_display_fn)
    suffix = " (with display renderer)";
  else if (f.resolve_markers_fn)
    suffix = " (with marker resolver)";
  return "Registered type handler for: " + record.name + suffix;
}

HandlerCapabilities NativeTypeHandler::capabilities() const {
  // Coercion is always reported, because check_native_record refuses a record without it; the
  // other two follow from which optional functions were given.
  return {true, f_.render_display_fn != nullptr, f_.resolve_markers_fn != nullptr};
}

std::expected<CoercionResult, ExtensionError> NativeTypeHandler::coerce(
    const json::Value& value, const std::optional<json::Value>& config) const {
  const std::string value_text = json::to_string(value);
  // A missing configuration is sent as the text "null", the same form the extension pass uses for
  // a node without one.
  const std::string config_text = config ? json::to_string(*config) : std::string("null");
  json::Value display;
  auto tile_data = call_coerce(f_, value_text, config_text, &display);
  if (!tile_data) return std::unexpected(std::move(tile_data.error()));
  return CoercionResult::success(std::move(*tile_data), std::move(display));
}

std::expected<std::optional<std::string>, ExtensionError> NativeTypeHandler::render_display(
    const json::Value& tile_data, const std::string& language) const {
  // Tested here as well as in the registry, since a direct call on the handler does not pass the
  // registry's capability check.
  if (!f_.can_render_display()) return std::nullopt;
  const std::string text = json::to_string(tile_data);
  Release result(f_.render_display_fn(bytes(text), text.size(), bytes(language), language.size()), f_.free_display_fn);
  if (result->error_ptr)
    return std::unexpected(ExtensionError{std::string(view(result->error_ptr, result->error_len))});
  // A null pointer means there is no display text, whereas a non-null one of length 0 gives an
  // empty string; the caller can tell the two apart.
  if (!result->display_ptr) return std::nullopt;
  return std::string(view(result->display_ptr, result->display_len));
}

std::expected<json::Value, ExtensionError> NativeTypeHandler::resolve_markers(const json::Value& tile_data,
                                                                              const std::string& language) const {
  if (!f_.can_resolve_markers()) return tile_data;
  // The local shared pointer keeps the cache alive during the call, which gets only a raw pointer.
  // Without a provider it stays null and the concept lookups fail.
  const std::shared_ptr<const rdm_cache::RdmCache> cache = global_cache_ ? global_cache_() : nullptr;
  // The second text is the language here, but the node's configuration in resolve_node_markers.
  // The temporary JSON text lives until the full call has returned, and by then the results are
  // copied.
  MarkerResolution r = call_resolve_markers(f_, callbacks_, json::to_string(tile_data), language, cache.get());
  if (r.error) return std::unexpected(std::move(*r.error));
  // `resolved` may itself hold a parse failure, which is passed on as the error. When neither
  // field is set, the tile data goes back unchanged.
  if (r.resolved) return std::move(*r.resolved);
  return tile_data;
}

std::string NativeTypeHandler::description() const { return "Python extension type handler (C ABI)"; }

std::expected<json::Value, ExtensionError> NativeTypeHandler::coerce_tile_data(const json::Value& value,
                                                                               std::string_view config_json) const {
  // Replaces the base version so that the configuration text goes straight to the function,
  // without being parsed and written out again, and no display value is asked for.
  return call_coerce(f_, json::to_string(value), config_json);
}

MarkerResolution NativeTypeHandler::resolve_node_markers(const json::Value& tile_data, std::string_view config_json,
                                                         const rdm_cache::RdmCache& cache) const {
  if (!f_.can_resolve_markers()) return {};
  return call_resolve_markers(f_, callbacks_, json::to_string(tile_data), config_json, &cache);
}

const NativeFunctions* native_functions(const ExtensionTypeRegistry& types, std::string_view name) {
  const RegisteredType* type = types.find(name);
  // The table can hold other implementations of the interface; for those, as for an unknown name,
  // the answer is null. The pointer does not own anything, so `types` must stay alive while it is
  // used.
  const auto* native = type ? dynamic_cast<const NativeTypeHandler*>(type->handler.get()) : nullptr;
  return native ? &native->functions() : nullptr;
}

// Parsing serves only as a check: returning the original bytes keeps spacing and number spelling
// as the function wrote them. Unlike coerce_tile_data, this fails when the display value is
// malformed.
std::expected<CoercedTexts, std::string> coerce_texts(const NativeFunctions& f, std::string_view value,
                                                      std::string_view config) {
  Release result(f.coerce_fn(bytes(value), value.size(), bytes(config), config.size()), f.free_fn);
  if (result->error_ptr) return std::unexpected(std::string(view(result->error_ptr, result->error_len)));
  // Both texts are handed back as given, once they are known to be JSON.
  if (auto read = read_output(result->json_ptr, result->json_len, "tile_data"); !read)
    return std::unexpected(std::move(read.error()));
  if (auto read = read_output(result->resolved_ptr, result->resolved_len, "display_value"); !read)
    return std::unexpected(std::move(read.error()));
  return CoercedTexts{std::string(view(result->json_ptr, result->json_len)),
                      std::string(view(result->resolved_ptr, result->resolved_len))};
}

// The renderer is called without a test, so the caller must make sure that `f` has one. A null
// display pointer becomes an empty string here, where the handler's method reports no text.
std::expected<std::string, std::string> render_display_text(const NativeFunctions& f, std::string_view tile_data,
                                                            std::string_view language) {
  Release result(f.render_display_fn(bytes(tile_data), tile_data.size(), bytes(language), language.size()),
                 f.free_display_fn);
  if (result->error_ptr) return std::unexpected(std::string(view(result->error_ptr, result->error_len)));
  return std::string(view(result->display_ptr, result->display_len));
}

}  // namespace brintel::extension_type_registry
