/*
 * Supplies the fallback tile coercion and marker steps for handlers that do not override them, and
 * the operations of the handler table. Display rendering goes through the table's lookup, then the
 * capabilities captured at registration, before it reaches the handler.
 */
#include "registry/extension_type_registry.hpp"

#include <utility>

#include "json/reader.hpp"

namespace brintel::extension_type_registry {

std::expected<json::Value, ExtensionError> ExtensionTypeHandler::coerce_tile_data(const json::Value& value,
                                                                                  std::string_view config_json) const {
  std::optional<json::Value> config;
  // Text that does not parse leaves `config` empty, so coerce() then sees the same as for "null".
  if (config_json != "null")
    if (auto read = json::parse(config_json)) config = std::move(*read);
  auto result = coerce(value, config);
  if (!result) return std::unexpected(std::move(result.error()));
  // A call can succeed and its result still carry an error; both end as an ExtensionError.
  if (result->error) return std::unexpected(ExtensionError{std::move(*result->error)});
  return result->stored();
}

MarkerResolution ExtensionTypeHandler::resolve_node_markers(const json::Value&, std::string_view,
                                                            const rdm_cache::RdmCache&) const {
  return {};
}

void ExtensionTypeRegistry::register_(const std::string& datatype, HandlerPtr handler) {
  // Read before the handler is moved from; a null handler gets all-false capabilities.
  const HandlerCapabilities capabilities = handler ? handler->capabilities() : HandlerCapabilities{};
  handlers.insert_or_assign(datatype, RegisteredType{std::move(handler), capabilities});
}

const RegisteredType* ExtensionTypeRegistry::find(std::string_view datatype) const {
  auto it = handlers.find(datatype);
  // An entry holding a null handler counts as absent, so callers may dereference `handler`
  // unchecked.
  return it == handlers.end() || !it->second.handler ? nullptr : &it->second;
}

std::expected<std::optional<std::string>, ExtensionError> ExtensionTypeRegistry::render_display(
    std::string_view datatype, const json::Value& tile_data, const std::string& language) const {
  const RegisteredType* type = find(datatype);
  if (!type) return std::nullopt;
  if (!type->capabilities.can_render_display) return std::nullopt;
  return type->handler->render_display(tile_data, language);
}

}  // namespace brintel::extension_type_registry
