// NativeRdmConcept: one concept of a reference-data collection, never changed
// once made.
#include <map>
#include <string>
#include <utility>

#include "json/writer.hpp"
#include "rdm_cache_py.hpp"
#include "rdm_common_py.hpp"

namespace brintel::python::rdm_cache_py {

using rdm_cache::RdmConcept;
using rdm_cache::RdmValue;

namespace {

constexpr Params kNewParams{"id", "pref_label"};

// Builds the concept on the type Python called. The dict names a language for each text, so
// label_language() is not consulted here, unlike in concept_from_label. Only the ID and preferred
// labels are filled; the other fields keep their defaults.
PyObject* concept_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  std::string_view id;
  std::map<std::string, std::string> labels;
  if (!read_args(Call::from_tuple(ConceptClass::new_name, args, kwargs), kNewParams, id, labels)) return nullptr;
  RdmConcept concept_;
  concept_.id = id;
  concept_.pref_label = rdm_cache::label_values(std::move(labels), "", false);
  return new_boxed(type, std::move(concept_));
}

constexpr Params kFromLabelParams{"id", "label"};

// Takes the label as a raw object because it may be a str or a dict, which label_arg tells apart.
// With "en" as the current language, ("c1", "Dog") stores one preferred label under "en"; a dict
// with "en" and "de" stores two under its own keys.
PyObject* concept_from_label(PyObject*, const Call& call) {
  std::string_view id;
  PyObject* label_object = nullptr;
  if (!read_args(call, kFromLabelParams, id, label_object)) return nullptr;
  // A str label is only viewed, not copied, so it must be used while the call's arguments are
  // alive, as it is below.
  auto label = label_arg(label_object);
  if (!label) return nullptr;
  RdmConcept concept_;
  concept_.id = id;
  concept_.pref_label = rdm_cache::label_values(*label, label_language(), false);
  return wrap_concept(std::move(concept_));
}

// A dict of language -> text, keys in map order.
template <class Map, class Project>
[[nodiscard]] PyObject* language_dict(const Map& map, Project project) {
  Ref dict(PyDict_New());
  if (!dict) return nullptr;
  for (const auto& [language, entry] : map) {
    Ref value(project(entry));
    // A null from the projection means that an exception is already set; the entries added so far
    // go with the dict's Ref.
    if (!value) return nullptr;
    Ref key(str_result(language));
    // PyDict_SetItem takes its own references to key and value, so both Refs release theirs at the
    // end of each pass.
    if (!key || PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return nullptr;
  }
  return dict.release();
}

// Runs `body` on the concept of `self` under a shared borrow.
template <class F>
PyObject* with_concept(PyObject* self, F&& body) {
  return with_shared<RdmConcept>(self, std::forward<F>(body));
}

// Gives only the text of each label value, without the value's other fields. The dict is built
// anew on each access, so changing it in Python leaves the concept as it is.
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

constexpr Params kLanguageParams{"language"};
constexpr CallBody concept_get_label =
    text_method<RdmConcept, kLanguageParams, &RdmConcept::get_label, optional_str_result>;

// Goes through JSON text, so the keys and nesting of the dict are those that rdm_cache::serialize
// writes; a change there shows up here too.
PyObject* concept_to_dict(PyObject* self, PyObject*) {
  return with_concept(self, [](const RdmConcept& c) { return json_loads_result(rdm_cache::serialize(c)); });
}

// Asks for "en" whatever the current language is. If get_label answers nothing, str() gives an
// empty string instead of raising.
PyObject* concept_str(PyObject* self) {
  return with_concept(self, [](const RdmConcept& c) { return str_result(c.get_label("en").value_or("")); });
}

// Writes the ID bare and the language codes quoted, in the form NativeRdmConcept(id=c1,
// labels={...}). The label values are written by debug_string, so this text is meant for reading
// and not for parsing.
PyObject* concept_repr(PyObject* self) {
  return with_concept(self, [](const RdmConcept& c) {
    std::string out = ConceptClass::name;
    out += "(id=";
    out += c.id;
    out += ", labels={";
    bool first = true;
    for (const auto& [language, value] : c.pref_label) {
      // The separator goes before each label but the first, so two labels get one comma and no
      // labels leave the braces empty.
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

// Python keeps pointers into this table and the getter table below, so both need static storage,
// and each must end with its null entry.
PyMethodDef concept_methods[] = {
    ConceptClass::static_method<
        concept_from_label, "from_label", kFromLabelParams,
        "Create a concept from an ID and a label.\n\n"
        "The label is either a string, stored as the preferred label in the current\n"
        "language (see set_current_language), or a dict of {language: label} giving one\n"
        "preferred label per language. Neither form is trimmed, and the ID is used as\n"
        "given. To have the ID derived from the label, use\n"
        "NativeRdmCollection.add_from_label instead.\n\n"
        "Examples:\n"
        "    concept = NativeRdmConcept.from_label(\"c1\", \"Dog\")\n"
        "    concept = NativeRdmConcept.from_label(\"c1\", {\"en\": \"Dog\", \"de\": \"Hund\"})">(),
    ConceptClass::method<concept_get_label, "get_label", kLanguageParams, "Get preferred label for a language">(),
    ConceptClass::method<concept_to_dict, "to_dict", kNoParams, "Convert to Python dict">(),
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

// There is no tp_init slot: concept_new must return a finished concept.
PyType_Slot concept_slots[] = {
    {Py_tp_doc,
     const_cast<char*>(
         ConceptClass::doc<kNewParams,
                           "A concept value from an RDM collection.\n\n"
                           "Holds the concept's ID, its preferred labels by language, alternative labels,\n"
                           "scope notes and the IDs of its broader and narrower concepts. A concept never\n"
                           "changes once made: collections and caches keep and hand out their own copies.\n\n"
                           "Args:\n"
                           "    id: the concept ID\n"
                           "    pref_label: dict of {language: label}">)},
    slot<Py_tp_new, concept_new>(),
    slot<Py_tp_str, concept_str>(),
    slot<Py_tp_repr, concept_repr>(),
    {Py_tp_methods, concept_methods},
    {Py_tp_getset, concept_getset},
    {0, nullptr},
};

ConceptClass g_concept(concept_slots);

}  // namespace

PyTypeObject* concept_type() noexcept { return g_concept.type(); }

// Takes the concept by value so that callers can choose: concept_from_label moves its own in,
// while the lookup results pass a reference and get a copy. The object is of the class's own type,
// where concept_new uses the type it is given.
PyObject* wrap_concept(RdmConcept concept_) {
  PyTypeObject* type = concept_type();
  if (!type) return nullptr;
  return new_boxed(type, std::move(concept_));
}

}  // namespace brintel::python::rdm_cache_py
