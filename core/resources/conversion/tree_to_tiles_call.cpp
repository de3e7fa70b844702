#include "resources/conversion/tree_to_tiles_call.hpp"

#include <utility>

#include "json/reader.hpp"
#include "registry/extension_pass.hpp"
#include "registry/registry.hpp"
#include "resources/conversion/tree_to_tiles.hpp"

namespace brintel::resources {

namespace {

// Beside the concept datatypes, those whose extension handler resolves markers.
struct ExtensionResolves {
  extension_type_registry::ExtensionTypes types = registry::extension_types();
  bool operator()(std::string_view datatype) const {
    const extension_type_registry::RegisteredType* type = types->find(datatype);
    return type && type->capabilities.can_resolve_markers;
  }
};

}  // namespace

label_resolution::AliasMap label_alias_map(const PreparedGraph& graph) {
  return label_resolution::alias_map_of(graph.collection_nodes(), ExtensionResolves{});
}

GraphAliases::GraphAliases(label_resolution::AliasMap made, const PreparedGraph& graph,
                           const extension_type_registry::ExtensionTypes& handlers)
    : map(std::move(made)),
      filter(map),
      values(label_resolution::value_aliases_of(graph, map, ExtensionResolves{handlers})),
      keys(label_resolution::label_keys_of(graph, map, &values)),
      camel(graph, map, values),
      handlers(handlers) {}

std::size_t GraphAliases::approximate_bytes() const {
  constexpr std::size_t kEntry = 96;  // a map entry with its texts, or a key's answers
  return sizeof(*this) + (map.size() + keys.size()) * kEntry;
}

std::shared_ptr<const GraphAliases> graph_aliases(const std::shared_ptr<const PreparedGraph>& graph) {
  using registry::Derived;
  const extension_type_registry::ExtensionTypes handlers = registry::extension_types();
  const auto kept =
      std::static_pointer_cast<const GraphAliases>(registry::derived(graph->graph(), Derived::Labels, graph.get()));
  if (kept && kept->handlers.lock() == handlers) return kept;
  // Made with no lock held; callers at once both make them, and the first
  // store is kept (either is the same). One made under a table that was
  // replaced meanwhile is answered to its caller and replaced in its turn.
  auto made = std::make_shared<const GraphAliases>(
      label_resolution::alias_map_of(graph->collection_nodes(), ExtensionResolves{handlers}), *graph, handlers);
  const auto stored = std::static_pointer_cast<const GraphAliases>(registry::keep_derived(
      graph->graph(), Derived::Labels, made, made->approximate_bytes(), graph.get(), kept.get()));
  return stored->handlers.lock() == handlers ? stored : made;
}

std::optional<std::string> resolve_tree_labels(json::Value& tree, const std::shared_ptr<const PreparedGraph>& graph,
                                               const rdm_cache::RdmCache& cache, bool strict, bool from_camel) {
  const std::shared_ptr<const GraphAliases> aliases = graph_aliases(graph);
  // With no node to resolve, the walk would change nothing.
  if (aliases->map.empty()) return std::nullopt;
  auto resolved =
      label_resolution::resolve_labels(std::move(tree), aliases->map, rdm_cache::concept_lookup(cache), strict,
                                       &aliases->filter, &aliases->values, from_camel ? &aliases->camel : nullptr);
  if (!resolved) return std::move(resolved.error().message);
  tree = std::move(*resolved);
  return std::nullopt;
}

namespace {

using Failure = std::unexpected<TreeCallFailure>;

Failure value_failure(std::string message) {
  return Failure(TreeCallFailure{TreeCallFailure::Kind::Value, std::move(message)});
}

// What a call has read of its tree and found for it on the way.
struct TreeInput {
  std::optional<TreeText> text;  // the tree as tokens, while it is read that way
  json::Value tree;              // else the parsed tree
  json::RepeatedKey repeats;     // what its parse found repeated (strict)
  registry::GraphHandle graph;
  std::shared_ptr<const PreparedGraph> prepared;
  registry::DerivedHandle binding;  // asked for by the caller (TreeCall::with_binding)
  // The labels' cache, when it was told before the tokens were read.
  std::optional<const rdm_cache::RdmCache*> early;
  std::shared_ptr<const GraphAliases> aliases;
};

// The registered graph with its prepared form (and the Binding slot when
// asked for), from one registry lookup once the prepared form is made.
void find_graph(TreeInput& in, const TreeCall& call) {
  RegisteredPrepared found = registered_prepared(call.graph_id, call.with_binding);
  in.graph = std::move(found.graph);
  in.prepared = std::move(found.prepared);
  in.binding = std::move(found.binding);
}

// Reads the tree as tokens when the graph is registered (one not registered
// is reported later, after the text's faults), with its labels resolved in
// the values as they are read against the cache the later steps take, when
// that can be told here without a failure (a wrong cache is reported in its
// turn later, and the cache found there must be this one).
void read_tree_tokens(TreeInput& in, const TreeCall& call, TreeCacheSource& caches) {
  find_graph(in, call);
  if (!in.graph) return;
  in.early = caches.peek();
  const rdm_cache::RdmCache* cache = in.early.value_or(nullptr);
  if (cache) in.aliases = graph_aliases(in.prepared);
  if (!in.aliases || in.aliases->map.empty()) {
    in.text.emplace(call.tree_text, *in.prepared, 0, nullptr, call.strict);
    return;
  }
  const auto lookup = rdm_cache::concept_lookup(*cache);
  const TreeLabels labels{in.aliases->map,
                          in.aliases->filter,
                          [lookup](std::string_view collection_id, std::string_view label) {
                            return lookup.lookup_by_label(collection_id, label);
                          },
                          call.strict,
                          &in.aliases->values,
                          &in.aliases->keys};
  in.text.emplace(call.tree_text, *in.prepared, 0, &labels, call.strict);
}

// Leaves the tokens for the parsed tree; the text's fault when it does not
// parse. With `strict`, the keys its objects repeat are noted.
std::optional<std::string> parse_tree(TreeInput& in, std::string_view text, bool strict) {
  in.text.reset();
  auto parsed = json::parse(text, strict ? &in.repeats : nullptr);
  if (!parsed) return "Failed to parse tree: " + parsed.error();
  in.tree = std::move(*parsed);
  return std::nullopt;
}

// The tokens hold the labels resolved when they were resolved against the
// labels' cache (or there is none to resolve against); else (a label not
// found, a tree the parsed walk must resolve) the parsed tree is resolved,
// and reports what it does not find.
bool tokens_hold_labels(const TreeInput& in, const rdm_cache::RdmCache* cache) {
  return cache == in.early.value_or(nullptr) && in.text->labels_resolved() && (!cache || in.aliases);
}

// The tree's tiles as whole resources, with the extension pass over their
// tiles when handlers are registered.
std::expected<BusinessDataWrapper, TreeCallFailure> tree_resources(
    RoutedTiles& routed, const graph::StaticGraph& graph, const TreeToTilesOptions& options,
    const std::optional<json::Value>& scopes, const extension_type_registry::ExtensionTypes& handlers,
    TreeCacheSource& caches) {
  BusinessDataWrapper wrapper = routed.take_resources();
  std::vector<StaticResource>& resources = wrapper.business_data.resources;
  if (scopes)
    for (StaticResource& r : resources) r.scopes = *scopes;
  if (options.has_extension_handlers) {
    const extension_type_registry::ExtensionPass pass(handlers, graph);
    const std::shared_ptr<const rdm_cache::RdmCache> marker_cache = caches.markers();
    for (StaticResource& r : resources)
      if (auto failed = pass.apply(r.tiles, marker_cache.get(), options.strict, 0))
        return value_failure(std::move(*failed));
  }
  return wrapper;
}

// Converts the tree read into `in`, with the extension datatypes' handlers
// as they are when it starts.
std::expected<TreeCallResult, TreeCallFailure> converted_tree(TreeInput& in, const TreeIds& ids,
                                                              TreeToTilesOptions& options,
                                                              std::optional<json::Value> scopes,
                                                              TreeCacheSource& caches) {
  // Held to the end, so the handlers used are the ones seen here.
  const extension_type_registry::ExtensionTypes handlers = registry::extension_types();
  options.has_extension_handlers = !handlers->handlers.empty();
  // The call's ids replace the tree's.
  auto routed = routed_tree_to_tiles(in.text ? &*in.text : nullptr, &in.tree, TreeIdRule{&ids, std::nullopt},
                                     *in.prepared, options, &in.repeats);
  in.text.reset();
  if (!routed) return value_failure(std::move(routed.error()));
  ConvertedResource* one = std::get_if<ConvertedResource>(&routed->tiles);
  if (one && !options.has_extension_handlers) {
    // One tree: its tiles in the converted form (extension handlers, and
    // arrays of trees, take whole resources).
    if (scopes) one->resource.scopes = std::move(*scopes);
    return TreeCallResult{in.prepared, routed->route, std::move(*one), std::move(in.binding)};
  }
  auto resources = tree_resources(*routed, *in.graph, options, scopes, handlers, caches);
  if (!resources) return Failure(std::move(resources.error()));
  return TreeCallResult{in.prepared, routed->route, std::move(*resources), std::move(in.binding)};
}

}  // namespace

std::expected<TreeCallResult, TreeCallFailure> tree_to_tiles_call(const TreeCall& call, TreeCacheSource& caches) {
  TreeToTilesOptions options;
  options.strict = call.strict;
  if (call.id_key) options.id_key = std::string(*call.id_key);
  options.from_camel = call.from_camel;
  // Read as tokens when the options walk them and the text is one object:
  // the steps below in the same order, with the same errors, labels resolved
  // in the tokens' values and the tree walked from its tokens. The tokens
  // are read for the walk over the graph, so the graph is looked up first.
  TreeInput in;
  if (options.walks_tokens()) read_tree_tokens(in, call, caches);
  if (!in.text || !in.text->is_object())
    if (auto failed = parse_tree(in, call.tree_text, call.strict)) return value_failure(std::move(*failed));
  std::optional<json::Value> scopes;
  if (call.scopes_text) {
    auto s = json::parse(*call.scopes_text);
    if (!s) return value_failure("Failed to parse scopes: " + s.error());
    scopes = std::move(*s);
  }
  if (!in.graph) {
    find_graph(in, call);
    if (!in.graph)
      return Failure(TreeCallFailure{TreeCallFailure::Kind::GraphNotRegistered, std::string(call.graph_id)});
  }
  // The cache told above, when it was told there: nothing since could change
  // it. Else found here, where a failure is reported.
  const rdm_cache::RdmCache* cache = nullptr;
  if (in.early)
    cache = *in.early;
  else if (!caches.find(cache))
    return Failure(TreeCallFailure{TreeCallFailure::Kind::CacheNotFound, {}});
  if (in.text && !tokens_hold_labels(in, cache))
    if (auto failed = parse_tree(in, call.tree_text, call.strict)) return value_failure(std::move(*failed));
  if (!in.text && cache)
    if (auto failed = resolve_tree_labels(in.tree, in.prepared, *cache, call.strict, call.from_camel))
      return value_failure(std::move(*failed));
  return converted_tree(in, TreeIds{call.resource_id, call.graph_id}, options, std::move(scopes), caches);
}

}  // namespace brintel::resources
