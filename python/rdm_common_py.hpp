// What the files of the reference-data group share: reading a label argument,
// reporting a failure to make a concept from one, the results that hand out
// concepts and label values, reading SKOS documents into collections, and
// the definitions each file adds to the module (ordered by lib.cpp's table).
#pragma once

#include <Python.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rdm/label_concepts.hpp"
#include "rdm/rdm_cache.hpp"
#include "rdm_cache_py.hpp"
#include "toolkit.hpp"

namespace brintel::python::rdm_cache_py {

// The group's classes, each named here once.
using ConceptClass = BoxedClass<rdm_cache::RdmConcept, "NativeRdmConcept">;
using CollectionClass = BoxedClass<CollectionValue, "NativeRdmCollection">;
using CacheClass = BoxedClass<CacheValue, "NativeRdmCache">;

// The node type of a collection made without one.
inline constexpr const char* kDefaultNodeType = "ConceptScheme";

// A label argument: a str, or a dict of language code -> text; another value
// raises TypeError "label must be a string or dict of {language: label}". The
// text of a str is a view into `label`, which must outlive the result.
[[nodiscard]] std::optional<rdm_cache::LabelTexts> label_arg(PyObject* label);

// The language a single-text label is stored under: the current language.
[[nodiscard]] std::string label_language();

// Raises the exception of a failure to make a concept or collection from a
// label (RuntimeError when the namespace is not set, else ValueError); null.
PyObject* raise_label_error(const rdm_cache::LabelError& error);

// {"id", "value", "conceptId", "language"} of a found label value, else None.
[[nodiscard]] PyObject* optional_value_result(std::string_view value_id, const rdm_cache::RdmValue* value);
[[nodiscard]] PyObject* concept_list_result(const std::vector<const rdm_cache::RdmConcept*>& concepts);
[[nodiscard]] PyObject* optional_concept_result(const rdm_cache::RdmConcept* found);

// The parameters of the two SKOS readers that fill a cache.
inline constexpr Params kSkosXmlParams{"xml_content", "base_uri"};

// The collections of a SKOS RDF/XML document as reference-data collections,
// in the reader's order; ValueError "Failed to parse SKOS XML: {}" when the
// document cannot be read. Ctrl-C stops the reading (see with_signal_check).
[[nodiscard]] std::optional<std::vector<rdm_cache::RdmCollection>> read_skos_collections(std::string_view xml_content,
                                                                                         std::string_view base_uri);

// The module functions of each file.
std::span<const Entry> global_cache_entries();      // rdm_global_py.cpp
std::span<const Entry> namespace_entries();         // rdm_namespace_py.cpp
std::span<const Entry> label_resolution_entries();  // label_resolution_py.cpp
std::span<const Entry> identifier_entries();        // rdm_namespace_py.cpp

}  // namespace brintel::python::rdm_cache_py
