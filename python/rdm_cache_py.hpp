// Python classes and functions of the reference-data group: concepts
// (rdm_concept_py.cpp), collections (rdm_collection_py.cpp), the cache of
// collections and the group's registration (rdm_cache_py.cpp), the
// process-wide (global) cache (rdm_global_py.cpp), the process-wide namespace
// of label-derived identifiers (rdm_namespace_py.cpp) and label resolution
// against a cache (label_resolution_py.cpp); rdm_common_py.hpp holds what
// they share.
#pragma once

#include <Python.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "rdm/rdm_cache.hpp"
#include "toolkit/module.hpp"
#include "toolkit/ref.hpp"

namespace brintel::python::rdm_cache_py {

// What a NativeRdmCollection holds: the core collection and its node type
// ("ConceptScheme" unless the creator gave another text; never checked).
struct CollectionValue {
  rdm_cache::RdmCollection inner;
  std::string node_type;
};

// What a NativeRdmCache holds: the core cache and the optional loader object,
// which only `fetch_if_missing` calls. Label resolution looks concepts up in
// `inner` (rdm_cache::concept_lookup).
struct CacheValue {
  rdm_cache::RdmCache inner;
  Ref loader;
};

// The class objects, created on first use; null with an exception set when
// creation fails.
[[nodiscard]] PyTypeObject* concept_type() noexcept;
[[nodiscard]] PyTypeObject* collection_type() noexcept;
[[nodiscard]] PyTypeObject* cache_type() noexcept;

// The global cache's collections as an immutable shared snapshot (without its
// loader, so that no reference count changes), or null when no global cache
// is set or its lock is poisoned. Constant time: a counted handle taken under
// the read lock. Later changes to the global cache never reach a snapshot
// already taken, which may be read from any thread with no lock held.
std::shared_ptr<const rdm_cache::RdmCache> global_rdm_cache_snapshot();

// New Python objects taking over a core concept or collection; null with an
// exception set on failure.
[[nodiscard]] PyObject* wrap_concept(rdm_cache::RdmConcept concept_);
[[nodiscard]] PyObject* wrap_collection(rdm_cache::RdmCollection collection, std::string node_type);

// The definitions of the group's classes, added to the module in the order
// of lib.cpp's table.
std::span<const Entry> entries();

}  // namespace brintel::python::rdm_cache_py
