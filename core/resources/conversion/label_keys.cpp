#include "resources/conversion/label_keys.hpp"

#include <algorithm>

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

template <class F>
void CamelLabelKeys::each_other(std::string_view key, F&& f) const {
  const std::string snake = text::camel_to_snake(key);
  if (snake != key)
    if (const auto s = texts_.find(snake); s != texts_.end() && s->second.alias)
      f(std::string_view(s->first), tree_keys::Form::Snake);
  if (const auto c = texts_.find(key); c != texts_.end())
    for (std::string_view alias : c->second.camel_of) f(alias, tree_keys::Form::Camel);
}

std::string_view CamelLabelKeys::name(const json::Object& object, std::string_view key, PerObject& seen) const {
  const auto found = texts_.find(key);
  if (found != texts_.end() && found->second.alias) return key;
  if (!seen.made) {
    // Each alias's member as the reader chooses it: every member once.
    seen.made = true;
    for (const json::Member& m : object) {
      auto offer = [&](std::string_view alias, tree_keys::Form form) {
        auto [at, added] = seen.read.try_emplace(alias, form, m.key);
        if (!added && tree_keys::read_before(form, m.key, at->second.first, at->second.second))
          at->second = {form, m.key};
      };
      if (const auto a = texts_.find(m.key); a != texts_.end() && a->second.alias)
        offer(std::string_view(a->first), tree_keys::Form::Alias);
      each_other(m.key, offer);
    }
  }
  // The nodes the key names in other forms and is read as, ranked: a data
  // node's value is passed by (0), a node that resolves labels has them
  // resolved (1).
  std::string_view chosen = key;
  int rank = 3;
  each_other(key, [&](std::string_view alias, tree_keys::Form) {
    const auto read = seen.read.find(alias);
    if (read == seen.read.end() || read->second.second != key) return;
    const int r = values_.under(alias) ? 0 : aliases_.contains(alias) ? 1 : 2;
    if (r < rank) {
      rank = r;
      chosen = alias;
    }
  });
  return chosen;
}

}  // namespace brintel::resources
