// The process-wide (global) reference-data cache: set, read, cleared and
// filled from Python, and shared with the conversions as an immutable snapshot.
#include <atomic>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rdm_cache_py.hpp"
#include "rdm_common_py.hpp"
#include "util/locked.hpp"

namespace brintel::python::rdm_cache_py {

using rdm_cache::RdmCollection;

namespace {

// The global reference-data cache (GLOBAL_RDM_CACHE). A poisoned lock reads as
// unset and makes writes raise; nothing run under its write lock throws, so
// only a fault could poison it.
//
// The stored value holds a strong reference to the loader as a plain pointer:
// a process-wide value outlives the interpreter, and must not release a
// reference at exit. Every change happens with the interpreter lock held,
// which also keeps two changes from overlapping, and a replaced loader or
// cache is released only after the table's lock is let go, since releasing
// may run Python code that calls back into this table.

// `inner` is shared with every call that took a snapshot of it and is never
// changed while anyone else holds it: a change is made in place only when
// the slot is its only owner, and otherwise on a copy made outside the lock
// and swapped in (copy on write).
struct GlobalCache {
  std::shared_ptr<rdm_cache::RdmCache> inner;
  PyObject* loader = nullptr;  // strong reference, or none
};
using GlobalSlot = std::optional<GlobalCache>;
struct GlobalRdmCacheTag {};

// A process-wide table (listed in the README, "Process-wide state").
util::Locked<GlobalSlot>& global_rdm_cache() { return util::global<GlobalSlot, GlobalRdmCacheTag>(); }

constexpr std::string_view kTableName = "the global RDM cache";

// Puts `value` in the slot and answers the earlier loader, to be released
// in its place; `value` is left holding the earlier value. False when the
// table is poisoned.
[[nodiscard]] bool swap_global(GlobalSlot& value, Ref& released) {
  if (!global_rdm_cache().write([&](GlobalSlot& slot) { slot.swap(value); })) return false;
  released = Ref(value ? value->loader : nullptr);
  return true;
}

constexpr Params kCacheParam{"cache"};

PyObject* set_global_rdm_cache(PyObject*, const Call& call) {
  Borrow borrow;
  const CacheValue* cache = sole_instance_arg<CacheValue>(call, kCacheParam, cache_type, borrow);
  if (!cache) return nullptr;
  return registry_write([&]() -> PyObject* {
    GlobalSlot value(GlobalCache{std::make_shared<rdm_cache::RdmCache>(cache->inner), nullptr});
    value->loader = Ref::borrow(cache->loader.get()).release();
    Ref released;
    if (!swap_global(value, released)) {
      Ref unstored(value->loader);
      return raise_poisoned(kTableName);
    }
    return none_result();
  });
}

PyObject* get_global_rdm_cache(PyObject*, PyObject*) {
  // The cache is copied after the lock is let go, from the snapshot taken.
  std::shared_ptr<const rdm_cache::RdmCache> inner;
  Ref loader;
  global_rdm_cache().read(
      [&](const GlobalSlot& slot) {
        if (slot) {
          inner = slot->inner;
          loader = Ref::borrow(slot->loader);
        }
        return 0;
      },
      0);
  if (!inner) return none_result();
  PyTypeObject* type = cache_type();
  if (!type) return nullptr;
  return new_boxed(type, CacheValue{*inner, std::move(loader)});
}

PyObject* clear_global_rdm_cache(PyObject*, PyObject*) {
  GlobalSlot value;
  Ref released;
  if (!swap_global(value, released)) return raise_poisoned(kTableName);
  return none_result();
}

PyObject* has_global_rdm_cache(PyObject*, PyObject*) {
  return bool_result(global_rdm_cache().read([](const GlobalSlot& slot) { return slot.has_value(); }, false));
}

// Adds the collections to the global cache, creating an empty one without
// loader when none is set, and answers the ids added. Out of memory raises
// MemoryError and leaves the cache as it was; a poisoned table raises
// RuntimeError.
PyObject* add_to_global(std::vector<RdmCollection>& collections, bool ids_result) {
  return registry_write([&]() -> PyObject* {
    std::vector<std::string> ids;
    // In place when no call holds a snapshot of the cache: the change cannot
    // be seen half made under the write lock, and a failure is undone
    // (add_collections). The fence orders the last holder's reads before it.
    bool added = false;
    bool failed = false;
    if (!global_rdm_cache().write([&](GlobalSlot& slot) {
          if (!slot || slot->inner.use_count() != 1) return;
          std::atomic_thread_fence(std::memory_order_acquire);
          try {
            ids = slot->inner->add_collections(collections);
            added = true;
          } catch (const std::bad_alloc&) {
            failed = true;
          }
        }))
      return raise_poisoned(kTableName);
    if (failed) return PyErr_NoMemory();
    if (!added) {
      // Otherwise on a copy of the snapshot the slot holds (or a new cache),
      // made with no lock held, and swapped in. Calls holding the interpreter
      // lock are the only writers, so the slot still holds that snapshot.
      std::shared_ptr<const rdm_cache::RdmCache> base = global_rdm_cache_snapshot();
      auto next = base ? std::make_shared<rdm_cache::RdmCache>(*base) : std::make_shared<rdm_cache::RdmCache>();
      ids = next->add_collections(collections);
      GlobalSlot value(GlobalCache{std::move(next), nullptr});
      base.reset();
      if (!global_rdm_cache().write([&](GlobalSlot& slot) {
            if (slot)
              slot->inner.swap(value->inner);
            else
              slot.swap(value);
          }))
        return raise_poisoned(kTableName);
    }
    return ids_result ? str_list_result(ids) : none_result();
  });
}

constexpr Params kCollectionParam{"collection"};

PyObject* add_collection_to_global_cache(PyObject*, const Call& call) {
  Borrow borrow;
  const CollectionValue* collection =
      sole_instance_arg<CollectionValue>(call, kCollectionParam, collection_type, borrow);
  if (!collection) return nullptr;
  return registry_write([&] {
    std::vector<RdmCollection> one;
    one.push_back(collection->inner);
    return add_to_global(one, false);
  });
}

PyObject* add_from_skos_xml_to_global_cache(PyObject*, const Call& call) {
  std::string_view xml_content, base_uri;
  if (!read_args(call, kSkosXmlParams, xml_content, base_uri)) return nullptr;
  // Read and converted before the table's lock is taken.
  auto collections = read_skos_collections(xml_content, base_uri);
  if (!collections) return nullptr;
  return add_to_global(*collections, true);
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
    function_entry<clear_global_rdm_cache, "clear_global_rdm_cache", kNoParams, "Clear the global RDM cache.">(),
    function_entry<has_global_rdm_cache, "has_global_rdm_cache", kNoParams, "Check if a global RDM cache is set.">(),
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
