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

// The group's classes, each named here once.
using DomainValueClass = BoxedClass<StaticDomainValue, "NativeStaticDomainValue">;
using BooleanClass = BoxedClass<NodeConfigBoolean, "NativeNodeConfigBoolean">;
using ConceptClass = BoxedClass<NodeConfigConcept, "NativeNodeConfigConcept">;
using ReferenceClass = BoxedClass<NodeConfigReference, "NativeNodeConfigReference">;
using DomainClass = BoxedClass<NodeConfigDomain, "NativeNodeConfigDomain">;
using ManagerClass = BoxedClass<NodeConfigManager, "NativeNodeConfigManager">;

// ---------------------------------------------------------------------------
// Class helpers

// A new object of `cls` holding a copy of `value`.
template <class Class>
[[nodiscard]] PyObject* wrap(Class& cls, typename Class::Value value) {
  // A null type ends the call before new_boxed, and the null result is passed on as the failure.
  // The by-value parameter is then simply destroyed.
  PyTypeObject* type = cls.type();
  if (!type) return nullptr;
  // The copy was already made when the caller filled the by-value parameter, so moving it here
  // avoids a second one.
  return new_boxed(type, std::move(value));
}

// ---------------------------------------------------------------------------
// NativeStaticDomainValue

// Declared ahead: the domain's methods hand out options.
PyTypeObject* domain_value_type();

// Takes the option by reference and copies it only once the type is known. This one-argument form
// also lets list_result use the function as its converter for single options in domain_options.
[[nodiscard]] PyObject* wrap_domain_value(const StaticDomainValue& option) {
  PyTypeObject* type = domain_value_type();
  if (!type) return nullptr;
  return new_boxed(type, StaticDomainValue(option));
}

// Turns a lookup result into Python terms: a null pointer becomes None, otherwise the option is
// copied. The pointer is not kept, so it need only be valid during the call.
[[nodiscard]] PyObject* optional_domain_value_result(const StaticDomainValue* option) {
  return option ? wrap_domain_value(*option) : none_result();
}

// None of the three is marked optional, and their order matches the outputs in domain_value_new:
// id, selected, text.
constexpr Params kDomainValueNewParams{"id", "selected", "text"};

PyObject* domain_value_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  StaticDomainValue option;
  // Only the id takes a detour through a view. `selected` and `text` are read directly into the
  // record, which is discarded with the function's locals if reading fails.
  std::string_view id;
  if (!read_args(Call::from_tuple(DomainValueClass::new_name, args, kwargs), kDomainValueNewParams, id, option.selected,
                 option.text))
    return nullptr;
  // Copies the characters into the record. The view itself owns nothing, so the new object must
  // not depend on it.
  option.id = id;
  // Uses the type that Python passed in, not the one from domain_value_type(), so the object gets
  // the class that was actually called.
  return new_boxed(type, std::move(option));
}

constexpr Params kLanguageParam{"language"};

// The whole method body comes from the template arguments: the parameter list, the member function
// to call with the text, and the converter for its result. No separate wrapper function is needed.
constexpr CallBody domain_value_lang =
    text_method<StaticDomainValue, kLanguageParam, &StaticDomainValue::lang, optional_str_result>;

// Goes through JSON text: the record is written with json::to_text and loaded again as Python
// objects. The keys of the dict are therefore those of the JSON form, and a change to that form
// changes this method too.
PyObject* domain_value_to_dict(PyObject* self, PyObject*) {
  return with_shared<StaticDomainValue>(self,
                                        [](const StaticDomainValue& o) { return json_loads_result(json::to_text(o)); });
}

// str() shows the text chosen by display(), while repr() below lists the id and the text in each
// language.
PyObject* domain_value_str(PyObject* self) {
  return with_shared<StaticDomainValue>(self, [](const StaticDomainValue& o) { return str_result(o.display()); });
}

// Builds the text by hand. The id is written as it is, without quotes, and `selected` is left out.
// An option with id a1 and no texts gives NativeStaticDomainValue(id=a1, text={}).
PyObject* domain_value_repr(PyObject* self) {
  return with_shared<StaticDomainValue>(self, [](const StaticDomainValue& o) {
    std::string out = std::string(DomainValueClass::name) + "(id=" + o.id + ", text={";
    bool first = true;
    for (const auto& [language, text] : o.text) {
      // The separator goes before each entry except the first, so two languages are joined by one
      // comma and nothing trails before the closing brace.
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

// The all-null row marks the end of the table. Python reads rows until it meets one without a
// name, so new methods must go above it.
PyMethodDef domain_value_methods[] = {
    DomainValueClass::method<domain_value_lang, "lang", kLanguageParam, "Get text for a specific language">(),
    DomainValueClass::method<domain_value_to_dict, "to_dict", kNoParams, "Convert to Python dict">(),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef domain_value_getset[] = {
    getter_def<member_getter<StaticDomainValue, &StaticDomainValue::id, str_result>>("id", nullptr),
    getter_def<member_getter<StaticDomainValue, &StaticDomainValue::selected, bool_result>>("selected", nullptr),
    getter_def<member_getter<StaticDomainValue, &StaticDomainValue::text, str_dict_result>>("text", nullptr),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The doc text needs the const_cast because a PyType_Slot holds a plain void pointer. The row with
// slot number 0 ends the table and has to stay last.
PyType_Slot domain_value_slots[] = {
    {Py_tp_doc,
     const_cast<char*>(DomainValueClass::doc<kDomainValueNewParams, "Python wrapper for StaticDomainValue">)},
    slot<Py_tp_new, domain_value_new>(),
    slot<Py_tp_str, domain_value_str>(),
    slot<Py_tp_repr, domain_value_repr>(),
    {Py_tp_methods, domain_value_methods},
    {Py_tp_getset, domain_value_getset},
    {0, nullptr},
};

DomainValueClass g_domain_value(domain_value_slots);

// Completes the declaration made further up. wrap_domain_value needs the type before
// g_domain_value is defined, and this function bridges that gap.
PyTypeObject* domain_value_type() { return g_domain_value.type(); }

// ---------------------------------------------------------------------------
// NativeNodeConfigBoolean

constexpr Params kBooleanNewParams{"true_label", "false_label"};

// Both labels are required and are read as whole maps from language to text. They are moved into
// the record, since the locals are not used again.
PyObject* boolean_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  LabelMap true_label, false_label;
  if (!read_args(Call::from_tuple(BooleanClass::new_name, args, kwargs), kBooleanNewParams, true_label, false_label))
    return nullptr;
  return new_boxed(type, NodeConfigBoolean::new_(std::move(true_label), std::move(false_label)));
}

constexpr Params kBooleanGetLabelParams{"value", "language"};

// The arguments are read before the object is borrowed, so a bad argument ends the call without
// touching the record. The language is a view and is used only inside this call.
PyObject* boolean_get_label(PyObject* self, const Call& call) {
  bool value = false;
  std::string_view language;
  if (!read_args(call, kBooleanGetLabelParams, value, language)) return nullptr;
  return with_shared<NodeConfigBoolean>(
      self, [&](const NodeConfigBoolean& b) { return optional_str_result(b.get_label(value, language)); });
}

PyMethodDef boolean_methods[] = {
    BooleanClass::method<boolean_get_label, "get_label", kBooleanGetLabelParams,
                         "Get label for a boolean value in a specific language">(),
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
    {Py_tp_doc, const_cast<char*>(BooleanClass::doc<kBooleanNewParams, "">)},
    slot<Py_tp_new, boolean_new>(),
    {Py_tp_methods, boolean_methods},
    {Py_tp_getset, boolean_getset},
    {0, nullptr},
};

BooleanClass g_boolean(boolean_slots);

// ---------------------------------------------------------------------------
// NativeNodeConfigConcept

constexpr Params kConceptNewParams{"rdm_collection"};

// The collection id arrives as a view and is copied into a std::string, so the record owns its
// text.
PyObject* concept_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  std::string_view collection;
  if (!read_args(Call::from_tuple(ConceptClass::new_name, args, kwargs), kConceptNewParams, collection)) return nullptr;
  return new_boxed(type, NodeConfigConcept{std::string(collection)});
}

PyGetSetDef concept_getset[] = {
    getter_def<member_getter<NodeConfigConcept, &NodeConfigConcept::rdm_collection, str_result>>("rdm_collection",
                                                                                                 nullptr),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot concept_slots[] = {
    {Py_tp_doc, const_cast<char*>(ConceptClass::doc<kConceptNewParams, "">)},
    slot<Py_tp_new, concept_new>(),
    {Py_tp_getset, concept_getset},
    {0, nullptr},
};

ConceptClass g_concept(concept_slots);

// ---------------------------------------------------------------------------
// NativeNodeConfigReference

constexpr Params kReferenceNewParams{"controlled_list", "rdm_collection", "multi_value"};

PyObject* reference_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  std::string_view controlled_list, collection;
  // `multi_value` is read straight into this record, while the two ids pass through views and are
  // copied in below. Nothing reaches Python unless all three arguments were read.
  NodeConfigReference reference;
  if (!read_args(Call::from_tuple(ReferenceClass::new_name, args, kwargs), kReferenceNewParams, controlled_list,
                 collection, reference.multi_value))
    return nullptr;
  reference.controlled_list = controlled_list;
  reference.rdm_collection = collection;
  return new_boxed(type, std::move(reference));
}

// The choice between the two stored ids is left to the record's own get_collection_id; this
// function only turns the answer into a Python result.
PyObject* reference_get_collection_id(PyObject* self, PyObject*) {
  return with_shared<NodeConfigReference>(
      self, [](const NodeConfigReference& r) { return optional_str_result(r.get_collection_id()); });
}

PyMethodDef reference_methods[] = {
    ReferenceClass::method<reference_get_collection_id, "get_collection_id", kNoParams,
                           "Get the collection ID (controlledList or rdmCollection)">(),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef reference_getset[] = {
    getter_def<member_getter<NodeConfigReference, &NodeConfigReference::controlled_list, str_result>>("controlled_list",
                                                                                                      nullptr),
    getter_def<member_getter<NodeConfigReference, &NodeConfigReference::rdm_collection, str_result>>("rdm_collection",
                                                                                                     nullptr),
    getter_def<member_getter<NodeConfigReference, &NodeConfigReference::multi_value, bool_result>>("multi_value",
                                                                                                   nullptr),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot reference_slots[] = {
    {Py_tp_doc, const_cast<char*>(ReferenceClass::doc<kReferenceNewParams, "">)},
    slot<Py_tp_new, reference_new>(),
    {Py_tp_methods, reference_methods},
    {Py_tp_getset, reference_getset},
    {0, nullptr},
};

ReferenceClass g_reference(reference_slots);

// ---------------------------------------------------------------------------
// NativeNodeConfigDomain

// A sequence (not a str) of NativeStaticDomainValue objects, each copied.
[[nodiscard]] bool options_arg(PyObject* value, const char*, std::vector<StaticDomainValue>& out) {
  SequenceArg seq;
  // The argument must pass as a sequence before the class of its items matters. The name "options"
  // is written out here because the name parameter is ignored.
  if (!sequence_arg(value, "options", seq)) return false;
  PyTypeObject* type = domain_value_type();
  if (!type) return false;
  return for_each_sequence_item(seq, [&](std::size_t, PyObject* item) {
    // The borrow belongs to one item and ends before the next is read. An object listed twice is
    // therefore borrowed twice in turn and yields two separate copies.
    Borrow borrow;
    const StaticDomainValue* option = instance_arg<StaticDomainValue>(item, type, "options", borrow);
    // One item of another class fails the conversion. Options collected before it may remain in
    // `out`, but domain_new then returns without using them.
    if (!option) return false;
    // Copies the option while its borrow is still held, so the domain does not depend on the
    // Python object afterwards. The order of the sequence is kept and duplicates are not removed.
    out.push_back(*option);
    return true;
  });
}

constexpr Params kDomainNewParams{"options"};

PyObject* domain_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  std::vector<StaticDomainValue> options;
  if (!read_args(Call::from_tuple(DomainClass::new_name, args, kwargs), kDomainNewParams,
                 converted(options, options_arg)))
    return nullptr;
  return new_boxed(type, NodeConfigDomain::new_(std::move(options)));
}

// Each access builds a new list of new option objects. Appending to `domain.options` in Python
// changes only that list, and reading the attribute again shows the record unchanged.
PyObject* domain_options(PyObject* self) {
  return with_shared<NodeConfigDomain>(
      self, [](const NodeConfigDomain& d) { return list_result(d.options, wrap_domain_value); });
}

// get_selected gives a pointer, null when there is no option to return. The copy is made inside
// the lambda, while the domain is still borrowed, so the pointer is not used after the borrow
// ends.
PyObject* domain_get_selected(PyObject* self, PyObject*) {
  return with_shared<NodeConfigDomain>(
      self, [](const NodeConfigDomain& d) { return optional_domain_value_result(d.get_selected()); });
}

constexpr Params kIdParam{"id"};

// Shares its converter with get_selected, so an id that finds no option gives None instead of an
// exception.
constexpr CallBody domain_value_from_id =
    text_method<NodeConfigDomain, kIdParam, &NodeConfigDomain::value_from_id, optional_domain_value_result>;

PyObject* domain_get_option_ids(PyObject* self, PyObject*) {
  return with_shared<NodeConfigDomain>(self,
                                       [](const NodeConfigDomain& d) { return str_list_result(d.get_option_ids()); });
}

PyMethodDef domain_methods[] = {
    DomainClass::method<domain_get_selected, "get_selected", kNoParams, "Get the selected option (if any)">(),
    DomainClass::method<domain_value_from_id, "value_from_id", kIdParam, "Find option by ID">(),
    DomainClass::method<domain_get_option_ids, "get_option_ids", kNoParams, "Get all option IDs">(),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef domain_getset[] = {
    getter_def<domain_options>("options", nullptr),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot domain_slots[] = {
    {Py_tp_doc, const_cast<char*>(DomainClass::doc<kDomainNewParams, "">)},
    slot<Py_tp_new, domain_new>(),
    {Py_tp_methods, domain_methods},
    {Py_tp_getset, domain_getset},
    {0, nullptr},
};

DomainClass g_domain(domain_slots);

// ---------------------------------------------------------------------------
// NativeNodeConfigManager

PyObject* manager_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  // The empty parameter list is still checked, so that arguments passed by mistake are noticed and
  // not silently dropped. A new manager starts without a graph; load_graph_json fills it.
  if (!read_args(Call::from_tuple(ManagerClass::new_name, args, kwargs), kNoParams)) return nullptr;
  return new_boxed(type, NodeConfigManager());
}

constexpr Params kManagerLoadGraphJsonParams{"graph_json"};

PyObject* manager_load_graph_json(PyObject* self, const Call& call) {
  std::string_view graph_json;
  if (!read_args(call, kManagerLoadGraphJsonParams, graph_json)) return nullptr;
  // Loading changes the manager, so it needs the exclusive form and not the shared one used by the
  // lookups. The return type is spelled out so that both return statements convert to PyObject*.
  return with_exclusive<NodeConfigManager>(self, [&](NodeConfigManager& m) -> PyObject* {
    // A failed load becomes a Python exception carrying the loader's own message; success returns
    // None, not the number of records.
    if (auto loaded = m.from_graph_json(graph_json); !loaded) return raise(Error::Value, loaded.error());
    return none_result();
  });
}

// The manager's methods take the node's id as `nodeid` (and, for
// lookup_domain_value, a `value_id`).
constexpr Params kNodeParam{"nodeid"};
// The order matches the arguments of lookup_domain_value, node first and option second. Both are
// texts, so swapping them would still compile and would only show as failed lookups.
constexpr Params kNodeValueParams{"nodeid", "value_id"};

// A copy of the node's record of kind T as a new object, or None.
template <class Class, const typename Class::Value* (NodeConfigManager::*Get)(std::string_view) const>
PyObject* manager_get_kind(const Call& call, Class& cls, PyObject* self) {
  // The four typed getters share this body. `Get` must return a pointer to the value type of
  // `Class`, so pairing ConceptClass with get_boolean, for example, does not compile.
  return with_shared_texts<NodeConfigManager>(call, kNodeParam, self,
                                              [&](const NodeConfigManager& m, std::string_view nodeid) {
                                                // The pointer leads to a record owned by the manager
                                                // and holds only during the shared borrow. wrap
                                                // takes its value by copy inside the lambda, so the
                                                // new object outlives later loads and clears.
                                                const auto* config = (m.*Get)(nodeid);
                                                return config ? wrap(cls, *config) : none_result();
                                              });
}

// The class object is passed along with the getter because wrap needs it to find the Python type
// of the new object.
PyObject* manager_get_boolean(PyObject* self, const Call& call) {
  return manager_get_kind<BooleanClass, &NodeConfigManager::get_boolean>(call, g_boolean, self);
}

PyObject* manager_get_concept(PyObject* self, const Call& call) {
  return manager_get_kind<ConceptClass, &NodeConfigManager::get_concept>(call, g_concept, self);
}

PyObject* manager_get_reference(PyObject* self, const Call& call) {
  return manager_get_kind<ReferenceClass, &NodeConfigManager::get_reference>(call, g_reference, self);
}

PyObject* manager_get_domain(PyObject* self, const Call& call) {
  return manager_get_kind<DomainClass, &NodeConfigManager::get_domain>(call, g_domain, self);
}

// Combines two steps in one call: it finds the node's options and then the one with the given id.
// The result is a copy of the option, or None when the manager returns null.
constexpr CallBody manager_lookup_domain_value =
    text_method<NodeConfigManager, kNodeValueParams, &NodeConfigManager::lookup_domain_value,
                optional_domain_value_result>;
constexpr CallBody manager_has_config =
    text_method<NodeConfigManager, kNodeParam, &NodeConfigManager::has_config, bool_result>;

PyObject* manager_get_config_type(PyObject* self, const Call& call) {
  return with_shared_texts<NodeConfigManager>(call, kNodeParam, self,
                                              [](const NodeConfigManager& m, std::string_view nodeid) {
                                                // The kind is only a view, so it is turned into a
                                                // Python string inside the lambda, before the
                                                // manager's borrow ends. An empty optional becomes
                                                // None, which callers must tell apart from a string.
                                                std::optional<std::string_view> kind = m.get_config_type(nodeid);
                                                return kind ? str_result(*kind) : none_result();
                                              });
}

// Needs exclusive access because it changes the manager. Config objects handed out earlier hold
// their own copies and keep their values.
PyObject* manager_clear(PyObject* self, PyObject*) {
  return with_exclusive<NodeConfigManager>(self, [](NodeConfigManager& m) {
    m.clear();
    return none_result();
  });
}

// Serves len(manager). Since the class defines no truth test of its own, Python also uses this
// length for one, so `if manager:` is false while len() is 0.
Py_ssize_t manager_len(PyObject* self) {
  return shared_len<NodeConfigManager>(self, [](const NodeConfigManager& m) { return m.len(); });
}

PyMethodDef manager_methods[] = {
    ManagerClass::method<manager_load_graph_json, "load_graph_json", kManagerLoadGraphJsonParams,
                         "Build configs from a graph JSON string">(),
    ManagerClass::method<manager_get_boolean, "get_boolean", kNodeParam, "Get boolean config for a node">(),
    ManagerClass::method<manager_get_concept, "get_concept", kNodeParam, "Get concept config for a node">(),
    ManagerClass::method<manager_get_reference, "get_reference", kNodeParam, "Get reference config for a node">(),
    ManagerClass::method<manager_get_domain, "get_domain", kNodeParam, "Get domain config for a node">(),
    ManagerClass::method<manager_lookup_domain_value, "lookup_domain_value", kNodeValueParams,
                         "Look up domain value by ID">(),
    ManagerClass::method<manager_has_config, "has_config", kNodeParam, "Check if a node has config">(),
    ManagerClass::method<manager_get_config_type, "get_config_type", kNodeParam,
                         "Get the datatype for which this node has config">(),
    ManagerClass::method<manager_clear, "clear", kNoParams, "Clear all cached configs">(),
    {nullptr, nullptr, 0, nullptr},
};

// Of the mapping slots only the length is given, so the manager supports len() but not
// manager[nodeid]; lookups go through the methods.
PyType_Slot manager_slots[] = {
    {Py_tp_doc, const_cast<char*>(ManagerClass::doc<kNoParams, "">)},
    slot<Py_tp_new, manager_new>(),
    slot<Py_mp_length, manager_len>(),
    {Py_tp_methods, manager_methods},
    {0, nullptr},
};

ManagerClass g_manager(manager_slots);

// ---------------------------------------------------------------------------
// Registration

PyTypeObject* boolean_type() { return g_boolean.type(); }
// These small functions exist because the entries below are built from functions that return a
// type, not from the class objects themselves.
PyTypeObject* concept_type() { return g_concept.type(); }
PyTypeObject* reference_type() { return g_reference.type(); }
PyTypeObject* domain_type() { return g_domain.type(); }
PyTypeObject* manager_type() { return g_manager.type(); }

// The order here does not decide the order in the module, which follows kAll in lib.cpp. A class
// added to this group needs its name there as well.
const Entry kEntries[] = {
    DomainValueClass::entry(domain_value_type), BooleanClass::entry(boolean_type), ConceptClass::entry(concept_type),
    ReferenceClass::entry(reference_type),      DomainClass::entry(domain_type),   ManagerClass::entry(manager_type),
};

}  // namespace

// Returns a view of the static table, so the caller neither copies nor frees it.
std::span<const Entry> entries() { return kEntries; }

}  // namespace brintel::python::node_config_py
