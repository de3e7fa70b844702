#include "resources/conversion/label_keys.hpp"

#include <algorithm>

#include "resources/conversion/tree_keys.hpp"
#include "text/snake_camel.hpp"

namespace brintel::resources {

CamelLabelKeys::CamelLabelKeys(const PreparedGraph& graph, const label_resolution::AliasMap& aliases,
                               const label_resolution::ValueAliases& values)
    : aliases_(aliases), values_(values) {
  for (const graph::StaticNode& n : graph.graph().nodes)
    if (n.alias && !n.alias->empty()) texts_[std::string(std::string_view(*n.alias))].alias = true;
  // The camel forms point at the aliases, keys of the map's nodes (which
  // stay where they are as the map grows).
  std::vector<std::pair<std::string, std::string_view>> camel_forms;
  for (const auto& [alias, text] : texts_)
    if (std::string camel = text::snake_to_camel(alias); camel != alias)
      camel_forms.emplace_back(std::move(camel), alias);
  for (auto& [camel, alias] : camel_forms) texts_[std::move(camel)].camel_of.push_back(alias);
  for (auto& [key, text] : texts_) std::ranges::sort(text.camel_of);
}

std::string_view CamelLabelKeys::name(const json::Object& object, std::string_view key) const {
  const auto found = texts_.find(key);
  if (found != texts_.end() && found->second.alias) return key;
  // The nodes the key names in other forms, ranked: a data node's value is
  // passed by (0), a node that resolves labels has them resolved (1).
  std::string_view chosen = key;
  int rank = 3;
  const json::Value* member = nullptr;
  auto consider = [&](std::string_view alias) {
    if (!member) member = object.find(key);
    if (tree_keys::find(object, alias, true) != member) return;
    const int r = values_.under(alias) ? 0 : aliases_.contains(alias) ? 1 : 2;
    if (r < rank) {
      rank = r;
      chosen = alias;
    }
  };
  const std::string snake = text::camel_to_snake(key);
  if (const auto s = texts_.find(snake); s != texts_.end() && s->second.alias) consider(s->first);
  if (found != texts_.end())
    for (std::string_view alias : found->second.camel_of) consider(alias);
  return chosen;
}

}  // namespace brintel::resources
