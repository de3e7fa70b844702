#include "rdm_cache_py.hpp"

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "label_resolution/label_resolution.hpp"
#include "rdm/rdm_namespace.hpp"
#include "skos/rdm_conversion.hpp"
#include "skos/reader.hpp"
#include "skos/writer.hpp"
#include "text/unicode.hpp"
#include "text/uuid.hpp"
#include "toolkit.hpp"
#include "type_coercion/config.hpp"
#include "util/locked.hpp"

namespace brintel::python::rdm_cache_py {

using rdm_cache::RdmCache;
using rdm_cache::RdmCollection;
using rdm_cache::RdmConcept;
using rdm_cache::RdmValue;

namespace {

constexpr const char* kNamespaceNotSet =
    "RDM namespace not set. Call set_rdm_namespace() before creating collections or concepts "
    "from labels without explicit IDs.";
constexpr const char* kBadLabel = "label must be a string or dict of {language: label}";
constexpr const char* kDefaultNodeType = "ConceptScheme";

// The namespace, or RuntimeError when none is set.
[[nodiscard]] std::optional<text::Uuid> get_required_namespace() {
  std::optional<text::Uuid> ns = rdm_namespace::get_rdm_namespace();
  if (!ns) raise(Error::Runtime, kNamespaceNotSet);
  return ns;
}

[[nodiscard]] std::optional<std::string> generate_collection_id(std::string_view name) {
  auto ns = get_required_namespace();
  if (!ns) return std::nullopt;
  return rdm_namespace::generate_collection_uuid(*ns, name).to_string();
}

[[nodiscard]] std::optional<std::string> generate_concept_id(std::string_view collection_id,
                                                             std::string_view label_string) {
  auto collection_uuid = text::parse_uuid(collection_id);
  if (!collection_uuid) {
    raise(Error::Value, "Collection ID must be a valid UUID for auto-generation: " + collection_uuid.error());
    return std::nullopt;
  }
  return rdm_namespace::generate_concept_uuid(*collection_uuid, label_string).to_string();
}

// ---------------------------------------------------------------------------
// Label arguments: a str, or a dict of language code -> text.

// How a label argument is read: as `from_label` of a concept keeps it, as
// `add_from_label` trims it, or as `add_child_from_label` also trims the
// label string of a dict.
enum class LabelMode { Keep, Add, AddChild };

struct ParsedLabel {
  rdm_cache::PrefLabels labels;
  std::string label_string;
};

RdmValue pending_value(std::string_view text) {
  return RdmValue::new_(std::string(rdm_cache::kPendingId), std::string(text));
}

[[nodiscard]] std::optional<ParsedLabel> parse_label(PyObject* label, LabelMode mode) {
  ParsedLabel parsed;
  if (PyUnicode_Check(label)) {
    std::string_view text;
    if (!text_arg(label, nullptr, text)) return std::nullopt;
    if (mode != LabelMode::Keep) text = text::trim(text);
    parsed.labels.emplace(type_coercion::config::get_current_language(), pending_value(text));
    parsed.label_string = text;
    return parsed;
  }
  if (PyDict_Check(label)) {
    std::map<std::string, std::string> entries;
    if (!text_dict_arg(label, nullptr, entries)) return std::nullopt;
    // The label string is made from the texts as given, before trimming.
    parsed.label_string = rdm_namespace::labels_to_deterministic_string(entries);
    if (mode == LabelMode::AddChild) parsed.label_string = std::string(text::trim(parsed.label_string));
    for (const auto& [language, text] : entries)
      parsed.labels.emplace(language, pending_value(mode == LabelMode::Keep ? std::string_view(text)
                                                                            : text::trim(text)));
    return parsed;
  }
  raise(Error::Type, kBadLabel);
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Small result helpers

// A dict of language -> text, keys in map order.
template <class Map, class Project>
PyObject* language_dict(const Map& map, Project project) {
  Ref dict(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [language, entry] : map) {
    Ref value(project(entry));
    if (!value) return nullptr;
    Ref key(str_result(language));
    if (!key || PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return nullptr;
  }
  return dict.release();
}

bool set_str_item(PyObject* dict, const char* key, std::string_view text) {
  Ref value(str_result(text));
  return value && PyDict_SetItemString(dict, key, value.get()) == 0;
}

// {"id", "value", "conceptId", "language"} of a found label value, else None.
PyObject* optional_value_result(std::string_view value_id, const RdmValue* value) {
  if (!value) return none_result();
  Ref dict(PyDict_New());
  if (!dict || !set_str_item(dict.get(), "id", value_id) || !set_str_item(dict.get(), "value", value->value) ||
      !set_str_item(dict.get(), "conceptId", value->concept_id) ||
      !set_str_item(dict.get(), "language", value->language))
    return nullptr;
  return dict.release();
}

PyObject* concept_list_result(const std::vector<const RdmConcept*>& concepts) {
  return list_result(concepts, [](const RdmConcept* c) { return wrap_concept(*c); });
}

PyObject* optional_concept_result(const RdmConcept* found) {
  return found ? wrap_concept(*found) : none_result();
}

// ---------------------------------------------------------------------------
// NativeRdmConcept

PyObject* concept_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static constexpr const char* kNames[] = {"id", "pref_label"};
  PyObject* arg[2];
  if (!parse_arguments("NativeRdmConcept.__new__", kNames, 2, args, kwargs, arg)) return nullptr;
  std::string_view id;
  if (!text_arg(arg[0], "id", id)) return nullptr;
  std::map<std::string, std::string> labels;
  if (!text_dict_arg(arg[1], "pref_label", labels)) return nullptr;
  RdmConcept concept_;
  concept_.id = id;
  for (const auto& [language, text] : labels) concept_.pref_label.insert_or_assign(language, pending_value(text));
  return new_boxed(type, std::move(concept_));
}

PyObject* concept_from_label(const char* callable, PyObject*, PyObject* args, PyObject* kwargs) {
  static constexpr const char* kNames[] = {"id", "label"};
  PyObject* arg[2];
  if (!parse_arguments(callable, kNames, 2, args, kwargs, arg)) return nullptr;
  std::string_view id;
  if (!text_arg(arg[0], "id", id)) return nullptr;
  auto parsed = parse_label(arg[1], LabelMode::Keep);
  if (!parsed) return nullptr;
  RdmConcept concept_;
  concept_.id = id;
  concept_.pref_label = std::move(parsed->labels);
  return wrap_concept(std::move(concept_));
}

// Runs `body` on the concept of `self` under a shared borrow.
template <class F>
PyObject* with_concept(PyObject* self, F&& body) {
  return with_shared<RdmConcept>(self, std::forward<F>(body));
}

PyObject* concept_pref_label(PyObject* self) {
  return with_concept(self, [](const RdmConcept& c) {
    return language_dict(c.pref_label, [](const RdmValue& v) { return str_result(v.value); });
  });
}

PyObject* concept_alt_labels(PyObject* self) {
  return with_concept(self, [](const RdmConcept& c) {
    return language_dict(c.alt_labels, [](const std::vector<std::string>& texts) { return str_list_result(texts); });
  });
}

constexpr const char* kLanguageArg[] = {"language"};
constexpr ArgsBody concept_get_label =
    text_method<RdmConcept, kLanguageArg, &RdmConcept::get_label, optional_str_result>;

PyObject* concept_to_dict(PyObject* self, PyObject*) {
  return with_concept(self, [](const RdmConcept& c) { return json_loads_result(rdm_cache::serialize(c)); });
}

PyObject* concept_str(PyObject* self) {
  return with_concept(self, [](const RdmConcept& c) { return str_result(c.get_label("en").value_or("")); });
}

PyObject* concept_repr(PyObject* self) {
  return with_concept(self, [](const RdmConcept& c) {
    std::string out = "NativeRdmConcept(id=";
    out += c.id;
    out += ", labels={";
    bool first = true;
    for (const auto& [language, value] : c.pref_label) {
      if (!first) out += ", ";
      first = false;
      json::write_debug_quoted(out, language);
      out += ": ";
      out += rdm_cache::debug_string(value);
    }
    out += "})";
    return str_result(out);
  });
}

PyMethodDef concept_methods[] = {
    BRINTEL_STATIC_METHOD(concept_from_label, "NativeRdmConcept", "from_label", "id, label",
        "Create a concept from an ID and a label.\n\n"
        "The label is either a string, stored as the preferred label in the current\n"
        "language (see set_current_language), or a dict of {language: label} giving one\n"
        "preferred label per language. Neither form is trimmed, and the ID is used as\n"
        "given. To have the ID derived from the label, use\n"
        "NativeRdmCollection.add_from_label instead.\n\n"
        "Examples:\n"
        "    concept = NativeRdmConcept.from_label(\"c1\", \"Dog\")\n"
        "    concept = NativeRdmConcept.from_label(\"c1\", {\"en\": \"Dog\", \"de\": \"Hund\"})"),
    BRINTEL_METHOD(concept_get_label, "NativeRdmConcept", "get_label", "$self, language",
        "Get preferred label for a language"),
    BRINTEL_METHOD(concept_to_dict, "NativeRdmConcept", "to_dict", "$self", "Convert to Python dict"),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef concept_getset[] = {
    getter_def<member_getter<RdmConcept, &RdmConcept::id, str_result>>("id", nullptr),
    getter_def<concept_pref_label>("pref_label", nullptr),
    getter_def<concept_alt_labels>("alt_labels", nullptr),
    getter_def<member_getter<RdmConcept, &RdmConcept::broader, str_list_result>>("broader", nullptr),
    getter_def<member_getter<RdmConcept, &RdmConcept::narrower, str_list_result>>("narrower", nullptr),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

constexpr const char* kConceptDoc =
    "NativeRdmConcept(id, pref_label)\n--\n\n"
    "A concept value from an RDM collection.\n\n"
    "Holds the concept's ID, its preferred labels by language, alternative labels,\n"
    "scope notes and the IDs of its broader and narrower concepts. A concept never\n"
    "changes once made: collections and caches keep and hand out their own copies.\n\n"
    "Args:\n"
    "    id: the concept ID\n"
    "    pref_label: dict of {language: label}";

PyType_Slot concept_slots[] = {
    {Py_tp_doc, const_cast<char*>(kConceptDoc)},
    {Py_tp_new, reinterpret_cast<void*>(entry<concept_new>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(boxed_dealloc<RdmConcept>)},
    {Py_tp_str, reinterpret_cast<void*>(entry<concept_str>)},
    {Py_tp_repr, reinterpret_cast<void*>(entry<concept_repr>)},
    {Py_tp_methods, concept_methods},
    {Py_tp_getset, concept_getset},
    {0, nullptr},
};

PyType_Spec concept_spec = boxed_spec<RdmConcept>("brintel.NativeRdmConcept", concept_slots);

LazyType g_concept_type;

// ---------------------------------------------------------------------------
// NativeRdmCollection: building

[[nodiscard]] std::optional<std::string> add_from_label(CollectionValue& c, PyObject* label,
                                                        std::optional<std::string_view> id) {
  auto parsed = parse_label(label, LabelMode::Add);
  if (!parsed) return std::nullopt;
  std::optional<std::string> concept_id =
      id ? std::optional<std::string>(std::string(*id)) : generate_concept_id(c.inner.id, parsed->label_string);
  if (!concept_id) return std::nullopt;
  RdmConcept concept_;
  concept_.id = *concept_id;
  concept_.pref_label = std::move(parsed->labels);
  c.inner.add_concept(std::move(concept_));
  return concept_id;
}

[[nodiscard]] std::optional<std::string> add_child_from_label(CollectionValue& c, std::string_view parent_id,
                                                              PyObject* label, std::optional<std::string_view> id) {
  if (!c.inner.has_concept(parent_id)) {
    raise(Error::Value, "Parent concept '" + std::string(parent_id) + "' not found in collection");
    return std::nullopt;
  }
  auto parsed = parse_label(label, LabelMode::AddChild);
  if (!parsed) return std::nullopt;
  std::optional<std::string> concept_id =
      id ? std::optional<std::string>(std::string(*id)) : generate_concept_id(c.inner.id, parsed->label_string);
  if (!concept_id) return std::nullopt;
  RdmConcept child;
  child.id = *concept_id;
  child.pref_label = std::move(parsed->labels);
  child.broader.emplace_back(parent_id);
  // Appended without a search: adding one child twice lists it twice.
  c.inner.get_concept_mut(parent_id, [&](RdmConcept& parent) { parent.narrower.push_back(*concept_id); });
  c.inner.add_concept(std::move(child));
  return concept_id;
}

constexpr const char* kNestedWhere = " while reading a nested label structure";

// Adds every key of `structure` depth first, in the dict's order: under
// `parent` when given, else as a top concept. A dict value is walked at once
// with the new concept as parent; any other value makes a leaf.
[[nodiscard]] bool add_nested(CollectionValue& c, PyObject* structure, const std::string* parent, int depth) {
  Nesting nesting;
  if (!nesting.enter(depth, kNestedWhere)) return false;
  return for_each_item(structure, [&](PyObject* key, PyObject* value) {
    std::optional<std::string> id = parent ? add_child_from_label(c, *parent, key, std::nullopt)
                                           : add_from_label(c, key, std::nullopt);
    if (!id) return false;
    return !PyDict_Check(value) || add_nested(c, value, &*id, depth + 1);
  });
}

// The collection a static constructor starts from: `id` or the identifier
// derived from `name`, named `name`, of `node_type` or "ConceptScheme".
[[nodiscard]] std::optional<CollectionValue> new_named_collection(std::string_view name,
                                                                  std::optional<std::string_view> id,
                                                                  std::optional<std::string_view> node_type) {
  std::optional<std::string> collection_id =
      id ? std::optional<std::string>(std::string(*id)) : generate_collection_id(name);
  if (!collection_id) return std::nullopt;
  return CollectionValue{RdmCollection::with_name(std::move(*collection_id), std::string(name)),
                         std::string(node_type.value_or(kDefaultNodeType))};
}

PyObject* collection_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static constexpr const char* kNames[] = {"id", "node_type"};
  PyObject* arg[2];
  if (!parse_arguments("NativeRdmCollection.__new__", kNames, 1, args, kwargs, arg)) return nullptr;
  std::string_view id;
  std::optional<std::string_view> node_type;
  if (!text_arg(arg[0], "id", id) || !optional_text_arg(arg[1], "node_type", node_type)) return nullptr;
  return new_boxed(type, CollectionValue{RdmCollection::new_(std::string(id)),
                                         std::string(node_type.value_or(kDefaultNodeType))});
}

PyObject* collection_from_labels(const char* callable, PyObject*, PyObject* args, PyObject* kwargs) {
  static constexpr const char* kNames[] = {"name", "labels", "id", "node_type"};
  PyObject* arg[4];
  if (!parse_arguments(callable, kNames, 2, args, kwargs, arg)) return nullptr;
  std::string_view name;
  std::optional<std::string_view> id;
  std::optional<std::string_view> node_type;
  if (!text_arg(arg[0], "name", name)) return nullptr;
  PyObject* labels = arg[1];
  if (PyUnicode_Check(labels) || !PySequence_Check(labels)) {
    raise_wrong_type("labels", labels, "Sequence");
    return nullptr;
  }
  if (!optional_text_arg(arg[2], "id", id) || !optional_text_arg(arg[3], "node_type", node_type)) return nullptr;
  auto collection = new_named_collection(name, id, node_type);
  if (!collection) return nullptr;
  SequenceArg seq;
  if (!sequence_arg(labels, "labels", seq) ||
      !for_each_sequence_item(seq, [&](std::size_t, PyObject* label) {
        return add_from_label(*collection, label, std::nullopt);
      }))
    return nullptr;
  return wrap_collection(std::move(collection->inner), std::move(collection->node_type));
}

PyObject* collection_from_nested_labels(const char* callable, PyObject*, PyObject* args, PyObject* kwargs) {
  static constexpr const char* kNames[] = {"name", "structure", "id", "node_type"};
  PyObject* arg[4];
  if (!parse_arguments(callable, kNames, 2, args, kwargs, arg)) return nullptr;
  std::string_view name;
  std::optional<std::string_view> id;
  std::optional<std::string_view> node_type;
  if (!text_arg(arg[0], "name", name)) return nullptr;
  if (!PyDict_Check(arg[1])) {
    raise_wrong_type("structure", arg[1], "dict");
    return nullptr;
  }
  if (!optional_text_arg(arg[2], "id", id) || !optional_text_arg(arg[3], "node_type", node_type)) return nullptr;
  auto collection = new_named_collection(name, id, node_type);
  if (!collection) return nullptr;
  if (!add_nested(*collection, arg[1], nullptr, 0)) return nullptr;
  return wrap_collection(std::move(collection->inner), std::move(collection->node_type));
}

PyObject* collection_add_concept(const char* callable, PyObject* self, PyObject* args, PyObject* kwargs) {
  static constexpr const char* kNames[] = {"concept"};
  PyObject* arg[1];
  if (!parse_arguments(callable, kNames, 1, args, kwargs, arg)) return nullptr;
  PyTypeObject* type = concept_type();
  if (!type) return nullptr;
  Borrow concept_borrow;
  const RdmConcept* concept_ = instance_arg<RdmConcept>(arg[0], type, "concept", concept_borrow);
  if (!concept_) return nullptr;
  return with_exclusive<CollectionValue>(self, [&](CollectionValue& c) {
    c.inner.add_concept(*concept_);
    return none_result();
  });
}

PyObject* collection_add_from_label(const char* callable, PyObject* self, PyObject* args, PyObject* kwargs) {
  static constexpr const char* kNames[] = {"label", "id"};
  PyObject* arg[2];
  if (!parse_arguments(callable, kNames, 1, args, kwargs, arg)) return nullptr;
  std::optional<std::string_view> id;
  if (!optional_text_arg(arg[1], "id", id)) return nullptr;
  return with_exclusive<CollectionValue>(self, [&](CollectionValue& c) {
    auto concept_id = add_from_label(c, arg[0], id);
    return concept_id ? str_result(*concept_id) : nullptr;
  });
}

PyObject* collection_add_child_from_label(const char* callable, PyObject* self, PyObject* args, PyObject* kwargs) {
  static constexpr const char* kNames[] = {"parent_id", "label", "id"};
  PyObject* arg[3];
  if (!parse_arguments(callable, kNames, 2, args, kwargs, arg)) return nullptr;
  std::string_view parent_id;
  std::optional<std::string_view> id;
  if (!text_arg(arg[0], "parent_id", parent_id) || !optional_text_arg(arg[2], "id", id)) return nullptr;
  return with_exclusive<CollectionValue>(self, [&](CollectionValue& c) {
    auto concept_id = add_child_from_label(c, parent_id, arg[1], id);
    return concept_id ? str_result(*concept_id) : nullptr;
  });
}

// ---------------------------------------------------------------------------
// NativeRdmCollection: reading

// Runs `body` on the collection of `self` under a shared borrow.
template <class F>
PyObject* with_collection(PyObject* self, F&& body) {
  return with_shared<CollectionValue>(self, std::forward<F>(body));
}

// A method of the collection handing its text arguments `Names` to the core
// collection's `Method`, the answer converted by `Result`.
template <const auto& Names, auto Method, auto Result>
constexpr ArgsBody collection_method = text_method<CollectionValue, Names, Method, Result, &CollectionValue::inner>;

constexpr const char* kConceptIdArg[] = {"concept_id"};
constexpr const char* kValueIdArg[] = {"value_id"};
constexpr const char* kLabelArg[] = {"label"};

PyObject* collection_id(PyObject* self) {
  return with_collection(self, [](const CollectionValue& c) { return str_result(c.inner.id); });
}

PyObject* collection_name(PyObject* self) {
  return with_collection(self, [](const CollectionValue& c) { return optional_str_result(c.inner.name); });
}

Py_ssize_t collection_len(PyObject* self) {
  return shared_len<CollectionValue>(self, [](const CollectionValue& c) { return c.inner.len(); });
}

constexpr ArgsBody collection_get_concept =
    collection_method<kConceptIdArg, &RdmCollection::get_concept, optional_concept_result>;
constexpr ArgsBody collection_has_concept = collection_method<kConceptIdArg, &RdmCollection::has_concept, bool_result>;
constexpr ArgsBody collection_get_parent_id =
    collection_method<kConceptIdArg, &RdmCollection::get_parent_id, optional_str_result>;
constexpr ArgsBody collection_get_concept_id_for_value =
    collection_method<kValueIdArg, &RdmCollection::get_concept_id_for_value, optional_str_result>;
constexpr ArgsBody collection_has_value = collection_method<kValueIdArg, &RdmCollection::has_value, bool_result>;
constexpr ArgsBody collection_find_by_label =
    collection_method<kLabelArg, &RdmCollection::find_by_label, optional_concept_result>;
constexpr ArgsBody collection_find_all_by_label =
    collection_method<kLabelArg, &RdmCollection::find_all_by_label, concept_list_result>;

PyObject* collection_get_value_by_id(const char* callable, PyObject* self, PyObject* args, PyObject* kwargs) {
  return with_shared_texts<CollectionValue>(callable, kValueIdArg, self, args, kwargs,
                                            [](const CollectionValue& c, const auto& a) {
                                              return optional_value_result(a[0], c.inner.get_value_by_id(a[0]));
                                            });
}

PyObject* collection_get_value_ids(PyObject* self, PyObject*) {
  return with_collection(self, [](const CollectionValue& c) { return str_list_result(c.inner.get_value_ids()); });
}

PyObject* collection_get_concept_ids(PyObject* self, PyObject*) {
  return with_collection(self, [](const CollectionValue& c) { return str_list_result(c.inner.get_concept_ids()); });
}

PyObject* collection_get_top_concepts(PyObject* self, PyObject*) {
  return with_collection(self,
                         [](const CollectionValue& c) { return concept_list_result(c.inner.get_top_concepts()); });
}

PyObject* collection_search(const char* callable, PyObject* self, PyObject* args, PyObject* kwargs) {
  static constexpr const char* kNames[] = {"query", "language"};
  PyObject* arg[2];
  if (!parse_arguments(callable, kNames, 1, args, kwargs, arg)) return nullptr;
  std::string_view query;
  std::optional<std::string_view> language;
  if (!text_arg(arg[0], "query", query) || !optional_text_arg(arg[1], "language", language)) return nullptr;
  return with_collection(self,
                         [&](const CollectionValue& c) { return concept_list_result(c.inner.search(query, language)); });
}

// ---------------------------------------------------------------------------
// NativeRdmCollection: exports

PyObject* collection_to_skos_xml(const char* callable, PyObject* self, PyObject* args, PyObject* kwargs) {
  static constexpr const char* kNames[] = {"base_uri"};
  return with_shared_texts<CollectionValue>(callable, kNames, self, args, kwargs,
                                            [](const CollectionValue& c, const auto& a) -> PyObject* {
                                              auto model = skos::rdm_to_skos_collection(c.inner, c.node_type);
                                              if (!model) return raise(Error::Value, model.error());
                                              auto xml = skos::collection_to_skos_xml(*model, a[0]);
                                              if (!xml) return raise(Error::Value, xml.error());
                                              return str_result(*xml);
                                            });
}

PyObject* collection_to_simplified_json(PyObject* self, PyObject*) {
  return with_collection(self, [](const CollectionValue& c) -> PyObject* {
    auto doc = skos::collection_to_simplified_json(c.inner);
    if (!doc) return raise(Error::Value, doc.error());
    return str_result(json::to_pretty_string(*doc));
  });
}

PyMethodDef collection_methods[] = {
    BRINTEL_STATIC_METHOD(collection_from_labels, "NativeRdmCollection", "from_labels",
        "name, labels, id=None, node_type=None",
        "Create a collection from a name and list of labels.\n\n"
        "Args:\n"
        "    name: the collection name\n"
        "    labels: a list of labels, each a string or a dict of {language: label}\n"
        "    id: the collection ID; when omitted it is generated as a UUID v5 from the\n"
        "        name under the namespace of set_rdm_namespace()\n"
        "    node_type: \"ConceptScheme\" (default) or \"Collection\"\n\n"
        "Concept IDs are UUID v5 values derived from the collection ID and the label.\n"
        "Only top-level concepts are created; use add_child_from_label() to add hierarchy.\n\n"
        "Example:\n"
        "    colours = NativeRdmCollection.from_labels(\"Colours\", [\"Red\", \"Green\", \"Blue\"])"),
    BRINTEL_STATIC_METHOD(collection_from_nested_labels, "NativeRdmCollection", "from_nested_labels",
        "name, structure, id=None, node_type=None",
        "Create a hierarchical collection from a nested dictionary structure.\n\n"
        "Args:\n"
        "    name: the collection name\n"
        "    structure: a dict whose keys are labels and whose values are None for a\n"
        "        leaf or a dict of children\n"
        "    id: the collection ID; when omitted it is generated as a UUID v5 from the\n"
        "        name under the namespace of set_rdm_namespace()\n"
        "    node_type: \"ConceptScheme\" (default) or \"Collection\"\n\n"
        "Example (six concepts):\n"
        "    taxonomy = NativeRdmCollection.from_nested_labels(\"Animals\", {\n"
        "        \"Mammals\": {\"Dogs\": None, \"Cats\": None},\n"
        "        \"Birds\": {\"Eagles\": None, \"Sparrows\": None},\n"
        "    })"),
    BRINTEL_METHOD(collection_add_concept, "NativeRdmCollection", "add_concept", "$self, concept",
        "Add a concept to the collection"),
    BRINTEL_METHOD(collection_add_from_label, "NativeRdmCollection", "add_from_label", "$self, label, id=None",
        "Add a concept from a label, optionally auto-generating the ID.\n\n"
        "The label is a string, stored trimmed in the current language, or a dict of\n"
        "{language: label}. Without an ID, the concept ID is a UUID v5 of the label\n"
        "(for a dict, of its \"lang:label|...\" form sorted by language) under the\n"
        "collection ID, which must then be a UUID. Returns the concept ID.\n\n"
        "Examples:\n"
        "    collection.add_from_label(\"Red\")\n"
        "    collection.add_from_label({\"en\": \"Red\", \"de\": \"Rot\"})\n"
        "    collection.add_from_label(\"Red\", id=\"red\")"),
    BRINTEL_METHOD(collection_add_child_from_label, "NativeRdmCollection", "add_child_from_label",
        "$self, parent_id, label, id=None",
        "Add a child concept under an existing parent concept.\n\n"
        "The label and the ID work as in add_from_label(). The child gets the parent as\n"
        "its broader concept and is appended to the parent's narrower list. Returns the\n"
        "child's ID."),
    BRINTEL_METHOD(collection_get_concept, "NativeRdmCollection", "get_concept", "$self, concept_id",
        "Look up a concept by ID"),
    BRINTEL_METHOD(collection_has_concept, "NativeRdmCollection", "has_concept", "$self, concept_id",
        "Check if concept exists in collection"),
    BRINTEL_METHOD(collection_get_parent_id, "NativeRdmCollection", "get_parent_id", "$self, concept_id",
        "Get the first parent ID for a concept (from broader field)"),
    BRINTEL_METHOD(collection_get_value_by_id, "NativeRdmCollection", "get_value_by_id", "$self, value_id",
        "Look up a value by its VALUE ID\n\n"
        "This is the primary lookup used by view models. Returns a dict with \"id\",\n"
        "\"value\", \"conceptId\" and \"language\", or None when the value is not in the\n"
        "collection."),
    BRINTEL_METHOD(collection_get_concept_id_for_value, "NativeRdmCollection", "get_concept_id_for_value",
        "$self, value_id", "Get concept ID from value ID"),
    BRINTEL_METHOD(collection_has_value, "NativeRdmCollection", "has_value", "$self, value_id",
        "Check if a value ID exists in this collection"),
    BRINTEL_METHOD(collection_get_value_ids, "NativeRdmCollection", "get_value_ids", "$self",
        "Get all value IDs in this collection"),
    BRINTEL_METHOD(collection_get_concept_ids, "NativeRdmCollection", "get_concept_ids", "$self",
        "Get all concept IDs"),
    BRINTEL_METHOD(collection_get_top_concepts, "NativeRdmCollection", "get_top_concepts", "$self",
        "Get top-level concepts"),
    BRINTEL_METHOD(collection_search, "NativeRdmCollection", "search", "$self, query, language=None",
        "Search concepts by label (case-insensitive prefix match)"),
    BRINTEL_METHOD(collection_find_by_label, "NativeRdmCollection", "find_by_label", "$self, label",
        "Find a concept by exact label match (case-insensitive)"),
    BRINTEL_METHOD(collection_find_all_by_label, "NativeRdmCollection", "find_all_by_label", "$self, label",
        "Find a concept by exact label match, returning all matches"),
    BRINTEL_METHOD(collection_to_skos_xml, "NativeRdmCollection", "to_skos_xml", "$self, base_uri",
        "Serialize this collection to SKOS RDF/XML format.\n\n"
        "The output depends on the node type:\n"
        "- \"ConceptScheme\": a skos:ConceptScheme whose concepts name it by\n"
        "  skos:inScheme, with narrower and broader relations.\n"
        "- \"Collection\": a skos:Collection listing every concept, children included,\n"
        "  by skos:member, with labels written the way Arches writes them.\n\n"
        "Args:\n"
        "    base_uri: the base URI for the SKOS resources (e.g. \"http://example.org/rdm/\");\n"
        "        the collection and each concept get it followed by their ID as IRI\n\n"
        "Raises:\n"
        "    ValueError: if the narrower lists make a concept tree deeper than\n"
        "        61 levels, naming the first concept past the limit\n\n"
        "Examples:\n"
        "    scheme = NativeRdmCollection.from_labels(\"Colours\", [\"Red\", \"Green\"])\n"
        "    xml = scheme.to_skos_xml(\"http://example.org/rdm/\")\n\n"
        "    members = NativeRdmCollection.from_labels(\"Colours\", [\"Red\"], node_type=\"Collection\")\n"
        "    xml = members.to_skos_xml(\"http://example.org/rdm/\")"),
    BRINTEL_METHOD(collection_to_simplified_json, "NativeRdmCollection", "to_simplified_json", "$self",
        "Export collection to simplified JSON format (Arches prebuild compatible).\n\n"
        "The format matches the simplified collection export of the vellum-mapper\n"
        "package and suits prebuilt reference data:\n\n"
        "    {\n"
        "      \"concepts\": {\n"
        "        \"<top concept id>\": {\n"
        "          \"children\": [...],\n"
        "          \"id\": \"<concept id>\",\n"
        "          \"prefLabels\": {\"<language>\": {\"id\": \"<value id>\", \"value\": \"<label>\"}},\n"
        "          \"sortOrder\": null,\n"
        "          \"source\": null\n"
        "        }\n"
        "      },\n"
        "      \"id\": \"<collection id>\",\n"
        "      \"prefLabels\": {\"\": {\"value\": \"<name>\"}}\n"
        "    }\n\n"
        "A concept tree deeper than 61 levels raises ValueError naming the first\n"
        "concept past the limit.\n\n"
        "Example:\n"
        "    with open(\"colours.json\", \"w\") as f:\n"
        "        f.write(collection.to_simplified_json())"),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef collection_getset[] = {
    getter_def<collection_id>("id", nullptr),
    getter_def<collection_name>("name", nullptr),
    getter_def<member_getter<CollectionValue, &CollectionValue::node_type, str_result>>(
        "node_type", "Get the node type (\"ConceptScheme\" or \"Collection\")"),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

constexpr const char* kCollectionDoc =
    "NativeRdmCollection(id, node_type=None)\n--\n\n"
    "A collection of concepts from RDM.\n\n"
    "Both node types support hierarchical concepts (broader and narrower):\n"
    "- \"ConceptScheme\" (the default): concepts belong by skos:inScheme.\n"
    "- \"Collection\": skos:member lists all concepts, children included.\n\n"
    "Args:\n"
    "    id: the collection ID\n"
    "    node_type: \"ConceptScheme\" (default) or \"Collection\"";

PyType_Slot collection_slots[] = {
    {Py_tp_doc, const_cast<char*>(kCollectionDoc)},
    {Py_tp_new, reinterpret_cast<void*>(entry<collection_new>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(boxed_dealloc<CollectionValue>)},
    {Py_mp_length, reinterpret_cast<void*>(entry<collection_len>)},
    {Py_tp_methods, collection_methods},
    {Py_tp_getset, collection_getset},
    {0, nullptr},
};

PyType_Spec collection_spec = boxed_spec<CollectionValue>("brintel.NativeRdmCollection", collection_slots);

LazyType g_collection_type;

// ---------------------------------------------------------------------------
// NativeRdmCache

// Runs `body` on the cache of `self` under a shared borrow.
template <class F>
PyObject* with_cache(PyObject* self, F&& body) {
  return with_shared<CacheValue>(self, std::forward<F>(body));
}

// A method of the cache handing its text arguments `Names` to the core
// cache's `Method`, the answer converted by `Result`.
template <const auto& Names, auto Method, auto Result>
constexpr ArgsBody cache_method = text_method<CacheValue, Names, Method, Result, &CacheValue::inner>;

constexpr const char* kCollectionIdArg[] = {"collection_id"};
constexpr const char* kConceptArgs[] = {"collection_id", "concept_id"};
constexpr const char* kValueArgs[] = {"collection_id", "value_id"};
constexpr const char* kLabelArgs[] = {"collection_id", "label"};
constexpr const char* kXmlArgs[] = {"xml_content", "base_uri"};

// The collections of a SKOS RDF/XML document as reference-data collections,
// in the reader's order; ValueError "Failed to parse SKOS XML: {}" when the
// document cannot be read.
std::optional<std::vector<RdmCollection>> read_skos_collections(std::string_view xml_content,
                                                                std::string_view base_uri) {
  auto parsed = skos::parse_skos_to_collections(xml_content, base_uri);
  if (!parsed) {
    raise(Error::Value, "Failed to parse SKOS XML: " + parsed.error());
    return std::nullopt;
  }
  std::vector<RdmCollection> out;
  out.reserve(parsed->size());
  for (const skos::SkosCollection& c : *parsed) out.push_back(skos::skos_to_rdm_collection(c));
  return out;
}

// Stores each collection (replacing one with the same id) and answers their
// ids in order, repeats kept.
std::vector<std::string> add_all(RdmCache& cache, std::vector<RdmCollection>&& collections) {
  std::vector<std::string> ids;
  ids.reserve(collections.size());
  for (RdmCollection& c : collections) {
    ids.push_back(c.id);
    cache.add_collection(std::move(c));
  }
  return ids;
}

PyObject* cache_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static constexpr const char* kNames[] = {"loader"};
  PyObject* arg[1];
  if (!parse_arguments("NativeRdmCache.__new__", kNames, 0, args, kwargs, arg)) return nullptr;
  CacheValue value;
  if (PyObject* loader = optional_object(arg[0])) value.loader = Ref::borrow(loader);
  return new_boxed(type, std::move(value));
}

Py_ssize_t cache_len(PyObject* self) {
  return shared_len<CacheValue>(self, [](const CacheValue& c) { return c.inner.collections.size(); });
}

PyObject* cache_loader_get(PyObject* self) {
  return with_cache(self, [](const CacheValue& c) {
    return c.loader ? Ref::borrow(c.loader.get()).release() : none_result();
  });
}

int cache_loader_set(PyObject* self, PyObject* value) {
  // Declared before the borrow, so that the replaced loader is released after
  // it: releasing may run Python code that uses this cache.
  Ref replaced;
  Borrow borrow;
  CacheValue* c = borrow_exclusive<CacheValue>(self, borrow);
  if (!c) return -1;
  replaced = std::move(c->loader);
  if (value != Py_None) c->loader = Ref::borrow(value);
  return 0;
}

PyObject* cache_fetch_if_missing(const char* callable, PyObject* self, PyObject* args, PyObject* kwargs) {
  // The cache stays borrowed while the loader runs: a loader that changes it
  // before returning meets "Already borrowed".
  return with_shared_texts<CacheValue>(
      callable, kCollectionIdArg, self, args, kwargs, [](const CacheValue& c, const auto& a) -> PyObject* {
        if (c.inner.has_collection(a[0]) || !c.loader) return none_result();
        Ref id(str_result(a[0]));
        if (!id) return nullptr;
        return PyObject_CallFunctionObjArgs(c.loader.get(), id.get(), nullptr);
      });
}

PyObject* cache_add_collection_from_json(const char* callable, PyObject* self, PyObject* args, PyObject* kwargs) {
  static constexpr const char* kNames[] = {"collection_id", "concepts_json"};
  std::array<std::string_view, 2> a;
  if (!text_args(callable, kNames, args, kwargs, a)) return nullptr;
  return with_exclusive<CacheValue>(self, [&](CacheValue& c) -> PyObject* {
    if (auto added = c.inner.add_collection_from_json(a[0], a[1]); !added) return raise(Error::Value, added.error());
    return none_result();
  });
}

PyObject* cache_add_collection(const char* callable, PyObject* self, PyObject* args, PyObject* kwargs) {
  static constexpr const char* kNames[] = {"collection"};
  PyObject* arg[1];
  if (!parse_arguments(callable, kNames, 1, args, kwargs, arg)) return nullptr;
  PyTypeObject* type = collection_type();
  if (!type) return nullptr;
  Borrow collection_borrow;
  const CollectionValue* collection = instance_arg<CollectionValue>(arg[0], type, "collection", collection_borrow);
  if (!collection) return nullptr;
  return with_exclusive<CacheValue>(self, [&](CacheValue& c) {
    c.inner.add_collection(collection->inner);
    return none_result();
  });
}

PyObject* cache_add_from_skos_xml(const char* callable, PyObject* self, PyObject* args, PyObject* kwargs) {
  std::array<std::string_view, 2> a;
  if (!text_args(callable, kXmlArgs, args, kwargs, a)) return nullptr;
  return with_exclusive<CacheValue>(self, [&](CacheValue& c) -> PyObject* {
    // An interrupted read leaves the cache as it was: nothing is added
    // before the whole document has been read.
    auto collections = with_signal_check([&]() -> std::optional<std::vector<RdmCollection>> {
      return read_skos_collections(a[0], a[1]);
    });
    if (!collections) return nullptr;
    return str_list_result(add_all(c.inner, std::move(*collections)));
  });
}

PyObject* cache_get_collection(const char* callable, PyObject* self, PyObject* args, PyObject* kwargs) {
  return with_shared_texts<CacheValue>(callable, kCollectionIdArg, self, args, kwargs,
                                       [](const CacheValue& c, const auto& a) -> PyObject* {
                                         const RdmCollection* found = c.inner.get_collection(a[0]);
                                         return found ? wrap_collection(*found, kDefaultNodeType) : none_result();
                                       });
}

PyObject* cache_lookup_value(const char* callable, PyObject* self, PyObject* args, PyObject* kwargs) {
  return with_shared_texts<CacheValue>(callable, kValueArgs, self, args, kwargs,
                                       [](const CacheValue& c, const auto& a) {
                                         return optional_value_result(a[1], c.inner.lookup_value(a[0], a[1]));
                                       });
}

constexpr ArgsBody cache_has_collection = cache_method<kCollectionIdArg, &RdmCache::has_collection, bool_result>;
constexpr ArgsBody cache_lookup_concept =
    cache_method<kConceptArgs, &RdmCache::lookup_concept, optional_concept_result>;
constexpr ArgsBody cache_get_parent_id = cache_method<kConceptArgs, &RdmCache::get_parent_id, optional_str_result>;
constexpr ArgsBody cache_get_concept_id_for_value =
    cache_method<kValueArgs, &RdmCache::get_concept_id_for_value, optional_str_result>;
constexpr ArgsBody cache_validate_value = cache_method<kValueArgs, &RdmCache::validate_value, bool_result>;
constexpr ArgsBody cache_validate_concept = cache_method<kConceptArgs, &RdmCache::validate_concept, bool_result>;
constexpr ArgsBody cache_lookup_by_label =
    cache_method<kLabelArgs, &RdmCache::lookup_by_label, optional_concept_result>;
constexpr ArgsBody cache_lookup_all_by_label =
    cache_method<kLabelArgs, &RdmCache::lookup_all_by_label, concept_list_result>;

PyObject* cache_get_collection_ids(PyObject* self, PyObject*) {
  return with_cache(self, [](const CacheValue& c) { return str_list_result(c.inner.get_collection_ids()); });
}

PyObject* cache_clear(PyObject* self, PyObject*) {
  return with_exclusive<CacheValue>(self, [](CacheValue& c) {
    c.inner.clear();
    return none_result();
  });
}

PyObject* cache_clear_collection(const char* callable, PyObject* self, PyObject* args, PyObject* kwargs) {
  std::array<std::string_view, 1> a;
  if (!text_args(callable, kCollectionIdArg, args, kwargs, a)) return nullptr;
  return with_exclusive<CacheValue>(self, [&](CacheValue& c) {
    c.inner.remove_collection(a[0]);
    return none_result();
  });
}

PyObject* cache_search_all(const char* callable, PyObject* self, PyObject* args, PyObject* kwargs) {
  static constexpr const char* kNames[] = {"query", "language"};
  PyObject* arg[2];
  if (!parse_arguments(callable, kNames, 1, args, kwargs, arg)) return nullptr;
  std::string_view query;
  std::optional<std::string_view> language;
  if (!text_arg(arg[0], "query", query) || !optional_text_arg(arg[1], "language", language)) return nullptr;
  return with_cache(self, [&](const CacheValue& c) {
    return list_result(c.inner.search_all(query, language), [](const auto& found) -> PyObject* {
      Ref id(str_result(found.first));
      Ref concept_(id ? wrap_concept(*found.second) : nullptr);
      if (!concept_) return nullptr;
      return PyTuple_Pack(2, id.get(), concept_.get());
    });
  });
}

PyMethodDef cache_methods[] = {
    BRINTEL_METHOD(cache_fetch_if_missing, "NativeRdmCache", "fetch_if_missing", "$self, collection_id",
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
        "            cache.add_collection(collection)"),
    BRINTEL_METHOD(cache_add_collection_from_json, "NativeRdmCache", "add_collection_from_json", "$self, collection_id, concepts_json",
        "Add a collection from JSON.\n\n"
        "Args:\n"
        "    collection_id: the collection ID\n"
        "    concepts_json: a JSON array of concepts"),
    BRINTEL_METHOD(cache_add_collection, "NativeRdmCache", "add_collection", "$self, collection", "Add a pre-built collection"),
    BRINTEL_METHOD(cache_add_from_skos_xml, "NativeRdmCache", "add_from_skos_xml", "$self, xml_content, base_uri",
        "Parse SKOS XML and add the concept schemes as collections.\n\n"
        "Args:\n"
        "    xml_content: the SKOS RDF/XML text\n"
        "    base_uri: the base URI for resolving relative URIs\n\n"
        "Returns:\n"
        "    The list of collection IDs that were added."),
    BRINTEL_METHOD(cache_get_collection, "NativeRdmCache", "get_collection", "$self, collection_id", "Get a collection by ID"),
    BRINTEL_METHOD(cache_has_collection, "NativeRdmCache", "has_collection", "$self, collection_id", "Check if collection is cached"),
    BRINTEL_METHOD(cache_lookup_concept, "NativeRdmCache", "lookup_concept", "$self, collection_id, concept_id",
        "Look up a concept by collection ID and concept ID (the main lookup for coercion)."),
    BRINTEL_METHOD(cache_get_parent_id, "NativeRdmCache", "get_parent_id", "$self, collection_id, concept_id",
        "Get the first parent ID of a concept.\n\n"
        "None when the collection or the concept does not exist, or the concept is a\n"
        "top concept."),
    BRINTEL_METHOD(cache_lookup_value, "NativeRdmCache", "lookup_value", "$self, collection_id, value_id",
        "Look up a value by its value ID (the primary lookup for view models).\n\n"
        "Returns a dict with \"id\", \"value\", \"conceptId\" and \"language\", or None."),
    BRINTEL_METHOD(cache_get_concept_id_for_value, "NativeRdmCache", "get_concept_id_for_value", "$self, collection_id, value_id",
        "Get the ID of the concept that contains a value ID."),
    BRINTEL_METHOD(cache_validate_value, "NativeRdmCache", "validate_value", "$self, collection_id, value_id", "Check if a value exists in the collection."),
    BRINTEL_METHOD(cache_validate_concept, "NativeRdmCache", "validate_concept", "$self, collection_id, concept_id", "Check if a concept exists in the collection."),
    BRINTEL_METHOD(cache_lookup_by_label, "NativeRdmCache", "lookup_by_label", "$self, collection_id, label",
        "Look up the concept matching a label in a collection.\n\n"
        "Returns the concept when exactly one matches (case-insensitive, surrounding\n"
        "white space ignored), None for no match or an ambiguous one."),
    BRINTEL_METHOD(cache_lookup_all_by_label, "NativeRdmCache", "lookup_all_by_label", "$self, collection_id, label",
        "Look up every concept matching a label in a collection."),
    BRINTEL_METHOD(cache_get_collection_ids, "NativeRdmCache", "get_collection_ids", "$self", "Get all cached collection IDs"),
    BRINTEL_METHOD(cache_clear, "NativeRdmCache", "clear", "$self", "Clear all cached collections"),
    BRINTEL_METHOD(cache_clear_collection, "NativeRdmCache", "clear_collection", "$self, collection_id", "Clear a specific collection"),
    BRINTEL_METHOD(cache_search_all, "NativeRdmCache", "search_all", "$self, query, language=None", "Search across all collections (for autocomplete)"),
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef cache_getset[] = {
    property_def<cache_loader_get, cache_loader_set>(
        "loader", "Optional async loader for lazy loading (stored as Python object)"),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

constexpr const char* kCacheDoc =
    "NativeRdmCache(loader=None)\n--\n\n"
    "A cache for reference-data concept collections.\n\n"
    "Wraps the core cache, with an async loader callback for lazy loading and SKOS\n"
    "RDF/XML parsing. Python fetches collections with async code and adds them; the\n"
    "conversions look concepts up directly during coercion.\n\n"
    "Example:\n"
    "    async def load(collection_id):\n"
    "        data = await fetch_collection(collection_id)\n"
    "        return NativeRdmCollection.from_labels(data[\"name\"], data[\"labels\"]) if data else None\n\n"
    "    cache = NativeRdmCache(loader=load)";

PyType_Slot cache_slots[] = {
    {Py_tp_doc, const_cast<char*>(kCacheDoc)},
    {Py_tp_new, reinterpret_cast<void*>(entry<cache_new>)},
    {Py_tp_dealloc, reinterpret_cast<void*>(boxed_dealloc<CacheValue>)},
    {Py_mp_length, reinterpret_cast<void*>(entry<cache_len>)},
    {Py_tp_methods, cache_methods},
    {Py_tp_getset, cache_getset},
    {0, nullptr},
};

PyType_Spec cache_spec = boxed_spec<CacheValue>("brintel.NativeRdmCache", cache_slots);

LazyType g_cache_type;

// ---------------------------------------------------------------------------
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

PyObject* set_global_rdm_cache(const char* callable, PyObject*, PyObject* args, PyObject* kwargs) {
  static constexpr const char* kNames[] = {"cache"};
  PyObject* arg[1];
  if (!parse_arguments(callable, kNames, 1, args, kwargs, arg)) return nullptr;
  PyTypeObject* type = cache_type();
  if (!type) return nullptr;
  Borrow borrow;
  const CacheValue* cache = instance_arg<CacheValue>(arg[0], type, "cache", borrow);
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

PyObject* add_collection_to_global_cache(const char* callable, PyObject*, PyObject* args, PyObject* kwargs) {
  static constexpr const char* kNames[] = {"collection"};
  PyObject* arg[1];
  if (!parse_arguments(callable, kNames, 1, args, kwargs, arg)) return nullptr;
  PyTypeObject* type = collection_type();
  if (!type) return nullptr;
  Borrow borrow;
  const CollectionValue* collection = instance_arg<CollectionValue>(arg[0], type, "collection", borrow);
  if (!collection) return nullptr;
  std::vector<RdmCollection> one;
  one.push_back(collection->inner);
  add_to_global(std::move(one));
  return none_result();
}

PyObject* add_from_skos_xml_to_global_cache(const char* callable, PyObject*, PyObject* args, PyObject* kwargs) {
  std::array<std::string_view, 2> a;
  if (!text_args(callable, kXmlArgs, args, kwargs, a)) return nullptr;
  // Read and converted before the table's lock is taken.
  auto collections = with_signal_check([&]() -> std::optional<std::vector<RdmCollection>> {
    return read_skos_collections(a[0], a[1]);
  });
  if (!collections) return nullptr;
  return str_list_result(add_to_global(std::move(*collections)));
}

PyMethodDef set_global_rdm_cache_def = BRINTEL_FUNCTION(set_global_rdm_cache, "set_global_rdm_cache", "cache",
    "Set the global RDM cache for automatic label resolution.\n\n"
    "Once set, functions such as json_tree_to_tiles resolve label strings to UUIDs\n"
    "through it. The cache is copied, so the caller's cache stays usable.\n\n"
    "Example:\n"
    "    cache = NativeRdmCache()\n"
    "    cache.add_collection(NativeRdmCollection.from_labels(\"Colours\", [\"Red\", \"Green\"]))\n"
    "    set_global_rdm_cache(cache)\n"
    "    tiles = json_tree_to_tiles(tree_json, resource_id, graph_id)");
PyMethodDef get_global_rdm_cache_def = BRINTEL_FUNCTION(get_global_rdm_cache, "get_global_rdm_cache", "", "Get a clone of the global RDM cache, if set.");
PyMethodDef clear_global_rdm_cache_def = BRINTEL_FUNCTION(clear_global_rdm_cache, "clear_global_rdm_cache", "", "Clear the global RDM cache.");
PyMethodDef has_global_rdm_cache_def = BRINTEL_FUNCTION(has_global_rdm_cache, "has_global_rdm_cache", "", "Check if a global RDM cache is set.");
PyMethodDef add_collection_to_global_cache_def = BRINTEL_FUNCTION(add_collection_to_global_cache, "add_collection_to_global_cache", "collection",
    "Add a collection directly to the global cache.\n\n"
    "Changes the global cache in place, creating it first when none is set.\n\n"
    "Example:\n"
    "    add_collection_to_global_cache(NativeRdmCollection.from_labels(\"Test\", [\"A\", \"B\"]))");
PyMethodDef add_from_skos_xml_to_global_cache_def = BRINTEL_FUNCTION(add_from_skos_xml_to_global_cache, "add_from_skos_xml_to_global_cache", "xml_content, base_uri",
    "Parse SKOS XML and add all its collections to the global cache.\n\n"
    "Creates the global cache first when none is set.\n\n"
    "Args:\n"
    "    xml_content: SKOS XML string\n"
    "    base_uri: base URI for resolving relative URIs\n\n"
    "Returns:\n"
    "    The list of collection IDs that were added.\n\n"
    "Example:\n"
    "    ids = add_from_skos_xml_to_global_cache(xml_text, \"http://example.org/rdm/\")");

// ---------------------------------------------------------------------------
// Namespace functions

PyObject* set_rdm_namespace(const char* callable, PyObject*, PyObject* args, PyObject* kwargs) {
  static constexpr const char* kNames[] = {"namespace"};
  std::array<std::string_view, 1> a;
  if (!text_args(callable, kNames, args, kwargs, a)) return nullptr;
  auto ns = rdm_namespace::parse_rdm_namespace(a[0]);
  if (!ns) return raise(Error::Value, ns.error());
  rdm_namespace::set_rdm_namespace(*ns);
  return none_result();
}

PyObject* get_rdm_namespace(PyObject*, PyObject*) {
  std::optional<text::Uuid> ns = rdm_namespace::get_rdm_namespace();
  return ns ? str_result(ns->to_string()) : none_result();
}

PyObject* has_rdm_namespace(PyObject*, PyObject*) {
  return bool_result(rdm_namespace::get_rdm_namespace().has_value());
}

PyObject* clear_rdm_namespace(PyObject*, PyObject*) {
  rdm_namespace::clear_rdm_namespace();
  return none_result();
}

PyMethodDef set_rdm_namespace_def = BRINTEL_FUNCTION(set_rdm_namespace, "set_rdm_namespace", "namespace",
    "Sets the global namespace for deterministic UUID generation.\n\n"
    "The namespace is used when collections and concepts are created from labels\n"
    "without explicit IDs; it must be set before from_labels(), from_nested_labels(),\n"
    "add_from_label() or add_child_from_label() are used with generated IDs.\n\n"
    "Args:\n"
    "    namespace: a UUID string, or a URL starting \"http://\" or \"https://\". A URL\n"
    "        is turned into a UUID v5 in the standard URL namespace, so that one URL\n"
    "        can serve both as the RDF namespace and as the identifier namespace.\n\n"
    "Examples:\n"
    "    set_rdm_namespace(\"1b2c3d4e-0000-4000-8000-000000000000\")\n"
    "    set_rdm_namespace(\"http://example.org/rdm/\")\n"
    "    colours = NativeRdmCollection.from_labels(\"MyCollection\", [\"A\", \"B\"])");
PyMethodDef get_rdm_namespace_def = BRINTEL_FUNCTION(get_rdm_namespace, "get_rdm_namespace",
    "", "Returns the namespace UUID as a string, or None if not set.");
PyMethodDef has_rdm_namespace_def = BRINTEL_FUNCTION(has_rdm_namespace, "has_rdm_namespace",
    "", "Check if a global RDM namespace is set.");
PyMethodDef clear_rdm_namespace_def = BRINTEL_FUNCTION(clear_rdm_namespace, "clear_rdm_namespace",
    "", "Clear the global RDM namespace.");

// ---------------------------------------------------------------------------
// Label resolution in trees, against an explicit cache

// The configuration from the optional lists; None takes the defaults, an
// empty list stays empty.
bool label_config(PyObject* datatypes, PyObject* keys, label_resolution::LabelResolutionConfig& out) {
  out.resolvable_datatypes = {"concept", "concept-list"};
  out.config_keys = {"rdmCollection", "controlledList"};
  if (optional_object(datatypes) && !text_list_arg(datatypes, "resolvable_datatypes", out.resolvable_datatypes))
    return false;
  if (optional_object(keys) && !text_list_arg(keys, "config_keys", out.config_keys)) return false;
  return true;
}

PyObject* resolve_labels(const char* callable, PyObject*, PyObject* args, PyObject* kwargs) {
  static constexpr const char* kNames[] = {"tree_json", "graph_json", "cache", "resolvable_datatypes",
                                           "config_keys", "strict"};
  PyObject* arg[6];
  std::string_view tree, graph;
  label_resolution::LabelResolutionConfig config;
  if (!parse_arguments(callable, kNames, 3, args, kwargs, arg) || !text_arg(arg[0], kNames[0], tree) ||
      !text_arg(arg[1], kNames[1], graph))
    return nullptr;
  PyTypeObject* type = cache_type();
  if (!type) return nullptr;
  Borrow borrow;
  const CacheValue* cache = instance_arg<CacheValue>(arg[2], type, "cache", borrow);
  if (!cache || !label_config(arg[3], arg[4], config) || (arg[5] && !flag_arg(arg[5], kNames[5], config.strict)))
    return nullptr;
  auto resolved = label_resolution::resolve_labels_full(tree, graph, rdm_cache::concept_lookup(cache->inner), config);
  if (!resolved) return raise(Error::Value, resolved.error().message);
  Ref text(str_result(resolved->first));
  if (!text) return nullptr;
  Ref needed(str_list_result(std::vector<std::string>(resolved->second.begin(), resolved->second.end())));
  if (!needed) return nullptr;
  return PyTuple_Pack(2, text.get(), needed.get());
}

PyObject* get_needed_collections(const char* callable, PyObject*, PyObject* args, PyObject* kwargs) {
  static constexpr const char* kNames[] = {"tree_json", "graph_json", "resolvable_datatypes", "config_keys"};
  PyObject* arg[4];
  std::string_view tree_text, graph_text;
  label_resolution::LabelResolutionConfig config;
  if (!parse_arguments(callable, kNames, 2, args, kwargs, arg) || !text_arg(arg[0], kNames[0], tree_text) ||
      !text_arg(arg[1], kNames[1], graph_text) || !label_config(arg[2], arg[3], config))
    return nullptr;
  auto tree = json::parse(tree_text);
  if (!tree) return raise(Error::Value, "Invalid tree JSON: " + tree.error());
  auto graph = json::parse(graph_text);
  if (!graph) return raise(Error::Value, "Invalid graph JSON: " + graph.error());
  const label_resolution::CollectionSet needed = label_resolution::find_needed_collections(
      *tree, label_resolution::build_alias_to_collection_map(*graph, config));
  return str_list_result(std::vector<std::string>(needed.begin(), needed.end()));
}

PyMethodDef resolve_labels_def = BRINTEL_FUNCTION(
    resolve_labels, "resolve_labels",
    "tree_json, graph_json, cache, resolvable_datatypes=None, config_keys=None, strict=False",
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
    "    (resolved JSON, needed collection ids)");
PyMethodDef get_needed_collections_def = BRINTEL_FUNCTION(
    get_needed_collections, "get_needed_collections",
    "tree_json, graph_json, resolvable_datatypes=None, config_keys=None",
    "Get the ids of the collections a tree needs, without resolving anything.\n\n"
    "Use it to fetch collections before resolving labels. Arguments and defaults\n"
    "as for resolve_labels.");

// ---------------------------------------------------------------------------
// Identifier check

PyObject* is_valid_uuid(const char* callable, PyObject*, PyObject* args, PyObject* kwargs) {
  static constexpr const char* kNames[] = {"s"};
  std::array<std::string_view, 1> a;
  if (!text_args(callable, kNames, args, kwargs, a)) return nullptr;
  return bool_result(text::is_uuid(a[0]));
}

PyMethodDef is_valid_uuid_def = BRINTEL_FUNCTION(is_valid_uuid, "is_valid_uuid", "s", "Check if a string is a valid UUID.");

// Registration order of the group.
const Entry kEntries[] = {
    {.type = concept_type, .name = "NativeRdmConcept"},
    {.type = collection_type, .name = "NativeRdmCollection"},
    {.type = cache_type, .name = "NativeRdmCache"},
    {.function = &set_global_rdm_cache_def},
    {.function = &get_global_rdm_cache_def},
    {.function = &clear_global_rdm_cache_def},
    {.function = &has_global_rdm_cache_def},
    {.function = &add_collection_to_global_cache_def},
    {.function = &add_from_skos_xml_to_global_cache_def},
    {.function = &set_rdm_namespace_def},
    {.function = &get_rdm_namespace_def},
    {.function = &has_rdm_namespace_def},
    {.function = &clear_rdm_namespace_def},
    {.function = &resolve_labels_def},
    {.function = &get_needed_collections_def},
    {.function = &is_valid_uuid_def},
};

}  // namespace

PyTypeObject* concept_type() noexcept { return g_concept_type.get(concept_spec); }
PyTypeObject* collection_type() noexcept { return g_collection_type.get(collection_spec); }
PyTypeObject* cache_type() noexcept { return g_cache_type.get(cache_spec); }

std::shared_ptr<const rdm_cache::RdmCache> global_rdm_cache_snapshot() {
  return global_rdm_cache().read(
      [](const GlobalSlot& slot) { return slot ? std::shared_ptr<const rdm_cache::RdmCache>(slot->inner) : nullptr; },
      std::shared_ptr<const rdm_cache::RdmCache>{});
}

PyObject* wrap_concept(RdmConcept concept_) {
  PyTypeObject* type = concept_type();
  if (!type) return nullptr;
  return new_boxed(type, std::move(concept_));
}

PyObject* wrap_collection(RdmCollection collection, std::string node_type) {
  PyTypeObject* type = collection_type();
  if (!type) return nullptr;
  return new_boxed(type, CollectionValue{std::move(collection), std::move(node_type)});
}

std::string generate_skos_value_id(std::string_view concept_id, std::string_view lang, std::string_view value) {
  return skos::generate_value_id(concept_id, lang, value);
}

bool register_module(PyObject* module) { return add_entries(module, kEntries); }

}  // namespace brintel::python::rdm_cache_py
