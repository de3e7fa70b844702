#include "resources/conversion/label_keys.hpp"

#include <algorithm>
#include <cstdint>

namespace brintel::resources {

CamelLabelKeys::CamelLabelKeys(const PreparedGraph& graph, const label_resolution::AliasMap& aliases,
                               const label_resolution::ValueAliases& values)
    : aliases_(aliases), values_(values) {
  std::vector<std::string_view> given;
  for (const graph::StaticNode& n : graph.graph().nodes)
    if (n.alias && !n.alias->empty()) given.emplace_back(*n.alias);
  std::ranges::sort(given);
  given.erase(std::ranges::unique(given).begin(), given.end());
  std::size_t bytes = 0;
  for (std::string_view alias : given) bytes += alias.size();
  bytes_.reserve(bytes);
  for (std::string_view alias : given) bytes_ += alias;
  texts_.reserve(given.size());
  for (std::size_t at = 0; std::string_view alias : given) {
    texts_.push_back(std::string_view(bytes_).substr(at, alias.size()));
    at += alias.size();
  }
  tree_keys::AliasPositions positions;
  positions.reserve(texts_.size());
  for (std::size_t i = 0; i < texts_.size(); ++i) positions.emplace_back(texts_[i], static_cast<std::uint32_t>(i));
  keys_ = tree_keys::hashed(positions, tree_keys::camel_positions(positions));
}

void CamelLabelKeys::read_members(const json::Object& object, PerObject& seen) const {
  seen.made = true;
  for (const json::Member& m : object)
    tree_keys::each_named(m.key, true, keys_, keys_, [&](std::uint32_t at, tree_keys::Form form) {
      auto [read, added] = seen.read.try_emplace(texts_[at], form, m.key);
      if (!added && tree_keys::read_before(form, m.key, read->second.first, read->second.second))
        read->second = {form, m.key};
    });
}

std::string_view CamelLabelKeys::name(const json::Object& object, std::string_view key, PerObject& seen) const {
  // A key that is an alias is read as that node (its alias form comes
  // first, and ends the calls). Of the nodes it names in other forms and is
  // read as, ranked: a data node's value is passed by (0), a node that
  // resolves labels has them resolved (1); at one rank, its snake form's
  // node before those whose camel form it is.
  bool alias = false;
  std::string_view chosen = key;
  int rank = 3;
  tree_keys::each_named(key, true, keys_, keys_, [&](std::uint32_t at, tree_keys::Form form) {
    if (form == tree_keys::Form::Alias) return alias = true;
    if (!seen.made) read_members(object, seen);
    const std::string_view named = texts_[at];
    const auto read = seen.read.find(named);
    if (read == seen.read.end() || read->second.second != key) return false;
    const int r = values_.under(named) ? 0 : aliases_.contains(named) ? 1 : 2;
    if (r < rank || (r == rank && form == tree_keys::Form::Snake)) {
      rank = r;
      chosen = named;
    }
    return false;
  });
  return alias ? key : chosen;
}

}  // namespace brintel::resources
