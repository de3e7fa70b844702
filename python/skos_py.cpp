/*
 * Connects the SKOS reader and writer to Python in both directions, RDF/XML to collection JSON and
 * that JSON back to RDF/XML. Two helpers hold the shared paths. read_skos_xml reads the arguments,
 * parses under the signal check and hands the collections to a callable that picks what to return.
 * to_skos_xml is a template over a JSON reader and an XML writer, so the single and the plural
 * function differ only in the pair they name and the word used in errors. Failures of the library
 * become ValueError.
 */
#include "skos_py.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "skos/model.hpp"
#include "skos/reader.hpp"
#include "skos/writer.hpp"
#include "toolkit.hpp"

namespace brintel::python::skos_py {

namespace {

// Used by read_skos_xml and by the definitions of both parse functions, so a change here alters
// both Python signatures at once.
constexpr Params kXmlParams{"xml_content", "base_uri"};

// Reads the SKOS RDF/XML document of a call's arguments (xml_content,
// base_uri) into collections, Ctrl-C checked while it reads, and answers
// `answer(collections)`; ValueError with the reader's message when it cannot.
template <class Answer>
PyObject* read_skos_xml(const Call& call, Answer&& answer) {
  std::string_view xml_content, base_uri;
  if (!read_args(call, kXmlParams, xml_content, base_uri)) return nullptr;
  return with_signal_check([&]() -> PyObject* {
    auto collections = skos::parse_skos_to_collections(xml_content, base_uri);
    if (!collections) return raise(Error::Value, collections.error());
    // The answer is made inside the checked lambda while collections is still alive. The callable
    // gets a reference, so it must build its result now and not keep the reference.
    return answer(*collections);
  });
}

// A document without collections is no error here: the empty list goes to the JSON writer like any
// other, whereas parse_skos_xml_to_collection raises for it.
PyObject* parse_skos_xml(PyObject*, const Call& call) {
  return read_skos_xml(call, [](const std::vector<skos::SkosCollection>& collections) -> PyObject* {
    return str_result(skos::collections_to_json(collections));
  });
}

// The whole document is parsed even though one collection is returned, so an error the reader
// reports anywhere in it fails the call. With three collections read, the first is written and the
// other two are dropped without a message.
PyObject* parse_skos_xml_to_collection(PyObject*, const Call& call) {
  return read_skos_xml(call, [](const std::vector<skos::SkosCollection>& collections) -> PyObject* {
    // The first collection, whatever its kind: a scheme when there is one.
    if (collections.empty()) return raise(Error::Value, "No SKOS ConceptScheme found in XML");
    // front() needs a non-empty vector, which the check above ensures.
    return str_result(skos::collection_to_json(collections.front()));
  });
}

// Reads `json` with `read` (one collection, or an array of them) and writes
// it with `write` as one SKOS RDF/XML document; `what` names the JSON in the
// message of a read failure.
template <auto read, auto write>
[[nodiscard]] PyObject* to_skos_xml(std::string_view json, std::string_view base_uri, std::string_view what) {
  // The two template arguments must fit each other: write takes the value that read yields, so the
  // reader of one collection goes with the writer of one, and the array reader with the plural
  // writer.
  auto read_back = read(json);
  // Only a JSON failure gets this prefix, for example "Failed to deserialize collections: " and
  // the reader's message. A failure of the writer is passed on with its own text alone.
  if (!read_back) return raise(Error::Value, "Failed to deserialize " + std::string(what) + ": " + read_back.error());
  auto xml = write(*read_back, base_uri);
  if (!xml) return raise(Error::Value, xml.error());
  return str_result(*xml);
}

constexpr Params kSkosCollectionToXmlParams{"collection_json", "base_uri"};

PyObject* skos_collection_to_xml(PyObject*, const Call& call) {
  std::string_view collection_json, base_uri;
  // Both variables are string views, so the compiler would not notice a swap: keep their order the
  // same as in the parameter list.
  if (!read_args(call, kSkosCollectionToXmlParams, collection_json, base_uri)) return nullptr;
  return to_skos_xml<skos::collection_from_json, skos::collection_to_skos_xml>(collection_json, base_uri, "collection");
}

constexpr Params kSkosCollectionsToXmlParams{"collections_json", "base_uri"};

PyObject* skos_collections_to_xml(PyObject*, const Call& call) {
  std::string_view collections_json, base_uri;
  if (!read_args(call, kSkosCollectionsToXmlParams, collections_json, base_uri)) return nullptr;
  return to_skos_xml<skos::collections_from_json, skos::collections_to_skos_xml>(collections_json, base_uri,
                                                                                 "collections");
}

// A Python function object keeps a pointer to its PyMethodDef and no copy, so these definitions
// have static storage and must outlive the functions made from them.
PyMethodDef parse_skos_xml_def =
    module_function<parse_skos_xml, "parse_skos_xml", kXmlParams,
                    "Parse SKOS RDF/XML and return the collections as a JSON string.\n\n"
                    "Args:\n"
                    "    xml_content: the SKOS RDF/XML content\n"
                    "    base_uri: the base URI for resolving relative URIs\n\n"
                    "Returns:\n"
                    "    A JSON string containing an array of collection objects (concept schemes\n"
                    "    first, then SKOS collections).\n\n"
                    "Raises:\n"
                    "    ValueError: if XML parsing fails, or a concept tree is deeper than\n"
                    "        61 levels">();
PyMethodDef parse_skos_xml_to_collection_def =
    module_function<parse_skos_xml_to_collection, "parse_skos_xml_to_collection", kXmlParams,
                    "Parse SKOS RDF/XML and return a single collection as a JSON string.\n\n"
                    "Args:\n"
                    "    xml_content: the SKOS RDF/XML content\n"
                    "    base_uri: the base URI for resolving relative URIs\n\n"
                    "Returns:\n"
                    "    A JSON string containing the first collection found (a concept scheme\n"
                    "    when the document has one).\n\n"
                    "Raises:\n"
                    "    ValueError: if XML parsing fails, no concept scheme is found, or a\n"
                    "        concept tree is deeper than 61 levels">();
PyMethodDef skos_collection_to_xml_def =
    module_function<skos_collection_to_xml, "skos_collection_to_xml", kSkosCollectionToXmlParams,
                    "Serialize a collection to SKOS RDF/XML.\n\n"
                    "Args:\n"
                    "    collection_json: a JSON string holding one collection object\n"
                    "    base_uri: the base URI for the output XML\n\n"
                    "Returns:\n"
                    "    The SKOS RDF/XML document as a string.\n\n"
                    "Raises:\n"
                    "    ValueError: if JSON parsing fails, or a concept tree is deeper than\n"
                    "        61 levels">();
PyMethodDef skos_collections_to_xml_def =
    module_function<skos_collections_to_xml, "skos_collections_to_xml", kSkosCollectionsToXmlParams,
                    "Serialize several collections to one SKOS RDF/XML document.\n\n"
                    "Args:\n"
                    "    collections_json: a JSON string holding an array of collection objects\n"
                    "    base_uri: the base URI for the output XML\n\n"
                    "Returns:\n"
                    "    The SKOS RDF/XML document as a string.\n\n"
                    "Raises:\n"
                    "    ValueError: if JSON parsing fails, or a concept tree is deeper than\n"
                    "        61 levels">();

// Each entry sets only the function pointer, so add_entry takes its function branch and uses the
// name inside the definition.
const Entry kEntries[] = {
    {.function = &parse_skos_xml_def},
    {.function = &parse_skos_xml_to_collection_def},
    {.function = &skos_collection_to_xml_def},
    {.function = &skos_collections_to_xml_def},
};

}  // namespace

std::span<const Entry> entries() { return kEntries; }

}  // namespace brintel::python::skos_py
