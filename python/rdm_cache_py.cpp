// NativeRdmCache: a cache of reference-data collections with an optional
// loader, read by collection, concept, value and label; and the group's
// registration.
#include "rdm_cache_py.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rdm_common_py.hpp"

namespace brintel::python::rdm_cache_py {

using rdm_cache::RdmCache;
using rdm_cache::RdmCollection;

namespace {

// Runs `body` on the cache of `self` under a shared borrow.
template <class F>
PyObject* with_cache(PyObject* self, F&& body) {
  return with_shared<CacheValue>(self, std::forward<F>(body));
}

// A method of the cache handing its text arguments `Names` to the core
// cache's `Method`, the answer converted by `Result`.
template <const auto& Names, auto Method, auto Result>
constexpr CallBody cache_method = text_method<CacheValue, Names, Method, Result, &CacheValue::inner>;

// The names of each list stand in the order in which the core methods take their texts. All of
// these arguments are string views, so a swapped pair would still compile and would look up, say,
// a concept ID as a collection ID. The method table below uses the same constants, so a method's
// documented parameters and its parsed ones cannot drift apart.
constexpr Params kCollectionIdParam{"collection_id"};
constexpr Params kConceptParams{"collection_id", "concept_id"};
constexpr Params kValueParams{"collection_id", "value_id"};
constexpr Params kLabelParams{"collection_id", "label"};
constexpr Params kNewParams{optional("loader")};

// The loader is taken as any object and is not called or tested here, so an unsuitable one shows
// only when fetch_if_missing calls it. The new cache starts with no collections.
PyObject* cache_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  PyObject* loader = nullptr;
  if (!read_args(Call::from_tuple(CacheClass::new_name, args, kwargs), kNewParams, loader)) return nullptr;
  CacheValue value;
  // Without a loader the field stays empty, which is the state fetch_if_missing and the getter
  // test for. A stored loader gets a reference of its own, because the argument is only lent for
  // the call.
  if (optional_object(loader)) value.loader = Ref::borrow(loader);
  return new_boxed(type, std::move(value));
}

// Counts collections, not concepts: two collections of 50 concepts each give 2. The class defines
// no truth slot, so Python takes truth from this length, and an empty cache is false in `if
// cache:` even when it has a loader. Callers that mean "is there a cache" must compare with None.
Py_ssize_t cache_len(PyObject* self) {
  return shared_len<CacheValue>(self, [](const CacheValue& c) { return c.inner.collections.size(); });
}

// A getter must hand out a reference the caller owns, so a further one is taken and released to
// the caller while the cache keeps its own. An empty field reads as None.
PyObject* cache_loader_get(PyObject* self) {
  return with_cache(
      self, [](const CacheValue& c) { return c.loader ? Ref::borrow(c.loader.get()).release() : none_result(); });
}

int cache_loader_set(PyObject* self, PyObject* value) {
  // Declared before the borrow, so that the replaced loader is released after
  // it: releasing may run Python code that uses this cache.
  Ref replaced;
  Borrow borrow;
  CacheValue* c = borrow_exclusive<CacheValue>(self, borrow);
  if (!c) return -1;
  // Moving the old loader out also covers the assignment of None: the field is then left empty and
  // the next line has nothing to store. Dropping the old reference here instead would run its
  // release while the cache is still borrowed exclusively.
  replaced = std::move(c->loader);
  if (value != Py_None) c->loader = Ref::borrow(value);
  return 0;
}

// The loader's answer is passed on untouched, whatever it is. For an `async def` loader the call
// only makes the coroutine. Its body runs when awaited, after this borrow has ended, so that body
// may add to the cache, while a plain function doing the same is refused. The loader cannot be
// replaced during its own call either, since the setter needs the exclusive borrow.
PyObject* cache_fetch_if_missing(PyObject* self, const Call& call) {
  // The cache stays borrowed while the loader runs: a loader that changes it
  // before returning meets "Already borrowed".
  return with_shared_texts<CacheValue>(call, kCollectionIdParam, self,
                                       [](const CacheValue& c, std::string_view collection_id) -> PyObject* {
                                         // The cache is asked first, so a loader is never called
                                         // for a collection that is already there. Nothing records
                                         // a pending load: two calls for the same ID before the
                                         // first result is added call the loader twice.
                                         if (c.inner.has_collection(collection_id) || !c.loader) return none_result();
                                         Ref id(str_result(collection_id));
                                         if (!id) return nullptr;
                                         // An exception raised by the loader comes back as null
                                         // and reaches the caller unchanged.
                                         return PyObject_CallFunctionObjArgs(c.loader.get(), id.get(), nullptr);
                                       });
}

constexpr Params kFromJsonParams{"collection_id", "concepts_json"};

// The arguments are read before the cache is borrowed, so a wrong argument raises without touching
// it. Text that the core cache rejects becomes a ValueError carrying the core's message.
PyObject* cache_add_collection_from_json(PyObject* self, const Call& call) {
  std::string_view collection_id, concepts_json;
  if (!read_args(call, kFromJsonParams, collection_id, concepts_json)) return nullptr;
  return with_exclusive<CacheValue>(self, [&](CacheValue& c) -> PyObject* {
    if (auto added = c.inner.add_collection_from_json(collection_id, concepts_json); !added)
      return raise(Error::Value, added.error());
    return none_result();
  });
}

constexpr Params kCollectionParam{"collection"};

PyObject* cache_add_collection(PyObject* self, const Call& call) {
  // Declared ahead of the cache's borrow and held to the end of the function, because `collection`
  // points into the Python object and must stay valid while the core cache takes its content.
  Borrow collection_borrow;
  const CollectionValue* collection =
      sole_instance_arg<CollectionValue>(call, kCollectionParam, collection_type, collection_borrow);
  if (!collection) return nullptr;
  return with_exclusive<CacheValue>(self, [&](CacheValue& c) {
    c.inner.add_collection(collection->inner);
    return none_result();
  });
}

PyObject* cache_add_from_skos_xml(PyObject* self, const Call& call) {
  std::string_view xml_content, base_uri;
  if (!read_args(call, kSkosXmlParams, xml_content, base_uri)) return nullptr;
  return with_exclusive<CacheValue>(self, [&](CacheValue& c) -> PyObject* {
    // An interrupted read leaves the cache as it was: nothing is added
    // before the whole document has been read.
    auto collections = read_skos_collections(xml_content, base_uri);
    // Null here means that an exception is already set, so it is only passed on. This return comes
    // before add_collections, which is what keeps the cache unchanged on failure.
    if (!collections) return nullptr;
    // The IDs come from the core's own answer to the adding, not from the parsed document.
    return str_list_result(c.inner.add_collections(*collections));
  });
}

// A missing collection gives None rather than a KeyError, and the loader is not consulted: loading
// happens only through fetch_if_missing.
PyObject* cache_get_collection(PyObject* self, const Call& call) {
  return with_shared_texts<CacheValue>(call, kCollectionIdParam, self,
                                       [](const CacheValue& c, std::string_view collection_id) -> PyObject* {
                                         // The pointer leads into the cache, so the Python object
                                         // is built inside this body, while the shared borrow
                                         // keeps the collection from being removed or replaced.
                                         const RdmCollection* found = c.inner.get_collection(collection_id);
                                         return found ? wrap_collection(*found, kDefaultNodeType) : none_result();
                                       });
}

// Written out rather than made with cache_method because the converter needs the value ID that was
// asked for as well as the core's answer.
PyObject* cache_lookup_value(PyObject* self, const Call& call) {
  return with_shared_texts<CacheValue>(
      call, kValueParams, self, [](const CacheValue& c, std::string_view collection_id, std::string_view value_id) {
        return optional_value_result(value_id, c.inner.lookup_value(collection_id, value_id));
      });
}

// These methods differ only in parameter names, core method and converter, so they are instances
// of one template. The converter decides how a miss looks in Python: bool_result gives False, the
// optional ones give None. A converter must therefore match the return type of its core method.
constexpr CallBody cache_has_collection = cache_method<kCollectionIdParam, &RdmCache::has_collection, bool_result>;
constexpr CallBody cache_lookup_concept =
    cache_method<kConceptParams, &RdmCache::lookup_concept, optional_concept_result>;
constexpr CallBody cache_get_parent_id = cache_method<kConceptParams, &RdmCache::get_parent_id, optional_str_result>;
constexpr CallBody cache_get_concept_id_for_value =
    cache_method<kValueParams, &RdmCache::get_concept_id_for_value, optional_str_result>;
constexpr CallBody cache_validate_value = cache_method<kValueParams, &RdmCache::validate_value, bool_result>;
constexpr CallBody cache_validate_concept = cache_method<kConceptParams, &RdmCache::validate_concept, bool_result>;
constexpr CallBody cache_lookup_by_label =
    cache_method<kLabelParams, &RdmCache::lookup_by_label, optional_concept_result>;
// Returns the matches as a list, so callers can tell an ambiguous label from an unknown one, which
// lookup_by_label answers alike with None.
constexpr CallBody cache_lookup_all_by_label =
    cache_method<kLabelParams, &RdmCache::lookup_all_by_label, concept_list_result>;

PyObject* cache_get_collection_ids(PyObject* self, PyObject*) {
  return with_cache(self, [](const CacheValue& c) { return str_list_result(c.inner.get_collection_ids()); });
}

// Only the collections go; the loader is kept. After a clear, fetch_if_missing therefore calls the
// loader again for each ID it is asked about.
PyObject* cache_clear(PyObject* self, PyObject*) {
  return with_exclusive<CacheValue>(self, [](CacheValue& c) {
    c.inner.clear();
    return none_result();
  });
}

PyObject* cache_clear_collection(PyObject* self, const Call& call) {
  std::string_view collection_id;
  if (!read_args(call, kCollectionIdParam, collection_id)) return nullptr;
  return with_exclusive<CacheValue>(self, [&](CacheValue& c) {
    // The outcome of the removal is not passed on, so the caller gets None and cannot learn from
    // it whether the collection was cached.
    c.inner.remove_collection(collection_id);
    return none_result();
  });
}

constexpr Params kSearchParams{"query", optional("language")};

PyObject* cache_search_all(PyObject* self, const Call& call) {
  std::string_view query;
  // Stays empty when no language is given, and the core search receives that absence as such, not
  // as an empty text.
  std::optional<std::string_view> language;
  if (!read_args(call, kSearchParams, query, language)) return nullptr;
  return with_cache(self, [&](const CacheValue& c) {
    // Each hit pairs a collection's ID with a pointer to one of its concepts. The list is built
    // under the borrow because those pointers lead into the cache.
    return list_result(c.inner.search_all(query, language), [](const auto& found) -> PyObject* {
      Ref id(str_result(found.first));
      // If the ID could not be made, the concept is not attempted, so the first exception stands
      // and the single test below covers both failures. The trailing underscore is needed because
      // `concept` is a C++20 keyword.
      Ref concept_(id ? wrap_concept(*found.second) : nullptr);
      if (!concept_) return nullptr;
      // PyTuple_Pack takes references of its own, so both Refs still release theirs on return.
      return PyTuple_Pack(2, id.get(), concept_.get());
    });
  });
}

// Python reads this table up to the all-null entry, so new methods go above it. Each row must name
// the same parameter list that its function reads. The table must also outlive the class, as the
// method objects point into it.
PyMethodDef cache_methods[] = {
    CacheClass::method<cache_fetch_if_missing, "fetch_if_missing", kCollectionIdParam,
                       "Check if a collection needs loading and, if so, return it for async loading.\n\n"
                       "Meant for use with await: if the call returns something, await it, and when\n"
                       "the awaited result is a collection add it with add_collection().\n\n"
                       "Returns None when the collection is cached or no loader is set; otherwise\n"
                       "whatever the loader returns for the collection ID (for an async loader, its\n"
                       "coroutine). Nothing is awaited or added here.\n\n"
                       "Example:\n"
                       "    pending = cache.fetch_if_missing(collection_id)\n"
                       "    if pending is not None:\n"
                       "        collection = await pending\n"
                       "        if collection is not None:\n"
                       "            cache.add_collection(collection)">(),
    CacheClass::method<cache_add_collection_from_json, "add_collection_from_json", kFromJsonParams,
                       "Add a collection from JSON.\n\n"
                       "Args:\n"
                       "    collection_id: the collection ID\n"
                       "    concepts_json: a JSON array of concepts">(),
    CacheClass::method<cache_add_collection, "add_collection", kCollectionParam, "Add a pre-built collection">(),
    CacheClass::method<cache_add_from_skos_xml, "add_from_skos_xml", kSkosXmlParams,
                       "Parse SKOS XML and add the concept schemes as collections.\n\n"
                       "Args:\n"
                       "    xml_content: the SKOS RDF/XML text\n"
                       "    base_uri: the base URI for resolving relative URIs\n\n"
                       "Returns:\n"
                       "    The list of collection IDs that were added.">(),
    CacheClass::method<cache_get_collection, "get_collection", kCollectionIdParam, "Get a collection by ID">(),
    CacheClass::method<cache_has_collection, "has_collection", kCollectionIdParam, "Check if collection is cached">(),
    CacheClass::method<cache_lookup_concept, "lookup_concept", kConceptParams,
                       "Look up a concept by collection ID and concept ID (the main lookup for coercion).">(),
    CacheClass::method<cache_get_parent_id, "get_parent_id", kConceptParams,
                       "Get the first parent ID of a concept.\n\n"
                       "None when the collection or the concept does not exist, or the concept is a\n"
                       "top concept.">(),
    CacheClass::method<cache_lookup_value, "lookup_value", kValueParams,
                       "Look up a value by its value ID (the primary lookup for view models).\n\n"
                       "Returns a dict with \"id\", \"value\", \"conceptId\" and \"language\", or None.">(),
    CacheClass::method<cache_get_concept_id_for_value, "get_concept_id_for_value", kValueParams,
                       "Get the ID of the concept that contains a value ID.">(),
    CacheClass::method<cache_validate_value, "validate_value", kValueParams,
                       "Check if a value exists in the collection.">(),
    CacheClass::method<cache_validate_concept, "validate_concept", kConceptParams,
                       "Check if a concept exists in the collection.">(),
    CacheClass::method<cache_lookup_by_label, "lookup_by_label", kLabelParams,
                       "Look up the concept matching a label in a collection.\n\n"
                       "Returns the concept when exactly one matches (case-insensitive, surrounding\n"
                       "white space ignored), None for no match or an ambiguous one.">(),
    CacheClass::method<cache_lookup_all_by_label, "lookup_all_by_label", kLabelParams,
                       "Look up every concept matching a label in a collection.">(),
    CacheClass::method<cache_get_collection_ids, "get_collection_ids", kNoParams, "Get all cached collection IDs">(),
    CacheClass::method<cache_clear, "clear", kNoParams, "Clear all cached collections">(),
    CacheClass::method<cache_clear_collection, "clear_collection", kCollectionIdParam, "Clear a specific collection">(),
    CacheClass::method<cache_search_all, "search_all", kSearchParams,
                       "Search across all collections (for autocomplete)">(),
    {nullptr, nullptr, 0, nullptr},
};

// Giving both functions makes the property writable. This table too ends at its all-null entry.
PyGetSetDef cache_getset[] = {
    property_def<cache_loader_get, cache_loader_set>(
        "loader", "Optional async loader for lazy loading (stored as Python object)"),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The const_cast is there because a slot holds a plain `void*`. The entry with slot 0 ends the
// list.
PyType_Slot cache_slots[] = {
    {Py_tp_doc,
     const_cast<char*>(
         CacheClass::doc<
             kNewParams,
             "A cache for reference-data concept collections.\n\n"
             "Wraps the core cache, with an async loader callback for lazy loading and SKOS\n"
             "RDF/XML parsing. Python fetches collections with async code and adds them; the\n"
             "conversions look concepts up directly during coercion.\n\n"
             "Example:\n"
             "    async def load(collection_id):\n"
             "        data = await fetch_collection(collection_id)\n"
             "        return NativeRdmCollection.from_labels(data[\"name\"], data[\"labels\"]) if data else None\n\n"
             "    cache = NativeRdmCache(loader=load)">)},
    slot<Py_tp_new, cache_new>(),
    slot<Py_mp_length, cache_len>(),
    {Py_tp_methods, cache_methods},
    {Py_tp_getset, cache_getset},
    {0, nullptr},
};

CacheClass g_cache(cache_slots);

}  // namespace

PyTypeObject* cache_type() noexcept { return g_cache.type(); }

// Registers the whole group, not just the cache: the concept and collection classes have their
// definitions elsewhere and are listed here. Each entry is given the function that yields its
// class object, not the object itself, so building the table does not call for the classes.
std::span<const Entry> entries() {
  static const Entry classes[] = {
      ConceptClass::entry(concept_type),
      CollectionClass::entry(collection_type),
      CacheClass::entry(cache_type),
  };
  // The span only points at the array, which is why the array is static: a local one would be gone
  // when the caller reads it.
  return classes;
}

}  // namespace brintel::python::rdm_cache_py
