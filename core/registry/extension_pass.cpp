#include "registry/extension_pass.hpp"

#include <algorithm>
#include <expected>
#include <string_view>
#include <utility>

#include "json/writer.hpp"

namespace brintel::extension_type_registry {

namespace {

// Why a value was not written back: which step failed, and the handler's text.
struct Failure {
  std::string_view step;
  std::string message;
};

// The value a handled node's value becomes: its handler's tile data, then,
// when the handler resolves markers and a cache is given, the resolved data.
// A resolved value counts before the resolver's error text.
std::expected<json::Value, Failure> coerce_value(const HandledNode& node, const json::Value& value,
                                                 const rdm_cache::RdmCache* cache) {
  const ExtensionTypeHandler& handler = *node.type->handler;
  auto coerced = handler.coerce_tile_data(value, node.config_json);
  if (!coerced) return std::unexpected(Failure{"Extension coercion failed", std::move(coerced.error().message)});
  if (!node.type->capabilities.can_resolve_markers || !cache) return std::move(*coerced);
  MarkerResolution r = handler.resolve_node_markers(*coerced, node.config_json, *cache);
  if (r.resolved) {
    if (*r.resolved) return std::move(**r.resolved);
    return std::unexpected(Failure{"Marker resolution failed", std::move(r.resolved->error().message)});
  }
  if (r.error) return std::unexpected(Failure{"Marker resolution failed", std::move(r.error->message)});
  return std::move(*coerced);
}

}  // namespace

ExtensionPass::ExtensionPass(ExtensionTypes types, const graph::StaticGraph& graph) : types_(std::move(types)) {
  for (const graph::StaticNode& n : graph.nodes) {
    const RegisteredType* type = types_->find(n.datatype.view());
    if (!type) {
      // A later node of the same id replaces an earlier one.
      if (auto it = nodes_.find(n.nodeid.view()); it != nodes_.end()) nodes_.erase(it);
      continue;
    }
    std::string config = n.config.is_empty_object() ? std::string("null") : json::to_string(n.config.value());
    nodes_.insert_or_assign(n.nodeid.str(), HandledNode{type, n.datatype.str(),
                                                        n.alias ? n.alias->str() : n.nodeid.str(), std::move(config)});
  }
}

const HandledNode* ExtensionPass::handled(std::string_view node_id) const {
  auto it = nodes_.find(node_id);
  return it == nodes_.end() ? nullptr : &it->second;
}

std::optional<std::string> ExtensionPass::apply(std::optional<std::vector<graph::StaticTile>>& tiles,
                                                const rdm_cache::RdmCache* cache, bool strict,
                                                std::size_t tree_index) const {
  if (!tiles || nodes_.empty()) return std::nullopt;
  auto is_handled = [&](const json::Member& entry) { return handled(entry.key) != nullptr; };
  for (graph::StaticTile& tile : *tiles) {
    // A tile with no value of a handled datatype stays as it is.
    if (std::none_of(tile.data.begin(), tile.data.end(), is_handled)) continue;
    // Entries are visited in key order; each keeps its place in the data. A
    // value whose handler fails is left out of the data, as a value a
    // built-in coercer refuses.
    json::Object data;
    for (const json::Member& entry : tile.data) {
      const HandledNode* node = handled(entry.key);
      if (!node) {
        data.insert_or_assign(entry.key, entry.value);
        continue;
      }
      auto value = coerce_value(*node, entry.value, cache);
      if (value) {
        data.insert_or_assign(entry.key, std::move(*value));
      } else if (strict) {
        // Named as a built-in coercion error names a value.
        return "Tree " + std::to_string(tree_index) + ", Node " + std::string(entry.key) + ": " +
               std::string(value.error().step) + " for '" + node->alias + "' (" + node->datatype +
               "): " + value.error().message;
      }
    }
    tile.data = std::move(data);
  }
  return std::nullopt;
}

}  // namespace brintel::extension_type_registry
