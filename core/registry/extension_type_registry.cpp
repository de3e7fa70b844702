#include "registry/extension_type_registry.hpp"

#include <utility>

namespace brintel::extension_type_registry {

void ExtensionTypeRegistry::register_(const std::string& datatype, HandlerPtr handler) {
  handlers.insert_or_assign(datatype, std::move(handler));
}

std::expected<std::optional<std::string>, ExtensionError> ExtensionTypeRegistry::render_display(
    std::string_view datatype, const json::Value& tile_data, const std::string& language) const {
  auto it = handlers.find(datatype);
  if (it == handlers.end() || !it->second) return std::nullopt;
  const ExtensionTypeHandler& handler = *it->second;
  if (!handler.capabilities().can_render_display) return std::nullopt;
  return handler.render_display(tile_data, language);
}

}  // namespace brintel::extension_type_registry
