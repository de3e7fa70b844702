// One conversion of a tree text to tiles as the module's single-tree call
// makes it: which route reads the tree (its tokens, or the parsed tree),
// which reference-data cache its labels are resolved against and when, the
// order its failures come in, and the extension pass over its tiles. The
// caller reads the arguments and makes the result's objects.
//
// Runs on the calling thread; the graphs' alias answers (graph_aliases) are
// made once per graph and handler table, kept in the graph's registry entry
// and shared by every caller.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/value.hpp"
#include "label_resolution/label_resolution.hpp"
#include "rdm/rdm_cache.hpp"
#include "registry/extension_type_registry.hpp"
#include "resources/conversion/converted_resource.hpp"
#include "resources/conversion/label_keys.hpp"
#include "resources/conversion/prepared_graph.hpp"
#include "resources/conversion/tree_to_tiles.hpp"
#include "resources/records/records.hpp"

namespace brintel::resources {

// Node alias to reference-data collection for the graph's concept nodes and
// the nodes of extension datatypes whose handler (in the current table)
// resolves markers; among nodes sharing an alias the last in graph order wins.
[[nodiscard]] label_resolution::AliasMap label_alias_map(const PreparedGraph& graph);

// What the label walks of a graph ask for each of its aliases: the alias map
// and its filter, the aliases whose values the walk passes by, both answers
// for each alias of the graph's alias index (for a reading that knows which
// node a key names), and the nodes the members of a tree with camel-case
// keys are read as.
struct GraphAliases {
  GraphAliases(label_resolution::AliasMap made, const PreparedGraph& graph,
               const extension_type_registry::ExtensionTypes& handlers);
  GraphAliases(const GraphAliases&) = delete;  // `keys` and `camel` refer into `map` and `values`
  GraphAliases& operator=(const GraphAliases&) = delete;
  label_resolution::AliasMap map;
  label_resolution::AliasFilter filter;
  label_resolution::ValueAliases values;
  std::vector<label_resolution::KeyAnswers> keys;
  CamelLabelKeys camel;
  // Roughly the bytes held (counted by the registry while a graph's entry
  // keeps them).
  std::size_t approximate_bytes() const;
  // The handler table they were made under (the map depends on it).
  std::weak_ptr<const extension_type_registry::ExtensionTypeRegistry> handlers;
};

// The alias answers of a prepared graph under the current handler table:
// made once per pair and shared, since they depend on nothing else. Kept in
// the registry entry of the graph when `graph` is its prepared form
// (registry::Derived::Labels), and replaced there when made under another
// table; made for the caller alone otherwise. Thread-safe.
[[nodiscard]] std::shared_ptr<const GraphAliases> graph_aliases(const std::shared_ptr<const PreparedGraph>& graph);

// Resolves labels in the tree in place against `cache`, its keys read as
// the conversion reads them (`from_camel`); the message of a strict failure.
[[nodiscard]] std::optional<std::string> resolve_tree_labels(json::Value& tree,
                                                             const std::shared_ptr<const PreparedGraph>& graph,
                                                             const rdm_cache::RdmCache& cache, bool strict,
                                                             bool from_camel = false);

// Where a call finds its reference data. The caller's answers depend on its
// argument (a cache it was given, else the process-wide one); a source that
// cannot find the labels' cache records why, to report it in its turn.
class TreeCacheSource {
 public:
  // The cache labels are resolved against (null: none) when it can be told
  // without a failure; none when finding it would fail.
  virtual std::optional<const rdm_cache::RdmCache*> peek() = 0;
  // The same, where a failure is recorded: false then.
  virtual bool find(const rdm_cache::RdmCache*& cache) = 0;
  // The cache the extension handlers' marker resolvers are handed (null: none).
  virtual std::shared_ptr<const rdm_cache::RdmCache> markers() = 0;

 protected:
  ~TreeCacheSource() = default;
};

// A call's arguments, as texts and flags.
struct TreeCall {
  std::string_view tree_text;
  std::string_view resource_id;
  std::string_view graph_id;
  bool from_camel = false;
  bool strict = true;
  std::optional<std::string_view> id_key;
  std::optional<std::string_view> scopes_text;  // JSON text set as each resource's scopes
  // Also take the graph entry's Binding slot in the same registry lookup
  // (TreeCallResult::binding); only a caller holding the interpreter lock
  // may ask, as the slot holds Python objects.
  bool with_binding = false;
};

struct TreeCallResult {
  std::shared_ptr<const PreparedGraph> graph;
  // The route that read the tree: its tokens (labels resolved as they were
  // read), or the parsed tree (camel-case keys, a text that is not one
  // object, a graph not registered when the tokens would be read, labels the
  // tokens leave to the parsed walk).
  TreeRoute route = TreeRoute::Tokens;
  // One tree with no extension handler registered: its tiles in the
  // converted form; otherwise (handlers, or an array of trees) whole
  // resources, after the extension pass.
  std::variant<ConvertedResource, BusinessDataWrapper> tiles;
  // The entry's Binding slot made from `graph`, when asked for and made
  // (null otherwise): the binding's keys without a lookup of their own.
  registry::DerivedHandle binding;
};

// Why a call failed, in the first step that failed: the tree's text, the
// scopes' text, the graph (not registered; the message is its id), the
// labels' cache (recorded by the source; no message), label resolution, the
// conversion, the extension pass.
struct TreeCallFailure {
  enum class Kind : std::uint8_t { Value, GraphNotRegistered, CacheNotFound };
  Kind kind = Kind::Value;
  std::string message;
};

[[nodiscard]] std::expected<TreeCallResult, TreeCallFailure> tree_to_tiles_call(const TreeCall& call,
                                                                                TreeCacheSource& caches);

}  // namespace brintel::resources
