// ResourceRegistry: the known resources of a process, as summaries or whole
// records, for relationship resolution and value indexes.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/reader.hpp"
#include "json/record.hpp"
#include "resources/registry/resource_registry.hpp"
#include "resources_common_py.hpp"
#include "resources_py.hpp"
#include "toolkit.hpp"

namespace brintel::python::resources_py {

using resources::StaticResource;
using resources::StaticResourceRegistry;
using resources::StaticResourceSummary;

namespace {

using RegistryClass = BoxedClass<StaticResourceRegistry, "ResourceRegistry">;

// Presents a process's known resources to Python as a container with len(), `in`, lookups by
// resource id and indexes over node values. Each method reads its arguments first and then borrows
// the boxed registry: insert and merge_from_resources take it exclusively, the others share it.
// Methods that need a graph fetch the registered one by id before the borrow, so the graph must
// have been registered. Lookups turn their results into new Python objects while the borrow is
// held, and an unknown id gives None. populate_caches changes the records it was passed, not the
// registry.
PyObject* registry_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  if (!read_args(Call::from_tuple(RegistryClass::new_name, args, kwargs), kNoParams)) return nullptr;
  return new_boxed(type, StaticResourceRegistry());
}

// Shorthand for the read-only methods. The body receives a const registry and its Python result is
// returned as it is; methods that change the registry call with_exclusive directly.
template <class F>
PyObject* with_registry(PyObject* self, F&& body) {
  return with_shared<StaticResourceRegistry>(self, std::forward<F>(body));
}

// Python also uses the length for truth tests, so an empty registry is false in an `if`.
Py_ssize_t registry_len(PyObject* self) {
  return shared_len<StaticResourceRegistry>(self, [](const StaticResourceRegistry& r) { return r.len(); });
}

// Follows the slot's convention: 1 for found, 0 for not found, -1 with an exception set. It
// borrows directly because with_registry returns a Python object and this slot needs an int.
int registry_contains(PyObject* self, PyObject* key) {
  std::string_view id;
  // A key that is not a str raises instead of giving False, so `5 in registry` is an error, unlike
  // the same test on a dict.
  if (!PyUnicode_Check(key)) {
    raise_wrong_type(nullptr, key, "str");
    return -1;
  }
  if (!text_arg(key, "resource_id", id)) return -1;
  Borrow borrow;
  const StaticResourceRegistry* r = borrow_shared<StaticResourceRegistry>(self, borrow);
  if (!r) return -1;
  return r->contains(id) ? 1 : 0;
}

PyObject* registry_is_empty(PyObject* self) {
  return with_registry(self, [](const StaticResourceRegistry& r) { return bool_result(r.is_empty()); });
}

constexpr Params kRegistryInsertParams{"summary_json"};

// The summary is parsed completely before the exclusive borrow, so malformed JSON raises
// ValueError and leaves the registry as it was.
PyObject* registry_insert(PyObject* self, const Call& call) {
  std::string_view summary_json;
  if (!read_args(call, kRegistryInsertParams, summary_json)) return nullptr;
  auto summary = json::from_text<StaticResourceSummary>(summary_json);
  if (!summary) return raise(Error::Value, "Failed to parse summary: " + summary.error());
  return with_exclusive<StaticResourceRegistry>(self, [&](StaticResourceRegistry& r) -> PyObject* {
    r.insert(std::move(*summary));
    return none_result();
  });
}

constexpr Params kRegistryMergeFromResourcesParams{"resources_json", optional("store_full", "False"),
                                                   optional("include_caches", "True")};

// The stored resources read from an ASCII str keep the str itself: its UTF-8
// form is then its own unchanging buffer, so no copy of the text is made.
// Other texts (whose UTF-8 form is a second buffer beside a wider one) are
// copied. The str is released with the interpreter lock held; after the
// interpreter has gone it is left alone.
resources::KeptText kept_text(PyObject* str, std::string_view utf8) {
  // The length counts code points and utf8.size() counts bytes, so they agree only for pure ASCII.
  // "abc" has 3 and 3 and is kept; "é" has 1 and 2, and the empty result leads to copying.
  if (PyUnicode_GetLength(str) != static_cast<Py_ssize_t>(utf8.size())) return {};
  auto release = [](const void* p) {
    // Takes over the one reference that the keeper holds, so each path below must either drop it
    // or abandon it.
    Ref held(static_cast<PyObject*>(const_cast<void*>(p)));
    // Dropping a reference needs a live interpreter. After shutdown the reference is given up
    // without being released, which keeps the destructor of `held` from touching it.
    if (!Py_IsInitialized()) {
      held.abandon();
      return;
    }
    // The last stored resource may go away on a thread that does not hold the interpreter lock;
    // PyGILState_Ensure works whether or not it is already held.
    const PyGILState_STATE state = PyGILState_Ensure();
    {
      // The inner scope makes the release happen before the lock is given back. Left in `held`,
      // the reference would be dropped at the end of the function, after PyGILState_Release.
      Ref dropped = std::move(held);
    }
    PyGILState_Release(state);
  };
  // Should the keeper fail to be made, it releases the reference itself.
  return resources::KeptText(Ref::borrow(str).release(), release);
}

PyObject* registry_merge_from_resources(PyObject* self, const Call& call) {
  // Borrowed from the call's arguments and set by `kept` during read_args. The text view alone is
  // not enough, since kept_text needs the str object itself.
  PyObject* resources_json = nullptr;
  std::string_view text;
  // These starting values agree with the default texts in the parameter list above; change both
  // together.
  bool store_full = false, include_caches = true;
  // The text is kept with its str, which the stored resources may refer to.
  auto kept = [&](PyObject* value, const char* name, std::string_view& out) {
    resources_json = value;
    return text_arg(value, name, out);
  };
  if (!read_args(call, kRegistryMergeFromResourcesParams, converted(text, kept), store_full, include_caches))
    return nullptr;
  // Ctrl-C stops the reading and the storing, between resources, and leaves
  // the registry as it was.
  return with_exclusive<StaticResourceRegistry>(self, [&](StaticResourceRegistry& r) -> PyObject* {
    // The signal check runs inside the exclusive borrow, so the whole merge, including its early
    // end, happens while no other call can read the registry.
    return with_signal_check([&]() -> PyObject* {
      // The keeper is made from the same str that `text` points into. For ASCII input it holds its
      // own reference, so the buffer can outlive this call.
      auto merged = r.merge_from_text(text, store_full, include_caches, kept_text(resources_json, text));
      if (!merged) return raise(Error::Value, "Failed to parse resources: " + merged.error());
      return none_result();
    });
  });
}

constexpr Params kRegistryPopulateCachesParams{"resources_json", "graph_id", optional("enrich_relationships", "True"),
                                               optional("strict", "False"), optional("recompute_descriptors", "False")};

// The records are parsed first and the graph is looked up second, so bad JSON is reported before
// an unknown graph id. Both happen before the registry is borrowed.
PyObject* registry_populate_caches(PyObject* self, const Call& call) {
  std::string_view text, graph_id;
  bool enrich = true, strict = false, recompute = false;
  if (!read_args(call, kRegistryPopulateCachesParams, text, graph_id, enrich, strict, recompute)) return nullptr;
  std::optional<Resources> records = parse_resources(text);
  // parse_resources hands back only an empty optional, with no message to raise here, so the
  // exception must already be set at this point.
  if (!records) return nullptr;
  registry::GraphHandle graph = get_registered_graph(graph_id);
  if (!graph) return nullptr;
  return with_registry(self, [&](const StaticResourceRegistry& r) -> PyObject* {
    // The records are passed to be changed in place, and the registry is const here. They belong
    // to this call, so the caller sees the changes only in the returned "resources", and on an
    // error they are discarded.
    auto result = r.populate_caches(*records, *graph, enrich, strict, recompute);
    if (!result) return raise(Error::Value, result.error());
    return json_value_result(object_of({{"has_unknown", json::Value(result->has_unknown_references())},
                                        {"resources", records_value(*records)},
                                        {"unknown_references", json::to_value(result->unknown_references)}}));
  });
}

constexpr Params kResourceIdParam{"resource_id"};

PyObject* registry_get_summary(PyObject* self, const Call& call) {
  std::string_view resource_id;
  if (!read_args(call, kResourceIdParam, resource_id)) return nullptr;
  return with_registry(self, [&](const StaticResourceRegistry& r) -> PyObject* {
    // An empty optional becomes None, so Python callers test the result and need no exception
    // handling for an unknown id.
    std::optional<StaticResourceSummary> summary = r.get_summary(resource_id);
    return summary ? json_value_result(json::to_value(*summary)) : none_result();
  });
}

PyObject* registry_get_full(PyObject* self, const Call& call) {
  std::string_view resource_id;
  if (!read_args(call, kResourceIdParam, resource_id)) return nullptr;
  return with_registry(self, [&](const StaticResourceRegistry& r) -> PyObject* {
    const std::optional<StaticResource> full = r.get_full(resource_id);
    return full ? json_value_result(json::to_value(*full)) : none_result();
  });
}

// Answers without turning the record into Python objects, which makes it the lighter test when
// get_full's result is not needed.
PyObject* registry_has_full(PyObject* self, const Call& call) {
  std::string_view resource_id;
  if (!read_args(call, kResourceIdParam, resource_id)) return nullptr;
  return with_registry(self, [&](const StaticResourceRegistry& r) { return bool_result(r.has_full(resource_id)); });
}

PyObject* registry_get_graph_id(PyObject* self, const Call& call) {
  std::string_view resource_id;
  if (!read_args(call, kResourceIdParam, resource_id)) return nullptr;
  return with_registry(self, [&](const StaticResourceRegistry& r) -> PyObject* {
    // The pointer refers to a string that this call does not own, so it is turned into a Python
    // str while the borrow still holds. Null becomes None.
    const std::string* graph_id = r.get_graph_id(resource_id);
    return graph_id ? str_result(*graph_id) : none_result();
  });
}

// Builds Python objects for all full resources in one go while the shared borrow is held, so time
// and memory grow with the number stored.
PyObject* registry_get_all_full(PyObject* self, PyObject*) {
  return with_registry(self,
                       [](const StaticResourceRegistry& r) { return json_value_result(records_value(r.iter_full())); });
}

constexpr Params kRegistryGetAllFullForGraphParams{"graph_id"};

// The graph id is passed on as plain text and is not looked up among the registered graphs, so
// unlike the index methods this one works for a graph that is not registered.
PyObject* registry_get_all_full_for_graph(PyObject* self, const Call& call) {
  std::string_view graph_id;
  if (!read_args(call, kRegistryGetAllFullForGraphParams, graph_id)) return nullptr;
  return with_registry(self, [&](const StaticResourceRegistry& r) {
    return json_value_result(records_value(r.get_all_full_for_graph(graph_id)));
  });
}

// A dict from an insertion-ordered index, each list made by `item`.
template <class Index, class Item>
[[nodiscard]] PyObject* index_result(const Index& index, Item&& item) {
  // Owned by a Ref until the end, so a failure at a later entry also frees the part already built.
  Ref dict(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [key, values] : index) {
    Ref list(list_result(values, item));
    if (!list) return nullptr;
    Ref k(str_result(key));
    // PyDict_SetItem takes its own references to key and value, so `k` and `list` can drop theirs
    // at the end of each round. Entries go in one by one, and the dict keeps the order of the
    // index.
    if (!k || PyDict_SetItem(dict.get(), k.get(), list.get()) < 0) return nullptr;
  }
  return dict.release();
}

constexpr Params kRegistryGetNodeValuesIndexParams{"graph_id", "node_identifier"};

// Gives a dict of lists, such as {"r1": ["red"]} when resource r1 holds "red" in the node. The
// identifier is resolved against the graph, which is why the graph must be registered.
PyObject* registry_get_node_values_index(PyObject* self, const Call& call) {
  std::string_view graph_id, node_identifier;
  if (!read_args(call, kRegistryGetNodeValuesIndexParams, graph_id, node_identifier)) return nullptr;
  registry::GraphHandle graph = get_registered_graph(graph_id);
  if (!graph) return nullptr;
  return with_registry(self, [&](const StaticResourceRegistry& r) -> PyObject* {
    auto index = r.get_node_values_index(*graph, node_identifier);
    // A refusal by the registry becomes a ValueError with its own text; it is not returned as an
    // empty dict, so callers can tell the two apart.
    if (!index) return raise(Error::Value, index.error());
    return index_result(*index, [](const json::Value& v) { return json_value_result(v); });
  });
}

constexpr Params kRegistryGetValueToResourcesIndexParams{"graph_id", "node_identifier",
                                                         optional("flatten_localized", "True")};

// The reverse of get_node_values_index: the values are the keys and the resource ids fill the
// lists. If r1 and r2 both hold "red", the result has "red" mapped to ["r1", "r2"].
PyObject* registry_get_value_to_resources_index(PyObject* self, const Call& call) {
  std::string_view graph_id, node;
  bool flatten = true;
  if (!read_args(call, kRegistryGetValueToResourcesIndexParams, graph_id, node, flatten)) return nullptr;
  registry::GraphHandle graph = get_registered_graph(graph_id);
  if (!graph) return nullptr;
  return with_registry(self, [&](const StaticResourceRegistry& r) -> PyObject* {
    auto index = r.get_value_to_resources_index(*graph, node, flatten);
    if (!index) return raise(Error::Value, index.error());
    return index_result(*index, [](const std::string& id) { return str_result(id); });
  });
}

// Each entry names the same parameter list that its function passes to read_args; keep the two
// equal when parameters change. The table must outlive the type, whose method objects point into
// it.
PyMethodDef registry_methods[] = {
    RegistryClass::method<registry_insert, "insert", kRegistryInsertParams,
                          "Add a single resource summary to the registry">(),
    RegistryClass::method<registry_merge_from_resources, "merge_from_resources", kRegistryMergeFromResourcesParams,
                          "Merge resources into the registry\n\n"
                          "Each resource is stored as its summary, or whole with store_full; with\n"
                          "include_caches every related resource in its __cache is stored as a\n"
                          "summary too, unless already known.">(),
    RegistryClass::method<registry_populate_caches, "populate_caches", kRegistryPopulateCachesParams,
                          "Populate __cache on resources with summaries for referenced resources\n\n"
                          "Returns a dict with \"has_unknown\", the changed \"resources\" and the\n"
                          "\"unknown_references\". The registry itself is not changed.">(),
    RegistryClass::method<registry_get_summary, "get_summary", kResourceIdParam,
                          "Get the summary for a resource (or None if not known)">(),
    RegistryClass::method<registry_get_full, "get_full", kResourceIdParam,
                          "Get the full resource if stored (or None if only summary or not known)">(),
    RegistryClass::method<registry_has_full, "has_full", kResourceIdParam,
                          "Check if a resource has full data stored (not just summary)">(),
    RegistryClass::method<registry_get_graph_id, "get_graph_id", kResourceIdParam,
                          "Get the graph_id for a resource (or None if not known)">(),
    RegistryClass::method<registry_get_all_full, "get_all_full", kNoParams,
                          "Get all full resources as a list of JSON dicts">(),
    RegistryClass::method<registry_get_all_full_for_graph, "get_all_full_for_graph", kRegistryGetAllFullForGraphParams,
                          "Get all full resources for a specific graph">(),
    RegistryClass::method<registry_get_node_values_index, "get_node_values_index", kRegistryGetNodeValuesIndexParams,
                          "Map each full resource of the graph to the values of one node (alias or id)">(),
    RegistryClass::method<registry_get_value_to_resources_index, "get_value_to_resources_index",
                          kRegistryGetValueToResourcesIndexParams,
                          "Map each value of one node (alias or id) to the full resources of the graph holding it">(),
    {nullptr, nullptr, 0, nullptr},
};

// Makes is_empty a property, read as `registry.is_empty` without parentheses. The all-null entry
// ends the table.
PyGetSetDef registry_getset[] = {
    getter_def<registry_is_empty>("is_empty", "Check if registry is empty"),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The length fills both the mapping and the sequence slot, so either C-level protocol finds it.
// The contains slot is needed for `in`, since no iteration slot is given for Python to fall back
// on. The zero slot ends the list.
PyType_Slot registry_slots[] = {
    {Py_tp_doc,
     const_cast<char*>(RegistryClass::doc<kNoParams,
                                          "Registry of known resources for relationship resolution.\n\n"
                                          "Keeps, for every known resource id, a summary of the resource or the full\n"
                                          "resource. Use it to:\n"
                                          "- look up the graph id of referenced resources;\n"
                                          "- populate __cache on resources with summaries of related resources;\n"
                                          "- enrich resource-instance tile data with the ontology property from the\n"
                                          "  node configuration;\n"
                                          "- check in strict mode that referenced resources exist.\n\n"
                                          "Example:\n"
                                          "    registry = ResourceRegistry()\n"
                                          "    registry.merge_from_resources(resources_json)\n"
                                          "    result = registry.populate_caches(other_resources_json, graph_id)">)},
    slot<Py_tp_new, registry_new>(),
    slot<Py_mp_length, registry_len>(),
    slot<Py_sq_length, registry_len>(),
    slot<Py_sq_contains, registry_contains>(),
    {Py_tp_methods, registry_methods},
    {Py_tp_getset, registry_getset},
    {0, nullptr},
};

RegistryClass g_registry(registry_slots);

}  // namespace

// The class object above is private to this source, so other code gets the Python type through
// this function.
PyTypeObject* resource_registry_type() { return g_registry.type(); }

}  // namespace brintel::python::resources_py
