// Every object owns its record outright and everything crossing between
// objects is a copy: getters build new dicts, lists and objects, constructors
// copy their arguments, and the manager hands out copies of its records.
#include "node_config_py.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/record.hpp"
#include "json/writer.hpp"
#include "node_config/node_config.hpp"
#include "toolkit.hpp"

namespace brintel::python::node_config_py {

namespace {

using node_config::LabelMap;
using node_config::NodeConfigBoolean;
using node_config::NodeConfigConcept;
using node_config::NodeConfigDomain;
using node_config::NodeConfigManager;
using node_config::NodeConfigReference;
using node_config::StaticDomainValue;

// ---------------------------------------------------------------------------
// Class helpers

// A new object of the class made from `spec` holding a copy of `value`.
template <class T>
PyObject* wrap(LazyType& lazy, PyType_Spec& spec, T value) {
  PyTypeObject* type = lazy.get(spec);
  if (!type) return nullptr;
  return new_boxed(type, std::move(value));
}

// ---------------------------------------------------------------------------
// NativeStaticDomainValue

PyType_Spec& domain_value_spec();
LazyType g_domain_value_type;

PyTypeObject* domain_value_type() { return g_domain_value_type.get(domain_value_spec()); }

PyObject* wrap_domain_value(const StaticDomainValue& option) {
  return wrap(g_domain_value_type, domain_value_spec(), option);
}

PyObject* optional_domain_value_result(const StaticDomainValue* option) {
  return option ? wrap_domain_value(*option) : none_result();
}

PyObject* domain_value_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static constexpr const char* kNames[] = {"id", "selected", "text"};
  PyObject* arg[3];
  if (!parse_arguments("NativeStaticDomainValue.__new__", kNames, 3, args, kwargs, arg)) return nullptr;
  StaticDomainValue option;
  std::string_view id;
  if (!text_arg(arg[0], "id", id) || !flag_arg(arg[1], "selected", option.selected) ||
      !text_dict_arg(arg[2], "text", option.text))
    return nullptr;
  option.id = id;
  return new_boxed(type, std::move(option));
}

constexpr const char* kLanguageArg[] = {"language"};
constexpr ArgsBody domain_value_lang =
    text_method<StaticDomainValue, kLanguageArg, &StaticDomainValue::lang, optional_str_result>;

PyObject* domain_value_to_dict(PyObject* self, PyObject*) {
  return with_shared<StaticDomainValue>(self,
                                        [](const StaticDomainValue& o) { return json_loads_result(json::to_text(o)); });
}

PyObject* domain_value_str(PyObject* self) {
  return with_shared<StaticDomainValue>(self, [](const StaticDomainValue& o) { return str_result(o.display()); });
}

PyObject* domain_value_repr(PyObject* self) {
  return with_shared<StaticDomainValue>(self, [](const StaticDomainValue& o) {
    std::string out = "NativeStaticDomainValue(id=" + o.id + ", text={";
    bool first = true;
    for (const auto& [language, text] : o.text) {
      if (!first) out += ", ";
      first = false;
      json::write_debug_quoted(out, language);
      out += ": ";
      json::write_debug_quoted(out, text);
    }
    out += "})";
    return str_result(out);
  });
}

PyMethodDef domain_value_methods[] = {
    BRINTEL_METHOD(domain_value_lang, "NativeStaticDomainValue", "lang", "$self, language",
        "Get text for a specific language"),
    BRINTEL_METHOD(domain_value_to_dict, "NativeStaticDomainValue", "to_dict", "$self", "Convert to Python dict"),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef domain_value_getset[] = {
    getter_def<member_getter<StaticDomainValue, &StaticDomainValue::id, str_result>>("id", nullptr),
    getter_def<member_getter<StaticDomainValue, &StaticDomainValue::selected, bool_result>>("selected", nullptr),
    getter_def<member_getter<StaticDomainValue, &StaticDomainValue::text, str_dict_result>>("text", nullptr),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot domain_value_slots[] = {
    {Py_tp_doc, const_cast<char*>("NativeStaticDomainValue(id, selected, text)\n--\n\nPython wrapper for StaticDomainValue")},
    {Py_tp_new, reinterpret_cast<void*>(entry<domain_value_new>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(boxed_dealloc<StaticDomainValue>)},
    {Py_tp_str, reinterpret_cast<void*>(entry<domain_value_str>)},
    {Py_tp_repr, reinterpret_cast<void*>(entry<domain_value_repr>)},
    {Py_tp_methods, domain_value_methods},
    {Py_tp_getset, domain_value_getset},
    {0, nullptr},
};

PyType_Spec& domain_value_spec() {
  static PyType_Spec spec = boxed_spec<StaticDomainValue>("brintel.NativeStaticDomainValue", domain_value_slots);
  return spec;
}

// ---------------------------------------------------------------------------
// NativeNodeConfigBoolean

PyObject* boolean_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static constexpr const char* kNames[] = {"true_label", "false_label"};
  PyObject* arg[2];
  if (!parse_arguments("NativeNodeConfigBoolean.__new__", kNames, 2, args, kwargs, arg)) return nullptr;
  LabelMap true_label, false_label;
  if (!text_dict_arg(arg[0], "true_label", true_label) || !text_dict_arg(arg[1], "false_label", false_label))
    return nullptr;
  return new_boxed(type, NodeConfigBoolean::new_(std::move(true_label), std::move(false_label)));
}

PyObject* boolean_get_label(const char* callable, PyObject* self, PyObject* args, PyObject* kwargs) {
  static constexpr const char* kNames[] = {"value", "language"};
  PyObject* arg[2];
  if (!parse_arguments(callable, kNames, 2, args, kwargs, arg)) return nullptr;
  bool value = false;
  std::string_view language;
  if (!flag_arg(arg[0], "value", value) || !text_arg(arg[1], "language", language)) return nullptr;
  return with_shared<NodeConfigBoolean>(
      self, [&](const NodeConfigBoolean& b) { return optional_str_result(b.get_label(value, language)); });
}

PyMethodDef boolean_methods[] = {
    BRINTEL_METHOD(boolean_get_label, "NativeNodeConfigBoolean", "get_label", "$self, value, language",
        "Get label for a boolean value in a specific language"),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef boolean_getset[] = {
    getter_def<member_getter<NodeConfigBoolean, &NodeConfigBoolean::true_label, str_dict_result>>("true_label",
                                                                                                    nullptr),
    getter_def<member_getter<NodeConfigBoolean, &NodeConfigBoolean::false_label, str_dict_result>>("false_label",
                                                                                                     nullptr),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot boolean_slots[] = {
    {Py_tp_doc, const_cast<char*>("NativeNodeConfigBoolean(true_label, false_label)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(entry<boolean_new>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(boxed_dealloc<NodeConfigBoolean>)},
    {Py_tp_methods, boolean_methods},
    {Py_tp_getset, boolean_getset},
    {0, nullptr},
};

PyType_Spec boolean_spec = boxed_spec<NodeConfigBoolean>("brintel.NativeNodeConfigBoolean", boolean_slots);
LazyType g_boolean_type;

// ---------------------------------------------------------------------------
// NativeNodeConfigConcept

PyObject* concept_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static constexpr const char* kNames[] = {"rdm_collection"};
  PyObject* arg[1];
  if (!parse_arguments("NativeNodeConfigConcept.__new__", kNames, 1, args, kwargs, arg)) return nullptr;
  std::string_view collection;
  if (!text_arg(arg[0], "rdm_collection", collection)) return nullptr;
  return new_boxed(type, NodeConfigConcept{std::string(collection)});
}

PyGetSetDef concept_getset[] = {
    getter_def<member_getter<NodeConfigConcept, &NodeConfigConcept::rdm_collection, str_result>>("rdm_collection",
                                                                                                   nullptr),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot concept_slots[] = {
    {Py_tp_doc, const_cast<char*>("NativeNodeConfigConcept(rdm_collection)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(entry<concept_new>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(boxed_dealloc<NodeConfigConcept>)},
    {Py_tp_getset, concept_getset},
    {0, nullptr},
};

PyType_Spec concept_spec = boxed_spec<NodeConfigConcept>("brintel.NativeNodeConfigConcept", concept_slots);
LazyType g_concept_type;

// ---------------------------------------------------------------------------
// NativeNodeConfigReference

PyObject* reference_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static constexpr const char* kNames[] = {"controlled_list", "rdm_collection", "multi_value"};
  PyObject* arg[3];
  if (!parse_arguments("NativeNodeConfigReference.__new__", kNames, 3, args, kwargs, arg)) return nullptr;
  std::string_view controlled_list, collection;
  NodeConfigReference reference;
  if (!text_arg(arg[0], "controlled_list", controlled_list) || !text_arg(arg[1], "rdm_collection", collection) ||
      !flag_arg(arg[2], "multi_value", reference.multi_value))
    return nullptr;
  reference.controlled_list = controlled_list;
  reference.rdm_collection = collection;
  return new_boxed(type, std::move(reference));
}

PyObject* reference_get_collection_id(PyObject* self, PyObject*) {
  return with_shared<NodeConfigReference>(
      self, [](const NodeConfigReference& r) { return optional_str_result(r.get_collection_id()); });
}

PyMethodDef reference_methods[] = {
    BRINTEL_METHOD(reference_get_collection_id, "NativeNodeConfigReference", "get_collection_id", "$self",
        "Get the collection ID (controlledList or rdmCollection)"),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef reference_getset[] = {
    getter_def<member_getter<NodeConfigReference, &NodeConfigReference::controlled_list, str_result>>(
        "controlled_list", nullptr),
    getter_def<member_getter<NodeConfigReference, &NodeConfigReference::rdm_collection, str_result>>(
        "rdm_collection", nullptr),
    getter_def<member_getter<NodeConfigReference, &NodeConfigReference::multi_value, bool_result>>("multi_value",
                                                                                                    nullptr),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot reference_slots[] = {
    {Py_tp_doc, const_cast<char*>("NativeNodeConfigReference(controlled_list, rdm_collection, multi_value)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(entry<reference_new>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(boxed_dealloc<NodeConfigReference>)},
    {Py_tp_methods, reference_methods},
    {Py_tp_getset, reference_getset},
    {0, nullptr},
};

PyType_Spec reference_spec = boxed_spec<NodeConfigReference>("brintel.NativeNodeConfigReference", reference_slots);
LazyType g_reference_type;

// ---------------------------------------------------------------------------
// NativeNodeConfigDomain

// A sequence (not a str) of NativeStaticDomainValue objects, each copied.
bool options_arg(PyObject* value, std::vector<StaticDomainValue>& out) {
  SequenceArg seq;
  if (!sequence_arg(value, "options", seq)) return false;
  PyTypeObject* type = domain_value_type();
  if (!type) return false;
  return for_each_sequence_item(seq, [&](std::size_t, PyObject* item) {
    Borrow borrow;
    const StaticDomainValue* option = instance_arg<StaticDomainValue>(item, type, "options", borrow);
    if (!option) return false;
    out.push_back(*option);
    return true;
  });
}

PyObject* domain_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static constexpr const char* kNames[] = {"options"};
  PyObject* arg[1];
  if (!parse_arguments("NativeNodeConfigDomain.__new__", kNames, 1, args, kwargs, arg)) return nullptr;
  std::vector<StaticDomainValue> options;
  if (!options_arg(arg[0], options)) return nullptr;
  return new_boxed(type, NodeConfigDomain::new_(std::move(options)));
}

PyObject* domain_options(PyObject* self) {
  return with_shared<NodeConfigDomain>(
      self, [](const NodeConfigDomain& d) { return list_result(d.options, wrap_domain_value); });
}

PyObject* domain_get_selected(PyObject* self, PyObject*) {
  return with_shared<NodeConfigDomain>(
      self, [](const NodeConfigDomain& d) { return optional_domain_value_result(d.get_selected()); });
}

constexpr const char* kIdArg[] = {"id"};
constexpr ArgsBody domain_value_from_id =
    text_method<NodeConfigDomain, kIdArg, &NodeConfigDomain::value_from_id, optional_domain_value_result>;

PyObject* domain_get_option_ids(PyObject* self, PyObject*) {
  return with_shared<NodeConfigDomain>(self,
                                       [](const NodeConfigDomain& d) { return str_list_result(d.get_option_ids()); });
}

PyMethodDef domain_methods[] = {
    BRINTEL_METHOD(domain_get_selected, "NativeNodeConfigDomain", "get_selected", "$self",
        "Get the selected option (if any)"),
    BRINTEL_METHOD(domain_value_from_id, "NativeNodeConfigDomain", "value_from_id", "$self, id", "Find option by ID"),
    BRINTEL_METHOD(domain_get_option_ids, "NativeNodeConfigDomain", "get_option_ids", "$self", "Get all option IDs"),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef domain_getset[] = {
    getter_def<domain_options>("options", nullptr),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot domain_slots[] = {
    {Py_tp_doc, const_cast<char*>("NativeNodeConfigDomain(options)\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(entry<domain_new>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(boxed_dealloc<NodeConfigDomain>)},
    {Py_tp_methods, domain_methods},
    {Py_tp_getset, domain_getset},
    {0, nullptr},
};

PyType_Spec domain_spec = boxed_spec<NodeConfigDomain>("brintel.NativeNodeConfigDomain", domain_slots);
LazyType g_domain_type;

// ---------------------------------------------------------------------------
// NativeNodeConfigManager

PyObject* manager_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  if (!parse_arguments("NativeNodeConfigManager.__new__", {}, 0, args, kwargs, {})) return nullptr;
  return new_boxed(type, NodeConfigManager());
}

PyObject* manager_load_graph_json(const char* callable, PyObject* self, PyObject* args, PyObject* kwargs) {
  static constexpr const char* kNames[] = {"graph_json"};
  std::array<std::string_view, 1> a;
  if (!text_args(callable, kNames, args, kwargs, a)) return nullptr;
  return with_exclusive<NodeConfigManager>(self, [&](NodeConfigManager& m) -> PyObject* {
    if (auto loaded = m.from_graph_json(a[0]); !loaded) return raise(Error::Value, loaded.error());
    return none_result();
  });
}

// The manager's methods take the node's id as `nodeid` (and, for
// lookup_domain_value, a `value_id`).
constexpr const char* kNodeArg[] = {"nodeid"};
constexpr const char* kNodeValueArgs[] = {"nodeid", "value_id"};

// A copy of the node's record of kind T as a new object, or None.
template <class T, const T* (NodeConfigManager::*Get)(std::string_view) const>
PyObject* manager_get_kind(const char* callable, LazyType& lazy, PyType_Spec& spec, PyObject* self, PyObject* args,
                           PyObject* kwargs) {
  return with_shared_texts<NodeConfigManager>(callable, kNodeArg, self, args, kwargs,
                                              [&](const NodeConfigManager& m, const auto& a) {
                                                const T* config = (m.*Get)(a[0]);
                                                return config ? wrap(lazy, spec, *config) : none_result();
                                              });
}

PyObject* manager_get_boolean(const char* callable, PyObject* self, PyObject* args, PyObject* kwargs) {
  return manager_get_kind<NodeConfigBoolean, &NodeConfigManager::get_boolean>(
      callable, g_boolean_type, boolean_spec, self, args, kwargs);
}

PyObject* manager_get_concept(const char* callable, PyObject* self, PyObject* args, PyObject* kwargs) {
  return manager_get_kind<NodeConfigConcept, &NodeConfigManager::get_concept>(
      callable, g_concept_type, concept_spec, self, args, kwargs);
}

PyObject* manager_get_reference(const char* callable, PyObject* self, PyObject* args, PyObject* kwargs) {
  return manager_get_kind<NodeConfigReference, &NodeConfigManager::get_reference>(
      callable, g_reference_type, reference_spec, self, args, kwargs);
}

PyObject* manager_get_domain(const char* callable, PyObject* self, PyObject* args, PyObject* kwargs) {
  return manager_get_kind<NodeConfigDomain, &NodeConfigManager::get_domain>(
      callable, g_domain_type, domain_spec, self, args, kwargs);
}

constexpr ArgsBody manager_lookup_domain_value = text_method<NodeConfigManager, kNodeValueArgs,
                                                              &NodeConfigManager::lookup_domain_value,
                                                              optional_domain_value_result>;
constexpr ArgsBody manager_has_config =
    text_method<NodeConfigManager, kNodeArg, &NodeConfigManager::has_config, bool_result>;

PyObject* manager_get_config_type(const char* callable, PyObject* self, PyObject* args, PyObject* kwargs) {
  return with_shared_texts<NodeConfigManager>(callable, kNodeArg, self, args, kwargs,
                                              [](const NodeConfigManager& m, const auto& a) {
                                                std::optional<std::string_view> kind = m.get_config_type(a[0]);
                                                return kind ? str_result(*kind) : none_result();
                                              });
}

PyObject* manager_clear(PyObject* self, PyObject*) {
  return with_exclusive<NodeConfigManager>(self, [](NodeConfigManager& m) {
    m.clear();
    return none_result();
  });
}

Py_ssize_t manager_len(PyObject* self) {
  return shared_len<NodeConfigManager>(self, [](const NodeConfigManager& m) { return m.len(); });
}

PyMethodDef manager_methods[] = {
    BRINTEL_METHOD(manager_load_graph_json, "NativeNodeConfigManager", "load_graph_json", "$self, graph_json",
        "Build configs from a graph JSON string"),
    BRINTEL_METHOD(manager_get_boolean, "NativeNodeConfigManager", "get_boolean", "$self, nodeid",
        "Get boolean config for a node"),
    BRINTEL_METHOD(manager_get_concept, "NativeNodeConfigManager", "get_concept", "$self, nodeid",
        "Get concept config for a node"),
    BRINTEL_METHOD(manager_get_reference, "NativeNodeConfigManager", "get_reference", "$self, nodeid",
        "Get reference config for a node"),
    BRINTEL_METHOD(manager_get_domain, "NativeNodeConfigManager", "get_domain", "$self, nodeid",
        "Get domain config for a node"),
    BRINTEL_METHOD(manager_lookup_domain_value, "NativeNodeConfigManager", "lookup_domain_value",
        "$self, nodeid, value_id", "Look up domain value by ID"),
    BRINTEL_METHOD(manager_has_config, "NativeNodeConfigManager", "has_config", "$self, nodeid",
        "Check if a node has config"),
    BRINTEL_METHOD(manager_get_config_type, "NativeNodeConfigManager", "get_config_type", "$self, nodeid",
        "Get the datatype for which this node has config"),
    BRINTEL_METHOD(manager_clear, "NativeNodeConfigManager", "clear", "$self", "Clear all cached configs"),
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot manager_slots[] = {
    {Py_tp_doc, const_cast<char*>("NativeNodeConfigManager()\n--\n\n")},
    {Py_tp_new, reinterpret_cast<void*>(entry<manager_new>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(boxed_dealloc<NodeConfigManager>)},
    {Py_mp_length, reinterpret_cast<void*>(entry<manager_len>)},
    {Py_tp_methods, manager_methods},
    {0, nullptr},
};

PyType_Spec manager_spec = boxed_spec<NodeConfigManager>("brintel.NativeNodeConfigManager", manager_slots);
LazyType g_manager_type;

// ---------------------------------------------------------------------------
// Registration

PyTypeObject* boolean_type() { return g_boolean_type.get(boolean_spec); }
PyTypeObject* concept_type() { return g_concept_type.get(concept_spec); }
PyTypeObject* reference_type() { return g_reference_type.get(reference_spec); }
PyTypeObject* domain_type() { return g_domain_type.get(domain_spec); }
PyTypeObject* manager_type() { return g_manager_type.get(manager_spec); }

const Entry kEntries[] = {
    {.type = domain_value_type, .name = "NativeStaticDomainValue"},
    {.type = boolean_type, .name = "NativeNodeConfigBoolean"},
    {.type = concept_type, .name = "NativeNodeConfigConcept"},
    {.type = reference_type, .name = "NativeNodeConfigReference"},
    {.type = domain_type, .name = "NativeNodeConfigDomain"},
    {.type = manager_type, .name = "NativeNodeConfigManager"},
};

}  // namespace

bool register_module(PyObject* module) { return add_entries(module, kEntries); }

}  // namespace brintel::python::node_config_py
