// Label resolution in trees against an explicit cache, and the collections a
// tree needs.
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.hpp"
#include "label_resolution/label_resolution.hpp"
#include "rdm_cache_py.hpp"
#include "rdm_common_py.hpp"

namespace brintel::python::rdm_cache_py {

namespace {

// The names stand in the same order as the outputs given to read_args in resolve_labels, so a
// parameter inserted here needs its output at the same position there.
constexpr Params kResolveParams{"tree_json",
                                "graph_json",
                                "cache",
                                optional("resolvable_datatypes"),
                                optional("config_keys"),
                                optional("strict", "False")};

PyObject* resolve_labels(PyObject*, const Call& call) {
  std::string_view tree, graph;
  // Declared outside the converter so that the borrow lasts until the function returns: `cache`
  // points into the Python object and is still read after the arguments are done.
  Borrow borrow;
  const CacheValue* cache = nullptr;
  // The lists are optional: None takes the defaults, an empty list stays empty.
  label_resolution::LabelResolutionConfig config;
  auto cache_arg = [&](PyObject* value, const char* name, const CacheValue*& out) {
    PyTypeObject* type = cache_type();
    // A null class object skips instance_arg, leaves `out` null and makes the converter report
    // failure, so `cache` is not null once read_args has succeeded.
    out = type ? instance_arg<CacheValue>(value, type, name, borrow) : nullptr;
    return out != nullptr;
  };
  // The optional arguments are read straight into `config`, so what the caller leaves out keeps
  // the value that a new LabelResolutionConfig starts with.
  if (!read_args(call, kResolveParams, tree, graph, converted(cache, cache_arg), or_none(config.resolvable_datatypes),
                 or_none(config.config_keys), config.strict))
    return nullptr;
  auto resolved = label_resolution::resolve_labels_full(tree, graph, rdm_cache::concept_lookup(cache->inner), config);
  if (!resolved) return raise(Error::Value, resolved.error().message);
  Ref text(str_result(resolved->first));
  if (!text) return nullptr;
  // The ids are copied into a vector for str_list_result, and the list keeps the iteration order
  // of the set.
  Ref needed(str_list_result(std::vector<std::string>(resolved->second.begin(), resolved->second.end())));
  if (!needed) return nullptr;
  // PyTuple_Pack takes its own references to both items, so `text` and `needed` can still drop
  // theirs on return. If it fails, its null goes back to Python with the error already set.
  return PyTuple_Pack(2, text.get(), needed.get());
}

constexpr Params kNeededParams{"tree_json", "graph_json", optional("resolvable_datatypes"), optional("config_keys")};

PyObject* get_needed_collections(PyObject*, const Call& call) {
  std::string_view tree_text, graph_text;
  label_resolution::LabelResolutionConfig config;
  if (!read_args(call, kNeededParams, tree_text, graph_text, or_none(config.resolvable_datatypes),
                 or_none(config.config_keys)))
    return nullptr;
  // The tree is parsed before the graph, so when both texts are malformed the caller hears about
  // the tree only.
  auto tree = json::parse(tree_text);
  if (!tree) return raise(Error::Value, "Invalid tree JSON: " + tree.error());
  auto graph = json::parse(graph_text);
  if (!graph) return raise(Error::Value, "Invalid graph JSON: " + graph.error());
  // The order of these three steps is fixed: the alias map feeds value_aliases_of, and the search
  // through the tree needs both results. `config` takes part only in the first two, so the
  // optional arguments act through these maps.
  const label_resolution::AliasMap aliases = label_resolution::build_alias_to_collection_map(*graph, config);
  const label_resolution::ValueAliases values = label_resolution::value_aliases_of(*graph, config, aliases);
  const label_resolution::CollectionSet needed = label_resolution::find_needed_collections(*tree, aliases, &values);
  return str_list_result(std::vector<std::string>(needed.begin(), needed.end()));
}

const Entry kEntries[] = {
    function_entry<resolve_labels, "resolve_labels", kResolveParams,
                   "Resolve label strings to UUIDs in a JSON tree.\n\n"
                   "Values under the aliases of concept nodes that are not UUIDs are looked up as\n"
                   "labels in the node's collection of `cache` and replaced by the concept's id.\n\n"
                   "Args:\n"
                   "    tree_json: the tree as JSON text.\n"
                   "    graph_json: the graph as JSON text.\n"
                   "    cache: a NativeRdmCache with the collections loaded.\n"
                   "    resolvable_datatypes: the datatypes to resolve (default [\"concept\", \"concept-list\"]).\n"
                   "    config_keys: the node configuration keys that may hold a collection id\n"
                   "        (default [\"rdmCollection\", \"controlledList\"]).\n"
                   "    strict: If True, raise errors for unresolved labels.\n\n"
                   "Returns:\n"
                   "    (resolved JSON, needed collection ids)">(),
    function_entry<get_needed_collections, "get_needed_collections", kNeededParams,
                   "Get the ids of the collections a tree needs, without resolving anything.\n\n"
                   "Use it to fetch collections before resolving labels. Arguments and defaults\n"
                   "as for resolve_labels.">(),
};

}  // namespace

// The span points at a namespace-scope array, so it stays valid after the call and the caller has
// nothing to free.
std::span<const Entry> label_resolution_entries() { return kEntries; }

}  // namespace brintel::python::rdm_cache_py
