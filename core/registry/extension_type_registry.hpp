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
};

using HandlerPtr = std::shared_ptr<const ExtensionTypeHandler>;

struct ExtensionTypeRegistry {
  // Datatype name (exact bytes) to handler.
  std::map<std::string, HandlerPtr, std::less<>> handlers;

  // Stores the handler under the name, releasing an earlier one of that name.
  void register_(const std::string& datatype, HandlerPtr handler);

  // None when no handler is registered for the datatype or it cannot render
  // display text; otherwise the handler's answer unchanged.
  [[nodiscard]] std::expected<std::optional<std::string>, ExtensionError> render_display(
      std::string_view datatype, const json::Value& tile_data, const std::string& language) const;
};

}  // namespace brintel::extension_type_registry
