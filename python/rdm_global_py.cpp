// The process-wide (global) reference-data cache: set, read, cleared and
// filled from Python, and shared with the conversions as an immutable snapshot.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rdm_cache_py.hpp"
#include "rdm_common_py.hpp"
#include "util/locked.hpp"

namespace brintel::python::rdm_cache_py {

using rdm_cache::RdmCollection;

namespace {

// The global reference-data cache (GLOBAL_RDM_CACHE). A poisoned lock reads as
// unset and drops writes.
//
// The stored value holds a strong reference to the loader as a plain pointer:
// a process-wide value outlives the interpreter, and must not release a
// reference at exit. Every change happens with the interpreter lock held, and
// a replaced loader is released only after the table's lock is let go, since
// releasing may run Python code that calls back into this table.

// `inner` is shared with every call that took a snapshot of it and is never
// changed while anyone else holds it: a change copies it first unless the
// slot is its only owner (copy on write, under the write lock).
struct GlobalCache {
  std::shared_ptr<rdm_cache::RdmCache> inner;
  PyObject* loader = nullptr;  // strong reference, or none
};
using GlobalSlot = std::optional<GlobalCache>;
struct GlobalRdmCacheTag {};

util::Locked<GlobalSlot>& global_rdm_cache() { return util::global<GlobalSlot, GlobalRdmCacheTag>(); }

// Puts `value` in the slot and answers what must be released in its place:
// the earlier value, or `value` itself when the write was dropped.
Ref swap_global(GlobalSlot value) {
  // A poisoned table drops the write silently: `value` then still holds the
  // new cache, released here.
  (void)global_rdm_cache().write([&](GlobalSlot& slot) { slot.swap(value); });
  return Ref(value ? value->loader : nullptr);
}

constexpr Params kCacheParam{"cache"};

PyObject* set_global_rdm_cache(const char* callable, PyObject*, PyObject* args, PyObject* kwargs) {
  Borrow borrow;
  const CacheValue* cache = sole_instance_arg<CacheValue>(callable, kCacheParam, args, kwargs, cache_type, borrow);
  if (!cache) return nullptr;
  Ref loader = Ref::borrow(cache->loader.get());
  auto inner = std::make_shared<rdm_cache::RdmCache>(cache->inner);
  Ref released = swap_global(GlobalCache{std::move(inner), loader.release()});
  return none_result();
}

PyObject* get_global_rdm_cache(PyObject*, PyObject*) {
  std::optional<CacheValue> snapshot;
  global_rdm_cache().read(
      [&](const GlobalSlot& slot) {
        if (slot) snapshot = CacheValue{*slot->inner, Ref::borrow(slot->loader)};
        return 0;
      },
      0);
  if (!snapshot) return none_result();
  PyTypeObject* type = cache_type();
  if (!type) return nullptr;
  return new_boxed(type, std::move(*snapshot));
}

PyObject* clear_global_rdm_cache(PyObject*, PyObject*) {
  Ref released = swap_global(std::nullopt);
  return none_result();
}

PyObject* has_global_rdm_cache(PyObject*, PyObject*) {
  return bool_result(global_rdm_cache().read([](const GlobalSlot& slot) { return slot.has_value(); }, false));
}

// Adds the collections to the global cache, creating an empty one without
// loader when none is set; the ids added, or none when the write was dropped.
std::vector<std::string> add_to_global(std::vector<RdmCollection>&& collections) {
  std::vector<std::string> ids;
  // A poisoned table drops the write silently and nothing is reported added.
  (void)global_rdm_cache().write([&](GlobalSlot& slot) {
    if (!slot) slot.emplace(GlobalCache{std::make_shared<rdm_cache::RdmCache>(), nullptr});
    // A snapshot some call still holds is left as it is and the change made
    // on a copy; dropping the slot's share of it frees nothing here. When the
    // slot is the only owner, the fence orders the last holder's reads before
    // the change made in place.
    if (slot->inner.use_count() != 1)
      slot->inner = std::make_shared<rdm_cache::RdmCache>(*slot->inner);
    else
      std::atomic_thread_fence(std::memory_order_acquire);
    ids = add_all(*slot->inner, std::move(collections));
  });
  return ids;
}

constexpr Params kCollectionParam{"collection"};

PyObject* add_collection_to_global_cache(const char* callable, PyObject*, PyObject* args, PyObject* kwargs) {
  Borrow borrow;
  const CollectionValue* collection =
      sole_instance_arg<CollectionValue>(callable, kCollectionParam, args, kwargs, collection_type, borrow);
  if (!collection) return nullptr;
  std::vector<RdmCollection> one;
  one.push_back(collection->inner);
  add_to_global(std::move(one));
  return none_result();
}

PyObject* add_from_skos_xml_to_global_cache(const char* callable, PyObject*, PyObject* args, PyObject* kwargs) {
  std::array<std::string_view, 2> a;
  if (!text_args(callable, kSkosXmlParams, args, kwargs, a)) return nullptr;
  // Read and converted before the table's lock is taken.
  auto collections = read_skos_collections(a[0], a[1]);
  if (!collections) return nullptr;
  return str_list_result(add_to_global(std::move(*collections)));
}

const Entry kEntries[] = {
    function_entry<set_global_rdm_cache, "set_global_rdm_cache", kCacheParam,
        "Set the global RDM cache for automatic label resolution.\n\n"
        "Once set, functions such as json_tree_to_tiles resolve label strings to UUIDs\n"
        "through it. The cache is copied, so the caller's cache stays usable.\n\n"
        "Example:\n"
        "    cache = NativeRdmCache()\n"
        "    cache.add_collection(NativeRdmCollection.from_labels(\"Colours\", [\"Red\", \"Green\"]))\n"
        "    set_global_rdm_cache(cache)\n"
        "    tiles = json_tree_to_tiles(tree_json, resource_id, graph_id)">(),
    function_entry<get_global_rdm_cache, "get_global_rdm_cache", kNoParams,
        "Get a clone of the global RDM cache, if set.">(),
    function_entry<clear_global_rdm_cache, "clear_global_rdm_cache", kNoParams,
        "Clear the global RDM cache.">(),
    function_entry<has_global_rdm_cache, "has_global_rdm_cache", kNoParams,
        "Check if a global RDM cache is set.">(),
    function_entry<add_collection_to_global_cache, "add_collection_to_global_cache", kCollectionParam,
        "Add a collection directly to the global cache.\n\n"
        "Changes the global cache in place, creating it first when none is set.\n\n"
        "Example:\n"
        "    add_collection_to_global_cache(NativeRdmCollection.from_labels(\"Test\", [\"A\", \"B\"]))">(),
    function_entry<add_from_skos_xml_to_global_cache, "add_from_skos_xml_to_global_cache", kSkosXmlParams,
        "Parse SKOS XML and add all its collections to the global cache.\n\n"
        "Creates the global cache first when none is set.\n\n"
        "Args:\n"
        "    xml_content: SKOS XML string\n"
        "    base_uri: base URI for resolving relative URIs\n\n"
        "Returns:\n"
        "    The list of collection IDs that were added.\n\n"
        "Example:\n"
        "    ids = add_from_skos_xml_to_global_cache(xml_text, \"http://example.org/rdm/\")">(),
};

}  // namespace

std::span<const Entry> global_cache_entries() { return kEntries; }

std::shared_ptr<const rdm_cache::RdmCache> global_rdm_cache_snapshot() {
  return global_rdm_cache().read(
      [](const GlobalSlot& slot) { return slot ? std::shared_ptr<const rdm_cache::RdmCache>(slot->inner) : nullptr; },
      std::shared_ptr<const rdm_cache::RdmCache>{});
}

}  // namespace brintel::python::rdm_cache_py
