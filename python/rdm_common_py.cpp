/*
 * Turns Python label arguments into label texts, and turns lookup results, label errors and SKOS
 * documents into Python objects or collections. When something fails, the Python exception is
 * raised here and the answer is null or nullopt, so callers only pass the failure on. A lookup
 * that found nothing is no failure: its null pointer becomes None.
 */
#include "rdm_common_py.hpp"

#include <map>
#include <utility>

#include "rdm_cache_py.hpp"
#include "skos/rdm_conversion.hpp"
#include "skos/reader.hpp"
#include "type_coercion/config.hpp"

namespace brintel::python::rdm_cache_py {

using rdm_cache::RdmCollection;
using rdm_cache::RdmConcept;
using rdm_cache::RdmValue;

std::optional<rdm_cache::LabelTexts> label_arg(PyObject* label) {
  if (PyUnicode_Check(label)) {
    std::string_view text;
    if (!text_arg(label, nullptr, text)) return std::nullopt;
    return rdm_cache::LabelTexts(text);
  }
  // The entries are copied into owned strings and moved into the result, whereas the str branch
  // above hands over a view into the argument.
  if (PyDict_Check(label)) {
    std::map<std::string, std::string> entries;
    if (!text_dict_arg(label, nullptr, entries)) return std::nullopt;
    return rdm_cache::LabelTexts(std::move(entries));
  }
  raise(Error::Type, "label must be a string or dict of {language: label}");
  return std::nullopt;
}

std::string label_language() { return type_coercion::config::get_current_language(); }

PyObject* raise_label_error(const rdm_cache::LabelError& error) {
  return raise(error.kind == rdm_cache::LabelError::Kind::NoNamespace ? Error::Runtime : Error::Value, error.message);
}

namespace {

[[nodiscard]] bool set_str_item(PyObject* dict, const char* key, std::string_view text) {
  Ref value(str_result(text));
  // PyDict_SetItemString takes its own reference, so the Ref still has to drop the one made here.
  return value && PyDict_SetItemString(dict, key, value.get()) == 0;
}

}  // namespace

PyObject* optional_value_result(std::string_view value_id, const RdmValue* value) {
  if (!value) return none_result();
  Ref dict(PyDict_New());
  // The first step that fails ends the chain, and the Ref then frees the partly filled dict.
  if (!dict || !set_str_item(dict.get(), "id", value_id) || !set_str_item(dict.get(), "value", value->value) ||
      !set_str_item(dict.get(), "conceptId", value->concept_id) ||
      !set_str_item(dict.get(), "language", value->language))
    return nullptr;
  return dict.release();
}

PyObject* concept_list_result(const std::vector<const RdmConcept*>& concepts) {
  // wrap_concept takes its concept by value, so each list item is a copy that stays usable after
  // the pointed-to concepts are gone.
  return list_result(concepts, [](const RdmConcept* c) { return wrap_concept(*c); });
}

PyObject* optional_concept_result(const RdmConcept* found) { return found ? wrap_concept(*found) : none_result(); }

std::optional<std::vector<RdmCollection>> read_skos_collections(std::string_view xml_content,
                                                                std::string_view base_uri) {
  return with_signal_check([&]() -> std::optional<std::vector<RdmCollection>> {
    auto parsed = skos::parse_skos_to_collections(xml_content, base_uri);
    if (!parsed) {
      raise(Error::Value, "Failed to parse SKOS XML: " + parsed.error());
      return std::nullopt;
    }
    std::vector<RdmCollection> out;
    out.reserve(parsed->size());
    for (const skos::SkosCollection& c : *parsed) out.push_back(skos::skos_to_rdm_collection(c));
    return out;
  });
}

}  // namespace brintel::python::rdm_cache_py
