// Extension datatypes: the handler interface that extension packages implement
// (through the Python binding) and the table of handlers by datatype name.
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"
#include "type_coercion/result.hpp"

namespace brintel::rdm_cache {
struct RdmCache;
}

namespace brintel::extension_type_registry {

// Which operations a handler supports.
struct HandlerCapabilities {
  bool can_coerce = false;
  bool can_render_display = false;
  bool can_resolve_markers = false;
};

// The failure of a handler operation.
struct ExtensionError {
  std::string message;
};

// What a handler's marker resolution gave: the resolved value when it says
// it changed the data (or why that value does not read), and its error text.
// The caller decides which of the two counts first.
struct MarkerResolution {
  std::optional<std::expected<json::Value, ExtensionError>> resolved;
  std::optional<ExtensionError> error;
};

// One extension datatype. Handlers are shared and may be called from several
// threads at once, so every operation must be safe to call concurrently.
// Implementations report failures as ExtensionError and must not throw.
class ExtensionTypeHandler {
 public:
  virtual ~ExtensionTypeHandler() = default;

  virtual HandlerCapabilities capabilities() const = 0;
  // `config` is the node configuration, when the node has one.
  [[nodiscard]] virtual std::expected<type_coercion::CoercionResult, ExtensionError> coerce(
      const json::Value& value, const std::optional<json::Value>& config) const = 0;
  // None: the handler has no display text for this value.
  [[nodiscard]] virtual std::expected<std::optional<std::string>, ExtensionError> render_display(
      const json::Value& tile_data, const std::string& language) const = 0;
  // The tile data with its markers resolved.
  [[nodiscard]] virtual std::expected<json::Value, ExtensionError> resolve_markers(
      const json::Value& tile_data, const std::string& language) const = 0;
  // A short fixed text describing the handler.
  virtual std::string description() const = 0;

  // The operations of the extension pass over converted tiles, where a node's
  // configuration comes as its JSON text ("null" when it has none).
  // The tile data of a value; only the tile data is read. By default that of
  // coerce(), with the configuration read back from its text.
  [[nodiscard]] virtual std::expected<json::Value, ExtensionError> coerce_tile_data(const json::Value& value,
                                                                                    std::string_view config_json) const;
  // Marker resolution of coerced tile data against `cache`, with the node's
  // configuration as the second text. By default nothing is resolved.
  [[nodiscard]] virtual MarkerResolution resolve_node_markers(const json::Value& tile_data,
                                                              std::string_view config_json,
                                                              const rdm_cache::RdmCache& cache) const;
};

using HandlerPtr = std::shared_ptr<const ExtensionTypeHandler>;

// A registered datatype: its handler and what the handler said it supports
// when it was registered.
struct RegisteredType {
  HandlerPtr handler;
  HandlerCapabilities capabilities;
};

struct ExtensionTypeRegistry {
  // Datatype name (exact bytes) to its handler.
  std::map<std::string, RegisteredType, std::less<>> handlers;

  // Stores the handler under the name, releasing an earlier one of that name.
  void register_(const std::string& datatype, HandlerPtr handler);

  // The datatype's entry, or null when none is registered.
  const RegisteredType* find(std::string_view datatype) const;

  // None when no handler is registered for the datatype or it cannot render
  // display text; otherwise the handler's answer unchanged.
  [[nodiscard]] std::expected<std::optional<std::string>, ExtensionError> render_display(
      std::string_view datatype, const json::Value& tile_data, const std::string& language) const;
};

// One published state of the process-wide table (registry::extension_types()).
using ExtensionTypes = std::shared_ptr<const ExtensionTypeRegistry>;

}  // namespace brintel::extension_type_registry
