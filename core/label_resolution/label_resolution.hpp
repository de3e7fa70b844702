// Concept labels in a nested tree: every text under the alias of a
// concept-valued node that is not already a UUID is looked up as a label in
// the node's collection and replaced by the concept's id. Also lists the
// collections a tree refers to, without resolving anything.
//
// Pure functions over JSON values; the walks use an explicit stack, so a tree
// of any depth is handled without recursion.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "datatypes/datatypes.hpp"
#include "graph/static_graph.hpp"
#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"
#include "label_resolution/concept_lookup.hpp"

namespace brintel::label_resolution {

// Which nodes resolve labels. The built-in datatypes whose values are
// concepts ("concept", "concept-list") always do; a caller may add the
// datatypes of extension handlers that resolve markers (resolves_labels,
// alias_map_of).
inline constexpr auto kConceptDatatypes = datatypes::names_with<&datatypes::Datatype::concepts>();
// The keys of a node's `config` that may hold its collection id, tried in order.
inline constexpr std::array<std::string_view, 2> kCollectionConfigKeys{"rdmCollection", "controlledList"};

struct LabelResolutionConfig {
  std::vector<std::string> resolvable_datatypes{kConceptDatatypes.begin(), kConceptDatatypes.end()};
  // Keys of a node's `config` that may hold its collection id, tried in order.
  std::vector<std::string> config_keys{kCollectionConfigKeys.begin(), kCollectionConfigKeys.end()};
  bool strict = false;
};

// Whether nodes of `datatype` resolve labels: a built-in concept datatype, or
// one that `extension_resolves(datatype)` accepts (a datatype whose extension
// handler resolves markers).
template <class F>
[[nodiscard]] bool resolves_labels(std::string_view datatype, F&& extension_resolves) {
  return datatypes::holds_concepts(datatype) || extension_resolves(datatype);
}

struct LabelResolutionError {
  std::string message;
  std::vector<std::string> errors;  // one per label not found
};

// Node alias to collection id.
using AliasMap = graph::TextMap<std::string>;
// Collection ids, sorted.
using CollectionSet = std::set<std::string>;

// From a graph's JSON value (plain, or wrapped as {"graph": [first, ...]}):
// each node whose "alias" is a text, whose "datatype" is resolvable and whose
// "config" holds a text under one of the keys; a later node of an alias wins.
AliasMap build_alias_to_collection_map(const json::Value& graph, const LabelResolutionConfig& config);

// From a graph's nodes that name a collection (each with `alias`, `datatype`
// and `collection_id`): those whose datatype resolves labels (see
// resolves_labels); a later node of an alias wins.
template <class Nodes, class F>
[[nodiscard]] AliasMap alias_map_of(const Nodes& nodes, F&& extension_resolves) {
  AliasMap out;
  for (const auto& n : nodes)
    if (resolves_labels(n.datatype, extension_resolves)) out.insert_or_assign(n.alias, n.collection_id);
  return out;
}

// The collections of mapped aliases under which a text occurs.
CollectionSet find_needed_collections(const json::Value& tree, const AliasMap& aliases);

namespace detail {

// One step of the walk shared by resolving and scanning: calls `leaf(text,
// collection id, alias)` for every text that stands under a mapped alias, in
// document order (object members in key order). An object with "_value" is
// entered only through that member, under the alias it stands under.
template <class V, class Leaf>
void walk(V& tree, const AliasMap& aliases, Leaf&& leaf) {
  struct Item {
    V* value;
    std::string_view alias;  // points at a key of the tree, or empty for none
    bool has_alias;
  };
  std::vector<Item> stack{{&tree, {}, false}};
  while (!stack.empty()) {
    Item item = stack.back();
    stack.pop_back();
    V& v = *item.value;
    if (v.is_string()) {
      if (!item.has_alias) continue;
      auto it = aliases.find(item.alias);
      if (it != aliases.end()) leaf(*v.as_string(), it->second, item.alias);
    } else if (auto* a = v.as_array()) {
      for (auto e = a->rbegin(); e != a->rend(); ++e) stack.push_back({&*e, item.alias, item.has_alias});
    } else if (auto* o = v.as_object()) {
      if (auto* inner = o->find("_value")) {
        stack.push_back({inner, item.alias, item.has_alias});
        continue;
      }
      for (auto m = o->end(); m != o->begin();) {
        --m;
        stack.push_back({&m->value, std::string_view(m->key), true});
      }
    }
  }
}

std::string missing_label_text(std::string_view label, std::string_view collection_id, std::string_view alias);
LabelResolutionError report(std::vector<std::string> errors);
bool is_uuid_text(std::string_view text);

}  // namespace detail

// The tree with every resolvable label replaced by its concept id. With
// `strict`, the whole tree is walked and every label not found is reported
// at once; without it a label not found stays as it is and nothing fails.
template <ConceptLookup L>
[[nodiscard]] std::expected<json::Value, LabelResolutionError> resolve_labels(json::Value tree,
                                                                               const AliasMap& aliases,
                                                                               const L& lookup, bool strict) {
  std::vector<std::string> errors;
  detail::walk(tree, aliases, [&](std::string& text, const std::string& collection_id, std::string_view alias) {
    if (detail::is_uuid_text(text)) return;
    if (std::optional<std::string> id = lookup.lookup_by_label(collection_id, text)) {
      text = std::move(*id);
    } else if (strict) {
      errors.push_back(detail::missing_label_text(text, collection_id, alias));
    }
  });
  if (!errors.empty()) return std::unexpected(detail::report(std::move(errors)));
  return tree;
}

// Parses both texts, resolves the tree and returns it as compact JSON text
// with the needed collections. With no resolvable node the tree text comes
// back exactly as given.
template <ConceptLookup L>
[[nodiscard]] std::expected<std::pair<std::string, CollectionSet>, LabelResolutionError> resolve_labels_full(
    std::string_view tree_json, std::string_view graph_json, const L& lookup, const LabelResolutionConfig& config) {
  json::Result<json::Value> tree = json::parse(tree_json);
  if (!tree) return std::unexpected(LabelResolutionError{"Failed to parse tree JSON: " + tree.error(), {}});
  json::Result<json::Value> graph = json::parse(graph_json);
  if (!graph) return std::unexpected(LabelResolutionError{"Failed to parse graph JSON: " + graph.error(), {}});
  const AliasMap aliases = build_alias_to_collection_map(*graph, config);
  if (aliases.empty()) return std::pair{std::string(tree_json), CollectionSet{}};
  CollectionSet needed = find_needed_collections(*tree, aliases);
  auto resolved = resolve_labels(std::move(*tree), aliases, lookup, config.strict);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  // The JSON writer cannot fail on a value, so the serialisation failure of
  // the interface never arises here.
  return std::pair{json::to_string(*resolved), std::move(needed)};
}

}  // namespace brintel::label_resolution
