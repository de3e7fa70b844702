#include "resources_py.hpp"

#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "graph/nodes.hpp"
#include "graph/static_graph.hpp"
#include "graph/tile.hpp"
#include "json/reader.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "python_json.hpp"
#include "resources/instance/instance_wrapper_core.hpp"
#include "resources/merging/merging.hpp"
#include "resources/instance/permissions.hpp"
#include "resources/registry/resource_registry.hpp"
#include "toolkit.hpp"

namespace brintel::python::resources_py {

using resources::StaticResource;
using resources::StaticResourceRegistry;
using resources::StaticResourceSummary;

namespace {

using Resources = std::vector<StaticResource>;

// The records of a JSON array text; none with ValueError "Failed to parse
// resources: {}" set.
[[nodiscard]] std::optional<Resources> parse_resources(std::string_view text) {
  auto parsed = json::from_text<Resources>(text);
  if (!parsed) {
    raise(Error::Value, "Failed to parse resources: " + parsed.error());
    return std::nullopt;
  }
  return std::move(*parsed);
}

json::Value texts_value(const std::vector<std::string>& texts) {
  json::Array a;
  a.reserve(texts.size());
  for (const std::string& t : texts) a.emplace_back(t);
  return json::Value(std::move(a));
}

template <class Records>
json::Value records_value(const Records& records) {
  json::Array a;
  a.reserve(records.size());
  for (const auto& r : records) {
    if constexpr (std::is_pointer_v<std::remove_cvref_t<decltype(r)>>)
      a.push_back(json::to_value(*r));
    else
      a.push_back(json::to_value(r));
  }
  return json::Value(std::move(a));
}

json::Value object_of(std::vector<json::Member> members) {
  return json::Value(json::Object::from_members(std::move(members)));
}

// ---------------------------------------------------------------------------
// Merging

constexpr Params kMergeResourcesParams{"resources_json"};

PyObject* merge_resources(const char* callable, PyObject*, PyObject* args, PyObject* kwargs) {
  std::array<std::string_view, 1> a;
  if (!text_args(callable, kMergeResourcesParams, args, kwargs, a)) return nullptr;
  std::optional<Resources> records = parse_resources(a[0]);
  if (!records) return nullptr;
  auto merged = resources::merge_resources(std::move(*records));
  if (!merged) return raise(Error::Value, merged.error());
  return json_value_result(object_of({{"resource", json::to_value(merged->resource)},
                                      {"warnings", texts_value(merged->warnings)}}));
}

// One batch text in any of its three layouts; null with ValueError set.
[[nodiscard]] std::optional<Resources> read_batch(std::size_t i, std::string_view text) {
  const std::string batch = "Batch " + std::to_string(i);
  auto fail = [](std::string message) -> std::optional<Resources> {
    raise(Error::Value, message);
    return std::nullopt;
  };
  auto value = json::parse(text);
  if (!value) return fail("Failed to parse batch " + std::to_string(i) + ": " + value.error());
  if (const json::Object* object = value->as_object()) {
    if (const json::Value* wrapper = object->find("business_data")) {
      const json::Value* list = wrapper->get("resources");
      if (!list) return fail(batch + ": business_data missing 'resources' field");
      auto records = json::from_value<Resources>(*list);
      if (!records) return fail(batch + ": Failed to parse business_data.resources: " + records.error());
      return std::move(*records);
    }
    if (object->contains("resourceinstance")) {
      auto record = json::from_value<StaticResource>(*value);
      if (!record) return fail(batch + ": Failed to parse as single resource: " + record.error());
      Resources one;
      one.push_back(std::move(*record));
      return one;
    }
    return fail(batch + ": Unrecognized format - expected array, BusinessDataWrapper, or StaticResource");
  }
  if (value->is_array()) {
    auto records = json::from_value<Resources>(*value);
    if (!records) return fail(batch + ": Failed to parse as resource array: " + records.error());
    return std::move(*records);
  }
  return fail(batch + ": Expected array or object, got " + json::debug(*value));
}

constexpr Params kBatchMergeResourcesParams{"batches_json", optional("recompute_descriptors", "False"),
                                            optional("strict", "True")};

PyObject* batch_merge_resources(const char* callable, PyObject*, PyObject* args, PyObject* kwargs) {
  PyObject* arg[3];
  if (!parse_arguments(callable, kBatchMergeResourcesParams, args, kwargs, arg)) return nullptr;
  bool recompute = false, strict = true;
  if (arg[1] && !flag_arg(arg[1], "recompute_descriptors", recompute)) return nullptr;
  if (arg[2] && !flag_arg(arg[2], "strict", strict)) return nullptr;
  // Ctrl-C stops the reading of the batches, between batches, and the
  // merging, between resources.
  return with_signal_check([&]() -> PyObject* {
    std::vector<std::string> texts;
    if (!text_list_arg(arg[0], "batches_json", texts)) return nullptr;
    std::vector<Resources> batches;
    batches.reserve(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      util::interruption_point_now();
      std::optional<Resources> batch = read_batch(i, texts[i]);
      if (!batch) return nullptr;
      batches.push_back(std::move(*batch));
    }
    texts.clear();
    resources::BatchMergeResult result = resources::batch_merge_resources(std::move(batches), recompute, strict);
    if (result.error) return raise(Error::Value, *result.error);
    return json_value_result(
        object_of({{"resources", records_value(result.resources)}, {"warnings", texts_value(result.warnings)}}));
  });
}

// ---------------------------------------------------------------------------
// ResourceRegistry

using RegistryClass = BoxedClass<StaticResourceRegistry, "ResourceRegistry">;

PyObject* registry_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  if (!parse_arguments(RegistryClass::new_name, {}, 0, args, kwargs, {})) return nullptr;
  return new_boxed(type, StaticResourceRegistry());
}

template <class F>
PyObject* with_registry(PyObject* self, F&& body) {
  return with_shared<StaticResourceRegistry>(self, std::forward<F>(body));
}

Py_ssize_t registry_len(PyObject* self) {
  return shared_len<StaticResourceRegistry>(self, [](const StaticResourceRegistry& r) { return r.len(); });
}

int registry_contains(PyObject* self, PyObject* key) {
  std::string_view id;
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

PyObject* registry_insert(const char* callable, PyObject* self, PyObject* args, PyObject* kwargs) {
  std::array<std::string_view, 1> a;
  if (!text_args(callable, kRegistryInsertParams, args, kwargs, a)) return nullptr;
  auto summary = json::from_text<StaticResourceSummary>(a[0]);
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
  if (PyUnicode_GetLength(str) != static_cast<Py_ssize_t>(utf8.size())) return {};
  auto release = [](const void* p) {
    Ref held(static_cast<PyObject*>(const_cast<void*>(p)));
    if (!Py_IsInitialized()) {
      held.abandon();
      return;
    }
    const PyGILState_STATE state = PyGILState_Ensure();
    { Ref dropped = std::move(held); }
    PyGILState_Release(state);
  };
  // Should the keeper fail to be made, it releases the reference itself.
  return resources::KeptText(Ref::borrow(str).release(), release);
}

PyObject* registry_merge_from_resources(const char* callable, PyObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* arg[3];
  if (!parse_arguments(callable, kRegistryMergeFromResourcesParams, args, kwargs, arg)) return nullptr;
  std::string_view text;
  bool store_full = false, include_caches = true;
  if (!text_arg(arg[0], "resources_json", text)) return nullptr;
  if (arg[1] && !flag_arg(arg[1], "store_full", store_full)) return nullptr;
  if (arg[2] && !flag_arg(arg[2], "include_caches", include_caches)) return nullptr;
  return with_exclusive<StaticResourceRegistry>(self, [&](StaticResourceRegistry& r) -> PyObject* {
    auto merged = r.merge_from_text(text, store_full, include_caches, kept_text(arg[0], text));
    if (!merged) return raise(Error::Value, "Failed to parse resources: " + merged.error());
    return none_result();
  });
}

constexpr Params kRegistryPopulateCachesParams{"resources_json", "graph_id", optional("enrich_relationships", "True"),
                                               optional("strict", "False"),
                                               optional("recompute_descriptors", "False")};

PyObject* registry_populate_caches(const char* callable, PyObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* arg[5];
  if (!parse_arguments(callable, kRegistryPopulateCachesParams, args, kwargs, arg)) return nullptr;
  std::string_view text, graph_id;
  bool enrich = true, strict = false, recompute = false;
  if (!text_arg(arg[0], "resources_json", text) || !text_arg(arg[1], "graph_id", graph_id)) return nullptr;
  if (arg[2] && !flag_arg(arg[2], "enrich_relationships", enrich)) return nullptr;
  if (arg[3] && !flag_arg(arg[3], "strict", strict)) return nullptr;
  if (arg[4] && !flag_arg(arg[4], "recompute_descriptors", recompute)) return nullptr;
  std::optional<Resources> records = parse_resources(text);
  if (!records) return nullptr;
  registry::GraphHandle graph = get_registered_graph(graph_id);
  if (!graph) return nullptr;
  return with_registry(self, [&](const StaticResourceRegistry& r) -> PyObject* {
    auto result = r.populate_caches(*records, *graph, enrich, strict, recompute);
    if (!result) return raise(Error::Value, result.error());
    return json_value_result(object_of({{"has_unknown", json::Value(result->has_unknown_references())},
                                        {"resources", records_value(*records)},
                                        {"unknown_references", json::to_value(result->unknown_references)}}));
  });
}

constexpr Params kResourceIdParam{"resource_id"};

PyObject* registry_get_summary(const char* callable, PyObject* self, PyObject* args, PyObject* kwargs) {
  std::array<std::string_view, 1> a;
  if (!text_args(callable, kResourceIdParam, args, kwargs, a)) return nullptr;
  return with_registry(self, [&](const StaticResourceRegistry& r) -> PyObject* {
    std::optional<StaticResourceSummary> summary = r.get_summary(a[0]);
    return summary ? json_value_result(json::to_value(*summary)) : none_result();
  });
}

PyObject* registry_get_full(const char* callable, PyObject* self, PyObject* args, PyObject* kwargs) {
  std::array<std::string_view, 1> a;
  if (!text_args(callable, kResourceIdParam, args, kwargs, a)) return nullptr;
  return with_registry(self, [&](const StaticResourceRegistry& r) -> PyObject* {
    const std::optional<StaticResource> full = r.get_full(a[0]);
    return full ? json_value_result(json::to_value(*full)) : none_result();
  });
}

PyObject* registry_has_full(const char* callable, PyObject* self, PyObject* args, PyObject* kwargs) {
  std::array<std::string_view, 1> a;
  if (!text_args(callable, kResourceIdParam, args, kwargs, a)) return nullptr;
  return with_registry(self, [&](const StaticResourceRegistry& r) { return bool_result(r.has_full(a[0])); });
}

PyObject* registry_get_graph_id(const char* callable, PyObject* self, PyObject* args, PyObject* kwargs) {
  std::array<std::string_view, 1> a;
  if (!text_args(callable, kResourceIdParam, args, kwargs, a)) return nullptr;
  return with_registry(self, [&](const StaticResourceRegistry& r) -> PyObject* {
    const std::string* graph_id = r.get_graph_id(a[0]);
    return graph_id ? str_result(*graph_id) : none_result();
  });
}

PyObject* registry_get_all_full(PyObject* self, PyObject*) {
  return with_registry(self,
                       [](const StaticResourceRegistry& r) { return json_value_result(records_value(r.iter_full())); });
}

constexpr Params kRegistryGetAllFullForGraphParams{"graph_id"};

PyObject* registry_get_all_full_for_graph(const char* callable, PyObject* self, PyObject* args, PyObject* kwargs) {
  std::array<std::string_view, 1> a;
  if (!text_args(callable, kRegistryGetAllFullForGraphParams, args, kwargs, a)) return nullptr;
  return with_registry(self, [&](const StaticResourceRegistry& r) {
    return json_value_result(records_value(r.get_all_full_for_graph(a[0])));
  });
}

// A dict from an insertion-ordered index, each list made by `item`.
template <class Index, class Item>
[[nodiscard]] PyObject* index_result(const Index& index, Item&& item) {
  Ref dict(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [key, values] : index) {
    Ref list(list_result(values, item));
    if (!list) return nullptr;
    Ref k(str_result(key));
    if (!k || PyDict_SetItem(dict.get(), k.get(), list.get()) < 0) return nullptr;
  }
  return dict.release();
}

constexpr Params kRegistryGetNodeValuesIndexParams{"graph_id", "node_identifier"};

PyObject* registry_get_node_values_index(const char* callable, PyObject* self, PyObject* args, PyObject* kwargs) {
  std::array<std::string_view, 2> a;
  if (!text_args(callable, kRegistryGetNodeValuesIndexParams, args, kwargs, a)) return nullptr;
  registry::GraphHandle graph = get_registered_graph(a[0]);
  if (!graph) return nullptr;
  return with_registry(self, [&](const StaticResourceRegistry& r) -> PyObject* {
    auto index = r.get_node_values_index(*graph, a[1]);
    if (!index) return raise(Error::Value, index.error());
    return index_result(*index, [](const json::Value& v) { return json_value_result(v); });
  });
}

constexpr Params kRegistryGetValueToResourcesIndexParams{"graph_id", "node_identifier",
                                                         optional("flatten_localized", "True")};

PyObject* registry_get_value_to_resources_index(const char* callable, PyObject* self, PyObject* args,
                                                PyObject* kwargs) {
  PyObject* arg[3];
  if (!parse_arguments(callable, kRegistryGetValueToResourcesIndexParams, args, kwargs, arg)) return nullptr;
  std::string_view graph_id, node;
  bool flatten = true;
  if (!text_arg(arg[0], "graph_id", graph_id) || !text_arg(arg[1], "node_identifier", node)) return nullptr;
  if (arg[2] && !flag_arg(arg[2], "flatten_localized", flatten)) return nullptr;
  registry::GraphHandle graph = get_registered_graph(graph_id);
  if (!graph) return nullptr;
  return with_registry(self, [&](const StaticResourceRegistry& r) -> PyObject* {
    auto index = r.get_value_to_resources_index(*graph, node, flatten);
    if (!index) return raise(Error::Value, index.error());
    return index_result(*index, [](const std::string& id) { return str_result(id); });
  });
}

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
    RegistryClass::method<registry_get_value_to_resources_index, "get_value_to_resources_index", kRegistryGetValueToResourcesIndexParams,
        "Map each value of one node (alias or id) to the full resources of the graph holding it">(),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef registry_getset[] = {
    getter_def<registry_is_empty>("is_empty", "Check if registry is empty"),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot registry_slots[] = {
    {Py_tp_doc, const_cast<char*>(RegistryClass::doc<kNoParams,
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
    {Py_tp_new, reinterpret_cast<void*>(entry<registry_new>)},
    {Py_mp_length, reinterpret_cast<void*>(entry<registry_len>)},
    {Py_sq_length, reinterpret_cast<void*>(entry<registry_len>)},
    {Py_sq_contains, reinterpret_cast<void*>(entry<registry_contains>)},
    {Py_tp_methods, registry_methods},
    {Py_tp_getset, registry_getset},
    {0, nullptr},
};

RegistryClass g_registry(registry_slots);

// ---------------------------------------------------------------------------
// PyResourceModelWrapper

struct ModelWrapperValue {
  registry::GraphHandle graph;
  std::unordered_map<std::string, resources::PermissionRule, util::TextHash, std::equal_to<>> rules;
};

using ModelClass = BoxedClass<ModelWrapperValue, "PyResourceModelWrapper">;

constexpr Params kModelNewParams{"graph_id"};

PyObject* model_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  std::array<std::string_view, 1> a;
  if (!text_args(ModelClass::new_name, kModelNewParams, args, kwargs, a)) return nullptr;
  registry::GraphHandle graph = get_registered_graph(a[0]);
  if (!graph) return nullptr;
  return new_boxed(type, ModelWrapperValue{std::move(graph), {}});
}

// The text of a Python object's repr; "<unrepresentable>" when repr fails.
std::string repr_text(PyObject* object) {
  Ref repr(PyObject_Repr(object));
  std::string_view text;
  if (!repr || !text_arg(repr.get(), nullptr, text)) {
    PyErr_Clear();
    return "<unrepresentable>";
  }
  return std::string(text);
}

// A member read straight from the dict's storage (no subclass item access).
enum class Member { Found, Missing, Failed };
Member dict_member(PyObject* dict, const char* key, PyObject*& out) {
  Ref name(PyUnicode_FromString(key));
  if (!name) {
    PyErr_Clear();
    return Member::Failed;
  }
  out = PyDict_GetItemWithError(dict, name.get());
  if (out) return Member::Found;
  if (PyErr_Occurred()) {
    PyErr_Clear();
    return Member::Failed;
  }
  return Member::Missing;
}

// A conditional rule from its dict, or the reason it is refused.
[[nodiscard]] std::expected<resources::ConditionalRule, std::string> read_conditional(PyObject* dict) {
  PyObject* path = nullptr;
  switch (dict_member(dict, "path", path)) {
    case Member::Failed: return std::unexpected(std::string("failed to read 'path' key"));
    case Member::Missing: return std::unexpected(std::string("'path' key is required"));
    case Member::Found: break;
  }
  if (!PyUnicode_Check(path)) return std::unexpected(std::string("'path' must be a string"));
  std::string_view path_text;
  if (!text_arg(path, "path", path_text)) {
    PyErr_Clear();
    return std::unexpected(std::string("'path' must be a string"));
  }
  if (path_text.empty()) return std::unexpected(std::string("'path' cannot be empty"));
  resources::ConditionalRule rule{std::string(path_text), {}};
  // The dict is held by the caller; `path` stays valid while nothing runs Python code.
  PyObject* allowed = nullptr;
  switch (dict_member(dict, "allowed", allowed)) {
    case Member::Failed: return std::unexpected(std::string("failed to read 'allowed' key"));
    case Member::Missing: return std::unexpected(std::string("'allowed' key is required"));
    case Member::Found: break;
  }
  if (!PyList_Check(allowed)) return std::unexpected(std::string("'allowed' must be a list"));
  const Py_ssize_t size = PyList_Size(allowed);
  if (size == 0) return std::unexpected(std::string("'allowed' list cannot be empty"));
  for (Py_ssize_t i = 0; i < size; ++i) {
    PyObject* item = PyList_GetItem(allowed, i);
    std::string_view text;
    if (!item || !PyUnicode_Check(item) || !text_arg(item, "allowed", text)) {
      PyErr_Clear();
      return std::unexpected("'allowed[" + std::to_string(i) + "]' must be a string");
    }
    if (!rule.allowed.contains(text)) rule.allowed.insert_or_assign(std::string(text), {});
  }
  return rule;
}

constexpr Params kModelSetPermittedNodegroupsParams{"permissions"};

PyObject* model_set_permitted_nodegroups(const char* callable, PyObject* self, PyObject* args, PyObject* kwargs) {
  PyObject* arg[1];
  if (!parse_arguments(callable, kModelSetPermittedNodegroupsParams, args, kwargs, arg)) return nullptr;
  if (!PyDict_Check(arg[0])) return raise(Error::Type, "permissions must be a dict");
  decltype(ModelWrapperValue::rules) rules;
  std::vector<std::string> errors;
  const bool walked = for_each_item(arg[0], [&](PyObject* key, PyObject* value) {
    if (!PyUnicode_Check(key)) {
      errors.push_back("Invalid key (not a string): " + repr_text(key));
      return true;
    }
    std::string_view id;
    if (!text_arg(key, "permissions", id)) return false;
    if (PyBool_Check(value) || is_numpy_bool(value)) {
      const int truth = PyObject_IsTrue(value);
      if (truth < 0) return false;
      rules.insert_or_assign(std::string(id), resources::PermissionRule{truth != 0});
    } else if (PyDict_Check(value)) {
      auto rule = read_conditional(value);
      if (rule)
        rules.insert_or_assign(std::string(id), resources::PermissionRule{std::move(*rule)});
      else
        errors.push_back("Invalid conditional rule for '" + std::string(id) + "': " + rule.error());
    } else {
      errors.push_back("Invalid permission value for '" + std::string(id) +
                       "': expected bool or {path, allowed} dict");
    }
    return true;
  });
  if (!walked) return nullptr;
  if (!errors.empty()) {
    std::string message = "Permission validation errors:";
    for (const std::string& e : errors) message += "\n  - " + e;
    return raise(Error::Value, message);
  }
  return with_exclusive<ModelWrapperValue>(self, [&](ModelWrapperValue& w) -> PyObject* {
    w.rules = std::move(rules);
    return none_result();
  });
}

constexpr Params kModelIsNodegroupPermittedParams{"nodegroup_id"};

PyObject* model_is_nodegroup_permitted(const char* callable, PyObject* self, PyObject* args, PyObject* kwargs) {
  std::array<std::string_view, 1> a;
  if (!text_args(callable, kModelIsNodegroupPermittedParams, args, kwargs, a)) return nullptr;
  return with_shared<ModelWrapperValue>(self, [&](const ModelWrapperValue& w) {
    auto it = w.rules.find(a[0]);
    if (it == w.rules.end()) return bool_result(true);
    const bool* flag = std::get_if<bool>(&it->second.rule);
    return bool_result(flag ? *flag : true);
  });
}

// Writes one debug record through the "brintel" logger; every failure of the
// logging machinery is swallowed.
void log_conditional_decision(std::string_view nodegroup_id, const graph::StaticTile& tile,
                              const resources::ConditionalRule& rule, const std::optional<std::string>& value,
                              bool permitted) {
  std::string message = "[brintel] Conditional filter: nodegroup=";
  message += nodegroup_id;
  message += ", tile=";
  message += tile.tileid ? *tile.tileid : std::string("(no id)");
  message += ", path=" + rule.path + ", value=";
  if (value) {
    message += "Some(";
    json::write_debug_quoted(message, *value);
    message += ')';
  } else {
    message += "None";
  }
  message += ", allowed=";
  message += json::quoted_texts(
      rule.allowed, [](const auto& entry) -> std::string_view { return entry.first; }, '{', '}');
  message += ", permitted=";
  message += permitted ? "true" : "false";

  Ref logging(PyImport_ImportModule("logging"));
  Ref get_logger(logging ? PyObject_GetAttrString(logging.get(), "getLogger") : nullptr);
  Ref name(get_logger ? PyUnicode_FromString("brintel") : nullptr);
  Ref logger(name ? PyObject_CallFunctionObjArgs(get_logger.get(), name.get(), nullptr) : nullptr);
  Ref debug(logger ? PyObject_GetAttrString(logger.get(), "debug") : nullptr);
  Ref text(debug ? PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace")
                 : nullptr);
  Ref done(text ? PyObject_CallFunctionObjArgs(debug.get(), text.get(), nullptr) : nullptr);
  if (!done) PyErr_Clear();
}

constexpr Params kModelIsTilePermittedParams{"nodegroup_id", "tile_json"};

PyObject* model_is_tile_permitted(const char* callable, PyObject* self, PyObject* args, PyObject* kwargs) {
  std::array<std::string_view, 2> a;
  if (!text_args(callable, kModelIsTilePermittedParams, args, kwargs, a)) return nullptr;
  auto tile = json::from_text<graph::StaticTile>(a[1]);
  if (!tile) return raise(Error::Value, "Failed to parse tile JSON: " + tile.error());
  std::optional<resources::ConditionalRule> logged;
  std::optional<std::string> value;
  bool permitted = true;
  {
    Borrow borrow;
    const ModelWrapperValue* w = borrow_shared<ModelWrapperValue>(self, borrow);
    if (!w) return nullptr;
    auto it = w->rules.find(a[0]);
    if (it == w->rules.end()) return bool_result(true);
    permitted = it->second.permits_tile(*tile);
    if (const auto* conditional = std::get_if<resources::ConditionalRule>(&it->second.rule)) {
      logged = *conditional;
      value = resources::evaluate_tile_path(*tile, conditional->path);
    }
  }
  // Logged with the object released: logging handlers run Python code.
  if (logged) log_conditional_decision(a[0], *tile, *logged, value, permitted);
  return bool_result(permitted);
}

PyObject* model_export_graph(PyObject* self, PyObject*) {
  std::string text;
  {
    Borrow borrow;
    const ModelWrapperValue* w = borrow_shared<ModelWrapperValue>(self, borrow);
    if (!w) return nullptr;
    text = w->graph->serialize();
  }
  return json_loads_result(text);
}

PyMethodDef model_methods[] = {
    ModelClass::method<model_set_permitted_nodegroups, "set_permitted_nodegroups", kModelSetPermittedNodegroupsParams,
        "Set permitted nodegroups with support for both boolean and conditional rules.\n\n"
        "Args:\n"
        "    permissions: dict of nodegroup_id -> rule, each rule either\n"
        "        - a bool: simple allow or deny, or\n"
        "        - a dict {\"path\": \".data.uuid.field\", \"allowed\": [\"value1\", \"value2\"]}:\n"
        "          conditional filtering based on tile data\n\n"
        "Raises ValueError if any permission rule is invalid.">(),
    ModelClass::method<model_is_nodegroup_permitted, "is_nodegroup_permitted", kModelIsNodegroupPermittedParams,
        "Check if a nodegroup is permitted (for nodegroup-level filtering)">(),
    ModelClass::method<model_is_tile_permitted, "is_tile_permitted", kModelIsTilePermittedParams,
        "Check if a specific tile is permitted by the permission rules.\n\n"
        "Args:\n"
        "    nodegroup_id: The nodegroup ID\n"
        "    tile_json: JSON string of the tile data\n\n"
        "Returns:\n"
        "    True if the tile is permitted">(),
    ModelClass::method<model_export_graph, "export_graph", kNoParams,
        "Export graph as JSON">(),
    {nullptr, nullptr, 0, nullptr},
};


PyType_Slot model_slots[] = {
    {Py_tp_doc, const_cast<char*>(ModelClass::doc<kModelNewParams,
        "Wraps a registered resource model for graph export and permission checking.\n\n"
        "The graph must be registered with register_graph first; the wrapper keeps\n"
        "the graph it was created with.">)},
    {Py_tp_new, reinterpret_cast<void*>(entry<model_new>)},
    {Py_tp_methods, model_methods},
    {0, nullptr},
};

ModelClass g_model(model_slots);

// ---------------------------------------------------------------------------
// matches_semantic_child

constexpr Params kMatchesSemanticChildParams{"parent_tile_id", "parent_nodegroup_id", "child_node_json", "tile_json"};

PyObject* matches_semantic_child(const char* callable, PyObject*, PyObject* args, PyObject* kwargs) {
  PyObject* arg[4];
  if (!parse_arguments(callable, kMatchesSemanticChildParams, args, kwargs, arg)) return nullptr;
  std::optional<std::string_view> parent_tile, parent_group;
  std::string_view node_json, tile_json;
  if (!optional_text_arg(arg[0], "parent_tile_id", parent_tile) ||
      !optional_text_arg(arg[1], "parent_nodegroup_id", parent_group) ||
      !text_arg(arg[2], "child_node_json", node_json) || !text_arg(arg[3], "tile_json", tile_json))
    return nullptr;
  auto node = graph::StaticNode::deserialize(node_json);
  if (!node) return raise(Error::Value, "Failed to parse child node: " + node.error());
  auto tile = json::from_text<graph::StaticTile>(tile_json);
  if (!tile) return raise(Error::Value, "Failed to parse tile: " + tile.error());
  std::optional<std::string> tile_id, group_id;
  if (parent_tile) tile_id = std::string(*parent_tile);
  if (parent_group) group_id = std::string(*parent_group);
  return bool_result(resources::matches_semantic_child(tile_id, group_id, *node, *tile));
}

}  // namespace

PyTypeObject* resource_registry_type() { return g_registry.type(); }
PyTypeObject* model_wrapper_type() { return g_model.type(); }

PyMethodDef merge_resources_def =
    module_function<merge_resources, "merge_resources", kMergeResourcesParams,
        "Merge multiple resources with the same resourceinstanceid into one.\n\n"
        "Tiles are concatenated; a tile whose tileid was already taken is dropped\n"
        "with a warning. Returns {\"resource\": merged resource, \"warnings\": [...]}.">();

PyMethodDef batch_merge_resources_def =
    module_function<batch_merge_resources, "batch_merge_resources", kBatchMergeResourcesParams,
        "Batch merge resources from multiple JSON strings.\n\n"
        "Each string is one batch in one of three layouts: a JSON array of resources,\n"
        "a business-data wrapper {\"business_data\": {\"resources\": [...]}}, or one\n"
        "resource. Records are grouped by resourceinstanceid and merged; duplicate\n"
        "tiles of single-cardinality nodegroups are unified against the registered\n"
        "graph. With recompute_descriptors, descriptors are recomputed from the\n"
        "merged tiles with graphs from the graph registry, which must be registered\n"
        "first. Returns {\"resources\": [...], \"warnings\": [...]}.">();

PyMethodDef matches_semantic_child_def =
    module_function<matches_semantic_child, "matches_semantic_child", kMatchesSemanticChildParams,
        "Static method: Check if a tile/node matches as a semantic child.\n\n"
        "Note: the second argument was previously named parent_node_id; pass the\n"
        "nodegroup ID of the parent node, not its node ID.">();

}  // namespace brintel::python::resources_py
