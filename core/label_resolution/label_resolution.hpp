// Concept labels in a nested tree: every text under the alias of a
// concept-valued node that is not already a UUID is looked up as a label in
// the node's collection and replaced by the concept's id. Also lists the
// collections a tree refers to, without resolving anything.
//
// Pure functions over JSON values; the walks use an explicit stack, so a tree
// of any depth is handled without recursion.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <concepts>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "datatypes/datatypes.hpp"
#include "graph/static_graph.hpp"
#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/value_tape.hpp"
#include "json/writer.hpp"
#include "label_resolution/concept_lookup.hpp"
#include "util/spare_block.hpp"
#include "util/text_map.hpp"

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

// A quick answer, without hashing, that a key is not an alias of a map:
// a bit per (length, first, middle and last byte) class, set for each alias.
// A key it lets pass may still be absent. Made once per map.
class AliasFilter {
 public:
  // Lets every key pass.
  AliasFilter() = default;
  explicit AliasFilter(const AliasMap& aliases);
  // The same for a set of keys.
  template <class V>
  explicit AliasFilter(const util::TextMap<V>& keys) : all_(false) {
    for (const auto& [key, value] : keys) add(key);
  }
  [[nodiscard]] bool may_hold(std::string_view key) const {
    if (all_) return true;
    const std::size_t b = bit_of(key);
    return (bits_[b >> 6] >> (b & 63)) & 1;
  }

 private:
  static std::size_t bit_of(std::string_view key) {
    if (key.empty()) return 0;
    const auto at = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(key[i])); };
    return (key.size() * 0x9E5u + at(0) * 0x3Bu + at(key.size() / 2) * 0x1Fu + at(key.size() - 1) * 0x65u) & 4095;
  }
  void add(std::string_view key) {
    const std::size_t b = bit_of(key);
    bits_[b >> 6] |= std::uint64_t{1} << (b & 63);
  }
  std::array<std::uint64_t, 64> bits_{};
  bool all_ = true;
};

// The aliases of a graph's data nodes whose own values hold no labels: a
// file's media type or a GeoJSON feature's "type" stands under a key inside
// such a value, and is not the value of the node that key names. The walks
// pass by those values, at any depth.
//
// An alias is one of them when every node of the graph that has it holds
// data (a datatype, not "semantic") and resolves no labels, and the alias is
// not mapped to a collection (a mapped alias is always walked). Under the
// alias of such a node without children the whole value is passed by. A
// node with children is a branch: an object under its alias (its value, or
// an element of the array there) is walked for its children's members only
// ("_", the node's own value, only when "_" is mapped), and arrays among the
// elements of the array under it (its own values, one per tile, as a file
// list's) are passed by.
class ValueAliases {
 public:
  // A node as these aliases are chosen from it, with its children's aliases.
  struct Node {
    std::string_view alias;
    std::string_view datatype;
    bool has_children;
    bool resolves_labels;
    std::vector<std::string_view> children = {};
  };
  // What is passed by under an alias.
  struct Under {
    bool whole = false;  // the whole value
    // Else, a branch: the members of its objects that are walked.
    std::unordered_set<std::string, util::TextHash, std::equal_to<>> kept;
    [[nodiscard]] bool keeps(std::string_view key) const { return kept.contains(key); }
  };
  // None: every member is walked.
  ValueAliases() = default;
  ValueAliases(std::span<const Node> nodes, const AliasMap& aliases);
  // What is passed by under `key` (null: nothing).
  [[nodiscard]] const Under* under(std::string_view key) const {
    if (set_.empty() || !filter_.may_hold(key)) return nullptr;
    auto it = set_.find(key);
    return it == set_.end() ? nullptr : &it->second;
  }
  [[nodiscard]] bool empty() const { return set_.empty(); }

 private:
  util::TextMap<Under> set_;
  AliasFilter filter_;
};

// From a graph's JSON value (plain or wrapped, as for
// build_alias_to_collection_map): a node's children are the "rangenode_id"s
// of the elements of "edges" whose "domainnode_id" is its "nodeid"; a node
// without a text "nodeid" is walked as before.
ValueAliases value_aliases_of(const json::Value& graph, const LabelResolutionConfig& config, const AliasMap& aliases);

// From a prepared graph (its nodes, `children_of(node id)` and
// `rendered_children(node id)`), whose nodes resolve labels as
// resolves_labels tells.
template <class Prepared, class F>
[[nodiscard]] ValueAliases value_aliases_of(const Prepared& graph, const AliasMap& aliases, F&& extension_resolves) {
  std::vector<ValueAliases::Node> nodes;
  for (const auto& n : graph.graph().nodes) {
    if (!n.alias) continue;
    const auto& children = graph.children_of(n.nodeid);  // a shared list
    ValueAliases::Node node{std::string_view(*n.alias), std::string_view(n.datatype), children && !children->empty(),
                            resolves_labels(n.datatype, extension_resolves)};
    for (const auto* child : graph.rendered_children(n.nodeid)) node.children.push_back(*child->node->alias);
    nodes.push_back(std::move(node));
  }
  return ValueAliases(nodes, aliases);
}

// The collections of mapped aliases under which a text occurs (`values`,
// when given: the members passed by).
CollectionSet find_needed_collections(const json::Value& tree, const AliasMap& aliases,
                                      const ValueAliases* values = nullptr);

namespace detail {

// An entry of the walk's stack: a value, the alias it stands under.
template <class V>
struct WalkItem {
  V* value;
  std::string_view alias;  // points at a key of the tree (or the caller's)
  // The alias's collection id once looked up (null: none, or no alias).
  const std::string* collection;
  bool looked_up;  // no alias: true, with no collection
  // When the value stands under a branch's alias (its value, or an element
  // of the array there): what the branch passes by (ValueAliases).
  const ValueAliases::Under* branch = nullptr;
};
// The walk's stack, whose room stays with the thread (walks of many small
// values come one after another); a walk begun while another is under way
// on the thread starts with none.
template <class V>
using WalkStack = util::KeptBlock<std::vector<WalkItem<V>>, util::spare_cap::kLabelWalk>;

// One step of the walk shared by resolving and scanning: calls `leaf(text,
// collection id, alias)` for every text that stands under a mapped alias, in
// document order (object members in key order). An object with "_value" is
// entered only through that member, under the alias it stands under.
// `alias`: the key `tree` stands under, when it is a part of a larger tree
// (null: none, the root).
//
// Only texts and containers are visited (numbers, booleans and nulls can
// hold no label), and a key is looked up in the map once, when a text or an
// array first stands under it: the elements of an array share the answer.
// `filter`, when given, is the map's (keys it refuses are not looked up).
// `values`, when given: what is passed by under their aliases (and so under
// `alias`, the key `tree` stands under).
// `InOrder` false: the texts in any order (each once), for a caller to whom
// it makes no difference.
template <bool InOrder = true, class V, class Leaf>
void walk(V& tree, const AliasMap& aliases, Leaf&& leaf, const std::string_view* alias = nullptr,
          const AliasFilter* filter = nullptr, const ValueAliases* values = nullptr) {
  const ValueAliases::Under* start = alias && values ? values->under(*alias) : nullptr;
  if (start && start->whole) return;
  if (auto* s = tree.as_string()) {
    // A lone text needs no stack.
    if (!alias || (filter && !filter->may_hold(*alias))) return;
    auto it = aliases.find(*alias);
    if (it != aliases.end()) leaf(*s, it->second, *alias);
    return;
  }
  if (!tree.is_array() && !tree.is_object()) return;
  using Item = WalkItem<V>;
  auto collection_of = [&](Item& item) {
    if (!item.looked_up) {
      item.looked_up = true;
      item.collection = nullptr;
      if (filter && !filter->may_hold(item.alias)) return item.collection;
      auto it = aliases.find(item.alias);
      item.collection = it != aliases.end() ? &it->second : nullptr;
    }
    return item.collection;
  };
  auto holds_texts = [](const V& v) { return v.is_string() || v.is_array() || v.is_object(); };
  WalkStack<V> kept;
  std::vector<Item>& stack = *kept;
  stack.push_back(Item{&tree, alias ? *alias : std::string_view(), nullptr, alias == nullptr, start});
  while (!stack.empty()) {
    Item item = stack.back();
    stack.pop_back();
    V& v = *item.value;
    if (auto* s = v.as_string()) {
      if (const std::string* c = collection_of(item)) leaf(*s, *c, item.alias);
    } else if (auto* a = v.as_array()) {
      // Elements are pushed in reverse, so that they are visited in order.
      // Texts under no mapped alias are passed by, and so are arrays there
      // that hold no container (a list of coordinates): only an object's
      // keys could bring a mapped alias in.
      const bool unmapped = !collection_of(item);
      for (auto e = a->rbegin(); e != a->rend(); ++e) {
        if (!holds_texts(*e)) continue;
        if (unmapped && e->is_string()) continue;
        if (item.branch && e->is_array()) continue;
        if (!InOrder && e->is_string()) {
          leaf(*e->as_string(), *item.collection, item.alias);
          continue;
        }
        if (const auto* inner = e->as_array(); unmapped && inner &&
                                               std::none_of(inner->begin(), inner->end(), [](const json::Value& x) {
                                                 return x.is_array() || x.is_object();
                                               }))
          continue;
        stack.push_back(Item{&*e, item.alias, item.collection, item.looked_up, item.branch});
      }
    } else if (auto* o = v.as_object()) {
      if (auto* inner = o->find("_value")) {
        if (holds_texts(*inner)) stack.push_back(Item{inner, item.alias, item.collection, item.looked_up});
        continue;
      }
      for (auto m = o->end(); m != o->begin();) {
        --m;
        if (!holds_texts(m->value) || (item.branch && !item.branch->keeps(m->key))) continue;
        const ValueAliases::Under* under = values ? values->under(m->key) : nullptr;
        if (under && under->whole) continue;
        Item member{&m->value, std::string_view(m->key), nullptr, false, under};
        if constexpr (!InOrder) {
          if (auto* text = m->value.as_string()) {
            if (const std::string* c = collection_of(member)) leaf(*text, *c, member.alias);
            continue;
          }
        }
        stack.push_back(member);
      }
    }
  }
}

// The walk's texts in a value on a tape, the one at entry `i`, standing
// under `alias` (the key of its member): calls `leaf(entry, collection id)`
// for each String entry the walk of the same value as a json::Value
// visits, in the tape's order (the calls may change the tape's texts). The
// tape's objects are the parsed objects
// (keys in byte order, each once), so the texts are the same, except where
// an object holds a "_value" member (its siblings are passed by): such a
// value is not walked here, and false is answered before any call.
// `values`, when given, as for walk (what it passes by is skipped on the
// tape). `element`: the value is an element of the array under `alias`
// (rather than the whole value there): an array passed by when `alias` is a
// branch's.
// One pass over the value's entries, its open containers on a stack.
template <class Leaf>
bool walk_tape(const json::ValueTape& tape, std::size_t i, const AliasMap& aliases, Leaf&& leaf,
               std::string_view alias, const AliasFilter& filter, const ValueAliases* values = nullptr,
               bool element = false) {
  using Kind = json::ValueTape::Entry::Kind;
  // The key last looked up and its collection (null: none mapped).
  std::string_view looked_up;
  const std::string* collection = nullptr;
  bool any_looked_up = false;
  auto collection_of = [&](std::string_view key) {
    if (!any_looked_up || key != looked_up) {
      any_looked_up = true;
      looked_up = key;
      collection = nullptr;
      if (filter.may_hold(key))
        if (auto it = aliases.find(key); it != aliases.end()) collection = &it->second;
    }
    return collection;
  };
  const ValueAliases::Under* start = values ? values->under(alias) : nullptr;
  const json::ValueTape::Entry& top = tape.entry(i);
  if (start && (start->whole || (element && top.kind == Kind::Array))) return true;
  if (top.kind == Kind::String) {
    if (const std::string* c = collection_of(alias)) leaf(i, *c);
    return true;
  }
  if ((top.kind != Kind::Array && top.kind != Kind::Object) || top.count == 0) return true;
  // The texts found, called on once the whole value is known to hold no
  // "_value" member; and the containers open, with the members or items
  // not yet begun. Most values are small: both start in place.
  struct Found {
    std::size_t entry;
    const std::string* collection;
  };
  struct Open {
    std::uint32_t left;
    bool object;
    const ValueAliases::Under* branch;  // when it stands under a branch's alias
    std::string_view alias;             // an array's, for its items
  };
  constexpr std::size_t kInPlace = 16;
  std::array<Found, kInPlace> found_in_place;
  std::vector<Found> found_more;
  std::size_t found = 0;
  std::array<Open, kInPlace> open_in_place;
  std::vector<Open> open_more;
  std::size_t open = 0;
  auto open_at = [&](std::size_t k) -> Open& { return k < kInPlace ? open_in_place[k] : open_more[k - kInPlace]; };
  std::size_t at = i;
  // The branch the next value stands under, if any.
  const ValueAliases::Under* branch = start;
  for (;;) {
    const json::ValueTape::Entry& e = tape.entry(at);
    if (e.kind == Kind::String) {
      if (const std::string* c = collection_of(alias)) {
        if (found < kInPlace)
          found_in_place[found] = Found{at, c};
        else
          found_more.push_back(Found{at, c});
        ++found;
      }
    } else if ((e.kind == Kind::Array || e.kind == Kind::Object) && e.count > 0) {
      const Open o{e.count, e.kind == Kind::Object, branch, alias};
      if (open < kInPlace)
        open_in_place[open] = o;
      else
        open_more.push_back(o);
      ++open;
    }
    ++at;
    // The next value, past the containers it ends and the members passed by.
    for (;;) {
      while (open > 0 && open_at(open - 1).left == 0) {
        if (--open >= kInPlace) open_more.pop_back();
      }
      if (open == 0) break;
      Open& o = open_at(open - 1);
      --o.left;
      if (!o.object) {
        alias = o.alias;
        branch = o.branch;
        if (!branch || tape.entry(at).kind != Kind::Array) break;
        at = tape.skip(at);
        continue;
      }
      alias = tape.text(tape.entry(at++));
      if (alias == "_value") return false;
      if (!o.branch || o.branch->keeps(alias)) {
        branch = values ? values->under(alias) : nullptr;
        if (!branch || !branch->whole) break;
      }
      at = tape.skip(at);
    }
    if (open == 0) break;
  }
  for (std::size_t k = 0; k < found; ++k) {
    const Found& f = k < kInPlace ? found_in_place[k] : found_more[k - kInPlace];
    leaf(f.entry, *f.collection);
  }
  return true;
}

std::string missing_label_text(std::string_view label, std::string_view collection_id, std::string_view alias);
LabelResolutionError report(std::vector<std::string> errors);
bool is_uuid_text(std::string_view text);

}  // namespace detail

// The tree with every resolvable label replaced by its concept id. With
// `strict`, the whole tree is walked and every label not found is reported
// at once; without it a label not found stays as it is and nothing fails.
// `filter`, when given, is the map's (see AliasFilter); `values`, when
// given, the members passed by (see ValueAliases).
template <ConceptLookup L>
[[nodiscard]] std::expected<json::Value, LabelResolutionError> resolve_labels(json::Value tree,
                                                                               const AliasMap& aliases,
                                                                               const L& lookup, bool strict,
                                                                               const AliasFilter* filter = nullptr,
                                                                               const ValueAliases* values = nullptr) {
  std::vector<std::string> errors;
  detail::walk(tree, aliases, [&](std::string& text, const std::string& collection_id, std::string_view alias) {
    if (detail::is_uuid_text(text)) return;
    if (std::optional<std::string> id = lookup.lookup_by_label(collection_id, text)) {
      text = std::move(*id);
    } else if (strict) {
      errors.push_back(detail::missing_label_text(text, collection_id, alias));
    }
  }, nullptr, filter, values);
  if (!errors.empty()) return std::unexpected(detail::report(std::move(errors)));
  return tree;
}

// Parses both texts, resolves the tree and returns it as compact JSON text
// with the needed collections. With no resolvable node the tree text comes
// back exactly as given. The members under the graph's value aliases (see
// ValueAliases) are passed by.
template <ConceptLookup L>
[[nodiscard]] std::expected<std::pair<std::string, CollectionSet>, LabelResolutionError> resolve_labels_full(
    std::string_view tree_json, std::string_view graph_json, const L& lookup, const LabelResolutionConfig& config) {
  json::Result<json::Value> tree = json::parse(tree_json);
  if (!tree) return std::unexpected(LabelResolutionError{"Failed to parse tree JSON: " + tree.error(), {}});
  json::Result<json::Value> graph = json::parse(graph_json);
  if (!graph) return std::unexpected(LabelResolutionError{"Failed to parse graph JSON: " + graph.error(), {}});
  const AliasMap aliases = build_alias_to_collection_map(*graph, config);
  if (aliases.empty()) return std::pair{std::string(tree_json), CollectionSet{}};
  const ValueAliases values = value_aliases_of(*graph, config, aliases);
  CollectionSet needed = find_needed_collections(*tree, aliases, &values);
  auto resolved = resolve_labels(std::move(*tree), aliases, lookup, config.strict, nullptr, &values);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  // The JSON writer cannot fail on a value, so the serialisation failure of
  // the interface never arises here.
  return std::pair{json::to_string(*resolved), std::move(needed)};
}

}  // namespace brintel::label_resolution
