#include "label_resolution/label_resolution.hpp"

#include <unordered_set>

#include "text/uuid.hpp"

namespace brintel::label_resolution {

AliasMap build_alias_to_collection_map(const json::Value& graph, const LabelResolutionConfig& config) {
  const json::Value* definition = &graph;
  if (const json::Value* wrapped = graph.get("graph"))
    if (const json::Array* a = wrapped->as_array(); a && !a->empty()) definition = &a->front();
  AliasMap out;
  const json::Value* nodes = definition->get("nodes");
  const json::Array* list = nodes ? nodes->as_array() : nullptr;
  if (!list) return out;
  const std::unordered_set<std::string_view> resolvable(config.resolvable_datatypes.begin(),
                                                        config.resolvable_datatypes.end());
  for (const json::Value& node : *list) {
    const json::Value* alias = node.get("alias");
    const json::Value* datatype = node.get("datatype");
    const json::Value* node_config = node.get("config");
    if (!alias || !alias->is_string() || !datatype || !datatype->is_string() || !node_config) continue;
    if (!resolvable.contains(*datatype->as_string())) continue;
    for (const std::string& key : config.config_keys) {
      const json::Value* id = node_config->get(key);
      if (id && id->is_string()) {
        out.insert_or_assign(*alias->as_string(), *id->as_string());
        break;
      }
    }
  }
  return out;
}

AliasFilter::AliasFilter(const AliasMap& aliases) : all_(false) {
  for (const auto& [alias, collection] : aliases) {
    const std::size_t b = bit_of(alias);
    bits_[b >> 6] |= std::uint64_t{1} << (b & 63);
  }
}

CollectionSet find_needed_collections(const json::Value& tree, const AliasMap& aliases) {
  CollectionSet out;
  detail::walk(tree, aliases,
               [&](const std::string&, const std::string& collection_id, std::string_view) { out.insert(collection_id); });
  return out;
}

namespace detail {

std::string missing_label_text(std::string_view label, std::string_view collection_id, std::string_view alias) {
  std::string m = "Label '";
  m += label;
  m += "' not found in collection '";
  m += collection_id;
  m += "' for field '";
  m += alias;
  m += '\'';
  return m;
}

LabelResolutionError report(std::vector<std::string> errors) {
  std::string message = "Failed to resolve labels:";
  for (const std::string& e : errors) {
    message += "\n  ";
    message += e;
  }
  return LabelResolutionError{std::move(message), std::move(errors)};
}

bool is_uuid_text(std::string_view text) { return text::is_uuid(text); }

}  // namespace detail

}  // namespace brintel::label_resolution
