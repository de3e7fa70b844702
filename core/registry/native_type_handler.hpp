// Extension datatypes registered by native packages through their C record
// (brintel_extension.h): the record checked before it is registered, and the
// handler that calls the record's functions, seen through the handler
// interface (the extension pass reaches it that way). What counts in a
// function's result is decided here: an error text before any output, and
// output that does not read as JSON never taken as a value.
//
// Touches no Python object: the handler may be called on worker threads, with
// no lock held (a handler that registers another cannot deadlock). Every
// result record a function gives is released exactly once, before the call
// returns.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "brintel_extension.h"
#include "registry/extension_type_registry.hpp"

namespace brintel::extension_type_registry {

// The six function pointers of one record; an optional pair is null when absent.
struct NativeFunctions {
  CoerceFn coerce_fn = nullptr;
  FreeCoerceResultFn free_fn = nullptr;
  RenderDisplayFn render_display_fn = nullptr;
  FreeRenderDisplayResultFn free_display_fn = nullptr;
  ResolveMarkersFn resolve_markers_fn = nullptr;
  FreeResolveMarkersResultFn free_resolve_markers_fn = nullptr;

  bool can_render_display() const { return render_display_fn && free_display_fn; }
  bool can_resolve_markers() const { return resolve_markers_fn && free_resolve_markers_fn; }
};

// A record as registered: its datatype name and its functions.
struct NativeRecord {
  std::string name;
  NativeFunctions functions;
};

// The record checked: a UTF-8 datatype name, the coerce and release
// functions, and each optional function with its release function or
// neither; else why it cannot be registered.
[[nodiscard]] std::expected<NativeRecord, std::string> check_native_record(const TypeHandlerInfo& info);

// The line a registration reports: "Registered type handler for: <name>",
// with the optional functions it has.
std::string registration_line(const NativeRecord& record);

// The concept lookups handed to a record's marker resolver; their context is
// the reference-data cache (null: none, every lookup fails).
struct ConceptCallbacks {
  HasCollectionFn has_collection = nullptr;
  LookupConceptFn lookup_by_id = nullptr;
  LookupConceptFn lookup_by_label = nullptr;
  ReleaseConceptJsonFn release_concept_json = nullptr;
};

// The process-wide reference-data cache as it is now (null: none), for the
// markers resolved outside a conversion.
using GlobalCacheFn = std::shared_ptr<const rdm_cache::RdmCache> (*)();

class NativeTypeHandler final : public ExtensionTypeHandler {
 public:
  NativeTypeHandler(const NativeFunctions& functions, const ConceptCallbacks& callbacks, GlobalCacheFn global_cache)
      : f_(functions), callbacks_(callbacks), global_cache_(global_cache) {}

  const NativeFunctions& functions() const { return f_; }

  HandlerCapabilities capabilities() const override;
  std::expected<type_coercion::CoercionResult, ExtensionError> coerce(
      const json::Value& value, const std::optional<json::Value>& config) const override;
  std::expected<std::optional<std::string>, ExtensionError> render_display(const json::Value& tile_data,
                                                                           const std::string& language) const override;
  // Against the global cache; an error text counts before a resolved value.
  std::expected<json::Value, ExtensionError> resolve_markers(const json::Value& tile_data,
                                                             const std::string& language) const override;
  std::string description() const override;
  std::expected<json::Value, ExtensionError> coerce_tile_data(const json::Value& value,
                                                              std::string_view config_json) const override;
  MarkerResolution resolve_node_markers(const json::Value& tile_data, std::string_view config_json,
                                        const rdm_cache::RdmCache& cache) const override;

 private:
  NativeFunctions f_;
  ConceptCallbacks callbacks_;
  GlobalCacheFn global_cache_;
};

// The functions of a registered datatype; null when none is registered (or
// its handler is not a native record's).
const NativeFunctions* native_functions(const ExtensionTypeRegistry& types, std::string_view name);

// The coercion's two texts, tile data and display value, as the function
// gave them once both read as JSON; else its error text, or the first that
// does not read ("Failed to parse tile_data: ...", "... display_value: ...").
struct CoercedTexts {
  std::string tile_data;
  std::string display_value;
};
[[nodiscard]] std::expected<CoercedTexts, std::string> coerce_texts(const NativeFunctions& f, std::string_view value,
                                                                    std::string_view config);

// The display text the function renders (empty when it gives none), or its
// error text. For functions that can render display.
[[nodiscard]] std::expected<std::string, std::string> render_display_text(const NativeFunctions& f,
                                                                          std::string_view tile_data,
                                                                          std::string_view language);

}  // namespace brintel::extension_type_registry
