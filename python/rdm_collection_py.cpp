// NativeRdmCollection: a collection of concepts with its node type, built
// from labels or concepts, read by id, value and label, and written as SKOS
// RDF/XML or simplified JSON.
#include <optional>
#include <string>
#include <utility>

#include "json/writer.hpp"
#include "rdm_cache_py.hpp"
#include "rdm_common_py.hpp"
#include "skos/rdm_conversion.hpp"
#include "skos/writer.hpp"

namespace brintel::python::rdm_cache_py {

using rdm_cache::RdmCollection;
using rdm_cache::RdmConcept;

namespace {

// ---------------------------------------------------------------------------
// Building

// The id of a concept made from a label, or none with its failure raised.
[[nodiscard]] std::optional<std::string> made_id(std::expected<std::string, rdm_cache::LabelError>&& made) {
  // An error here becomes the pending Python exception, so callers pass the empty result straight
  // on as a null return and raise nothing themselves.
  if (!made) {
    raise_label_error(made.error());
    return std::nullopt;
  }
  // `made` has a name and so counts as an lvalue here; without the move the id would be copied out
  // of the expected.
  return std::move(*made);
}

// Adds a concept for `label` (see rdm_cache::add_from_label); its id, or none
// with the exception set.
[[nodiscard]] std::optional<std::string> add_from_label(CollectionValue& c, PyObject* label,
                                                        std::optional<std::string_view> id) {
  // The label is converted before the collection is touched, so a label that cannot be read leaves
  // `c` as it was. `label_arg` has set the exception by the time it returns none.
  auto texts = label_arg(label);
  if (!texts) return std::nullopt;
  // The current label language goes along with the texts, and `id` is passed on as given. None
  // means that the caller chose no id and the core has to derive one.
  return made_id(rdm_cache::add_from_label(c.inner, *texts, label_language(), id));
}

// Adds a child concept for `label` under `parent_id` (see
// rdm_cache::add_child_from_label); a missing parent is reported before the
// label is read.
[[nodiscard]] std::optional<std::string> add_child_from_label(CollectionValue& c, std::string_view parent_id,
                                                              PyObject* label, std::optional<std::string_view> id) {
  // This check comes first to fix which error the caller sees: with both an unknown parent and an
  // unusable label, the exception is about the parent. Converting the label first would reverse
  // that.
  if (auto parent = rdm_cache::check_parent(c.inner, parent_id); !parent) {
    raise_label_error(parent.error());
    return std::nullopt;
  }
  auto texts = label_arg(label);
  if (!texts) return std::nullopt;
  // The parent id is handed over a second time because `check_parent` serves only to report the
  // error early; nothing it returns on success is kept.
  return made_id(rdm_cache::add_child_from_label(c.inner, parent_id, *texts, label_language(), id));
}

// Starts with a space because it is meant to continue a message, not to stand as one.
constexpr const char* kNestedWhere = " while reading a nested label structure";

// Adds every key of `structure` depth first, in the dict's order: under
// `parent` when given, else as a top concept. A dict value is walked at once
// with the new concept as parent; any other value makes a leaf.
[[nodiscard]] bool add_nested(CollectionValue& c, PyObject* structure, const std::string* parent, int depth) {
  // Each level of the walk has its own guard, declared before the loop so that it lives until all
  // children of this dict are done. Python allows a dict that contains itself, and without a limit
  // such a structure could recurse until the stack ran out. For {"Mammals": {"Dogs": None}} the
  // outer dict enters with depth 0 and the inner one with depth 1.
  Nesting nesting;
  if (!nesting.enter(depth, kNestedWhere)) return false;
  // A false from the lambda ends the walk and means that an exception is already set. Concepts
  // added before that point stay in `c`, so the caller has to drop the whole collection on
  // failure.
  return for_each_item(structure, [&](PyObject* key, PyObject* value) {
    // No id can be given in a nested structure, hence the `nullopt` in both calls: each id is left
    // to the core. The key itself is the label. A plain Python dict cannot be hashed and so cannot
    // be a key, which rules out the {language: label} form that the other label methods accept.
    std::optional<std::string> id =
        parent ? add_child_from_label(c, *parent, key, std::nullopt) : add_from_label(c, key, std::nullopt);
    if (!id) return false;
    // `id` belongs to this one lambda call, and the pointer to it stays valid because the
    // recursion returns before the lambda does. An empty dict recurses, finds no items and returns
    // true, so it gives a leaf just as None does. With {"Birds": {"Eagles": None}}, "Birds" is
    // added as a top concept, then "Eagles" under the id just made for it.
    return !PyDict_Check(value) || add_nested(c, value, &*id, depth + 1);
  });
}

// The collection a static constructor starts from: `id` or the identifier
// derived from `name`, named `name`, of `node_type` or "ConceptScheme".
[[nodiscard]] std::optional<CollectionValue> new_named_collection(std::string_view name,
                                                                  std::optional<std::string_view> id,
                                                                  std::optional<std::string_view> node_type) {
  // This can fail even when all arguments have the right type, so the core's error is turned into
  // an exception here, before any concept has been added.
  auto collection = rdm_cache::named_collection(name, id);
  if (!collection) {
    raise_label_error(collection.error());
    return std::nullopt;
  }
  // The default replaces an absent node type and nothing else: an empty text that was passed
  // explicitly is kept as it is.
  return CollectionValue{std::move(*collection), std::string(node_type.value_or(kDefaultNodeType))};
}

// What the two label constructors read, in argument order: the name, the
// label structure into `structure` (`fits(value)` whether it is the
// `expected` kind, else TypeError), the optional id and node type. The
// collection they start from, or none with the exception set.
template <class Fits>
[[nodiscard]] std::optional<CollectionValue> named_collection_args(const Call& call, const Params<4>& params,
                                                                   const char* expected, Fits fits,
                                                                   PyObject*& structure) {
  // These three are views that own no text. They are used up by `new_named_collection` at the end
  // of this function, while the call's arguments are still alive; the collection returned keeps
  // its node type as a string of its own.
  std::string_view name;
  std::optional<std::string_view> id;
  std::optional<std::string_view> node_type;
  // Converter that `read_args` runs on the second argument. On a mismatch it raises TypeError and
  // returns false, leaving `out` untouched, so `structure` is set only to a value that passed
  // `fits`.
  auto kind = [&](PyObject* value, const char* what, PyObject*& out) {
    if (!fits(value)) {
      raise_wrong_type(what, value, expected);
      return false;
    }
    // Stores a borrowed pointer without raising its reference count. The caller may use it for as
    // long as the call's arguments live and must not release it.
    out = value;
    return true;
  };
  // The targets must stand in the same order as the entries of `params`: name, structure, id, node
  // type. Both parameter lists used with this template follow that order; a list that swapped two
  // entries would fill the wrong variables.
  if (!read_args(call, params, name, converted(structure, kind), id, node_type)) return std::nullopt;
  return new_named_collection(name, id, node_type);
}

// The list is used twice, to read the arguments and to build the class documentation in the slots
// below, so the signature shown to Python and the parsing change together.
constexpr Params kNewParams{"id", optional("node_type")};

// Python hands a constructor its arguments as a tuple and a dict, unlike the methods here, which
// receive a ready `Call`; `from_tuple` bridges the two. All the work is done in this slot, as the
// class defines no init slot.
PyObject* collection_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  std::string_view id;
  std::optional<std::string_view> node_type;
  if (!read_args(Call::from_tuple(CollectionClass::new_name, args, kwargs), kNewParams, id, node_type)) return nullptr;
  // The id is copied into the core collection as given, with no check of its form. This path also
  // bypasses `named_collection`, which the static constructors use, and so takes no name. `type`
  // is the class Python asked for, so it is used rather than `collection_type()`.
  return new_boxed(
      type, CollectionValue{RdmCollection::new_(std::string(id)), std::string(node_type.value_or(kDefaultNodeType))});
}

// The order must match the targets read in `named_collection_args`.
constexpr Params kFromLabelsParams{"name", "labels", optional("id"), optional("node_type")};

// Builds the collection as a plain C++ value and makes a Python object of it only at the end.
// Until then no Python code can see it, which is why the labels are added without
// `with_exclusive`. The first parameter is unused because a static method has no instance.
PyObject* collection_from_labels(PyObject*, const Call& call) {
  PyObject* labels = nullptr;
  // A Python string is itself a sequence, so it is refused by name: otherwise "Red" would be read
  // as the three labels "R", "e" and "d". Lists and tuples pass, while dicts, sets and generators
  // fail `PySequence_Check` and raise TypeError.
  auto collection = named_collection_args(
      call, kFromLabelsParams, "Sequence",
      [](PyObject* value) { return !PyUnicode_Check(value) && PySequence_Check(value); }, labels);
  if (!collection) return nullptr;
  SequenceArg seq;
  // The first label that fails stops the loop and leaves its exception set. The partly filled
  // collection is a local and is dropped on return, so the caller gets either every label or an
  // error.
  if (!sequence_arg(labels, "labels", seq) || !for_each_sequence_item(seq, [&](std::size_t, PyObject* label) {
        return add_from_label(*collection, label, std::nullopt);
      }))
    return nullptr;
  // Both parts are moved out, so `collection` must not be read after this line.
  return wrap_collection(std::move(collection->inner), std::move(collection->node_type));
}

constexpr Params kFromNestedParams{"name", "structure", optional("id"), optional("node_type")};

// Follows the same path as `collection_from_labels`, with the recursive walk in place of the loop
// over a sequence.
PyObject* collection_from_nested_labels(PyObject*, const Call& call) {
  PyObject* structure = nullptr;
  // `PyDict_Check` also accepts subclasses of dict, such as OrderedDict, but not other mapping
  // types. It returns an int, which the comparison turns into a bool.
  auto collection = named_collection_args(
      call, kFromNestedParams, "dict", [](PyObject* value) { return PyDict_Check(value) != 0; }, structure);
  if (!collection) return nullptr;
  // The null parent makes the outermost keys top concepts, and depth starts at 0. An empty dict is
  // valid and gives a collection without concepts. After a failure the half-built collection is
  // discarded here.
  if (!add_nested(*collection, structure, nullptr, 0)) return nullptr;
  return wrap_collection(std::move(collection->inner), std::move(collection->node_type));
}

constexpr Params kConceptParam{"concept"};

// Takes an existing concept object, so no label is read and no id is derived.
PyObject* collection_add_concept(PyObject* self, const Call& call) {
  // Declared outside the lambda because it has to outlive the use of `concept_`: the pointer
  // refers to the value inside the Python object, and the borrow covers it until the function
  // returns. The concept and the collection are different objects, so holding both borrows at once
  // causes no clash.
  Borrow concept_borrow;
  const RdmConcept* concept_ = sole_instance_arg<RdmConcept>(call, kConceptParam, concept_type, concept_borrow);
  if (!concept_) return nullptr;
  return with_exclusive<CollectionValue>(self, [&](CollectionValue& c) {
    c.inner.add_concept(*concept_);
    return none_result();
  });
}

constexpr Params kAddFromLabelParams{"label", optional("id")};

// The arguments are read before the collection is borrowed, so a wrong call fails without touching
// it. The label stays a raw Python object at this stage; the helper converts it.
PyObject* collection_add_from_label(PyObject* self, const Call& call) {
  PyObject* label = nullptr;
  std::optional<std::string_view> id;
  if (!read_args(call, kAddFromLabelParams, label, id)) return nullptr;
  return with_exclusive<CollectionValue>(self, [&](CollectionValue& c) {
    auto concept_id = add_from_label(c, label, id);
    // A null return here relies on the helper having set the exception already.
    return concept_id ? str_result(*concept_id) : nullptr;
  });
}

constexpr Params kAddChildParams{"parent_id", "label", optional("id")};

PyObject* collection_add_child_from_label(PyObject* self, const Call& call) {
  std::string_view parent_id;
  PyObject* label = nullptr;
  std::optional<std::string_view> id;
  if (!read_args(call, kAddChildParams, parent_id, label, id)) return nullptr;
  // The parent check, the reading of the label and the insertion all run inside this one
  // `with_exclusive` call. Splitting them into separate borrows would let the parent found by the
  // check change before the child is added.
  return with_exclusive<CollectionValue>(self, [&](CollectionValue& c) {
    auto concept_id = add_child_from_label(c, parent_id, label, id);
    return concept_id ? str_result(*concept_id) : nullptr;
  });
}

// ---------------------------------------------------------------------------
// Reading

// Runs `body` on the collection of `self` under a shared borrow.
template <class F>
PyObject* with_collection(PyObject* self, F&& body) {
  // Fixes the value type, so the readers below only supply a body. Each body must turn what it
  // needs into a Python result before returning, and keep no reference to `c` beyond that.
  return with_shared<CollectionValue>(self, std::forward<F>(body));
}

// A method of the collection handing its text arguments `Names` to the core
// collection's `Method`, the answer converted by `Result`.
template <const auto& Names, auto Method, auto Result>
constexpr CallBody collection_method = text_method<CollectionValue, Names, Method, Result, &CollectionValue::inner>;

// `collection_method` takes its parameter list by reference as a template argument, which requires
// an object with static storage; these lists therefore stand at namespace scope. The method table
// uses the same objects for the signatures.
constexpr Params kConceptIdParam{"concept_id"};
constexpr Params kValueIdParam{"value_id"};
constexpr Params kLabelParam{"label"};

PyObject* collection_id(PyObject* self) {
  return with_collection(self, [](const CollectionValue& c) { return str_result(c.inner.id); });
}

// The core name may be absent, hence the optional form of the conversion, where the id uses the
// plain one.
PyObject* collection_name(PyObject* self) {
  return with_collection(self, [](const CollectionValue& c) { return optional_str_result(c.inner.name); });
}

// A length slot returns a number and not an object, so this goes through `shared_len` instead of
// `with_collection`; Python's convention for failure is -1 with an exception set. The class
// defines no truth slot, so Python uses the length for that too: a collection of length 0 is false
// in an `if`.
Py_ssize_t collection_len(PyObject* self) {
  return shared_len<CollectionValue>(self, [](const CollectionValue& c) { return c.inner.len(); });
}

// These readers consist only of a core method and a converter for its answer. The converter must
// fit the method's return type: the optional ones let a lookup answer that nothing was found
// without raising an error.
constexpr CallBody collection_get_concept =
    collection_method<kConceptIdParam, &RdmCollection::get_concept, optional_concept_result>;
constexpr CallBody collection_has_concept =
    collection_method<kConceptIdParam, &RdmCollection::has_concept, bool_result>;
constexpr CallBody collection_get_parent_id =
    collection_method<kConceptIdParam, &RdmCollection::get_parent_id, optional_str_result>;
// Takes a value id, not a concept id. The two name different things: a concept carries values, and
// this leads from one of them back to its concept.
constexpr CallBody collection_get_concept_id_for_value =
    collection_method<kValueIdParam, &RdmCollection::get_concept_id_for_value, optional_str_result>;
constexpr CallBody collection_has_value = collection_method<kValueIdParam, &RdmCollection::has_value, bool_result>;
constexpr CallBody collection_find_by_label =
    collection_method<kLabelParam, &RdmCollection::find_by_label, optional_concept_result>;
// Answers with a list where `find_by_label` gives a single concept, so callers that must notice a
// label shared by several concepts need this one.
constexpr CallBody collection_find_all_by_label =
    collection_method<kLabelParam, &RdmCollection::find_all_by_label, concept_list_result>;

// Written out instead of using `collection_method`, because the converter needs the requested id
// as well as the value found, and that template passes on only the method's answer.
PyObject* collection_get_value_by_id(PyObject* self, const Call& call) {
  return with_shared_texts<CollectionValue>(call, kValueIdParam, self,
                                            [](const CollectionValue& c, std::string_view value_id) {
                                              return optional_value_result(value_id, c.inner.get_value_by_id(value_id));
                                            });
}

// The second parameter is unused; Python passes it to methods without arguments as well, so the
// signature has to have it. The same holds for the other readers that take `kNoParams`.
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

constexpr Params kSearchParams{"query", optional("language")};

// An omitted language reaches the core's search as none. It is not replaced by the current label
// language, unlike in the methods that add labels.
PyObject* collection_search(PyObject* self, const Call& call) {
  std::string_view query;
  std::optional<std::string_view> language;
  if (!read_args(call, kSearchParams, query, language)) return nullptr;
  // Capturing the views by reference is fine because the body runs before this statement ends.
  return with_collection(
      self, [&](const CollectionValue& c) { return concept_list_result(c.inner.search(query, language)); });
}

// ---------------------------------------------------------------------------
// Exports

constexpr Params kBaseUriParam{"base_uri"};

// Works in two steps that can each fail: the core collection is first turned into a SKOS model,
// then the model into XML text. Nothing is returned from a failed step; its message becomes a
// ValueError.
PyObject* collection_to_skos_xml(PyObject* self, const Call& call) {
  return with_shared_texts<CollectionValue>(call, kBaseUriParam, self,
                                            [](const CollectionValue& c, std::string_view base_uri) -> PyObject* {
                                              // This is where the node type takes effect in the
                                              // export. The base URI is not needed until the XML
                                              // is written.
                                              auto model = skos::rdm_to_skos_collection(c.inner, c.node_type);
                                              if (!model) return raise(Error::Value, model.error());
                                              auto xml = skos::collection_to_skos_xml(*model, base_uri);
                                              if (!xml) return raise(Error::Value, xml.error());
                                              return str_result(*xml);
                                            });
}

// Does not pass on the node type, so the output is the same for a "ConceptScheme" and a
// "Collection" with equal content. The result is JSON text, not a Python dict.
PyObject* collection_to_simplified_json(PyObject* self, PyObject*) {
  return with_collection(self, [](const CollectionValue& c) -> PyObject* {
    auto doc = skos::collection_to_simplified_json(c.inner);
    if (!doc) return raise(Error::Value, doc.error());
    return str_result(json::to_pretty_string(*doc));
  });
}

// Each entry ties a function to its Python name, parameter list and documentation. The list named
// here must be the one the function reads with, or the signature shown would differ from the one
// accepted. Python keeps pointers into this table after the class is made, so it must have static
// storage, and the null entry at the end marks where it stops.
PyMethodDef collection_methods[] = {
    CollectionClass::static_method<
        collection_from_labels, "from_labels", kFromLabelsParams,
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
        "    colours = NativeRdmCollection.from_labels(\"Colours\", [\"Red\", \"Green\", \"Blue\"])">(),
    CollectionClass::static_method<collection_from_nested_labels, "from_nested_labels", kFromNestedParams,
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
                                   "    })">(),
    CollectionClass::method<collection_add_concept, "add_concept", kConceptParam, "Add a concept to the collection">(),
    CollectionClass::method<collection_add_from_label, "add_from_label", kAddFromLabelParams,
                            "Add a concept from a label, optionally auto-generating the ID.\n\n"
                            "The label is a string, stored trimmed in the current language, or a dict of\n"
                            "{language: label}. Without an ID, the concept ID is a UUID v5 of the label\n"
                            "(for a dict, of its \"lang:label|...\" form sorted by language) under the\n"
                            "collection ID, which must then be a UUID. Returns the concept ID.\n\n"
                            "Examples:\n"
                            "    collection.add_from_label(\"Red\")\n"
                            "    collection.add_from_label({\"en\": \"Red\", \"de\": \"Rot\"})\n"
                            "    collection.add_from_label(\"Red\", id=\"red\")">(),
    CollectionClass::method<collection_add_child_from_label, "add_child_from_label", kAddChildParams,
                            "Add a child concept under an existing parent concept.\n\n"
                            "The label and the ID work as in add_from_label(). The child gets the parent as\n"
                            "its broader concept and is appended to the parent's narrower list. Returns the\n"
                            "child's ID.">(),
    CollectionClass::method<collection_get_concept, "get_concept", kConceptIdParam, "Look up a concept by ID">(),
    CollectionClass::method<collection_has_concept, "has_concept", kConceptIdParam,
                            "Check if concept exists in collection">(),
    CollectionClass::method<collection_get_parent_id, "get_parent_id", kConceptIdParam,
                            "Get the first parent ID for a concept (from broader field)">(),
    CollectionClass::method<collection_get_value_by_id, "get_value_by_id", kValueIdParam,
                            "Look up a value by its VALUE ID\n\n"
                            "This is the primary lookup used by view models. Returns a dict with \"id\",\n"
                            "\"value\", \"conceptId\" and \"language\", or None when the value is not in the\n"
                            "collection.">(),
    CollectionClass::method<collection_get_concept_id_for_value, "get_concept_id_for_value", kValueIdParam,
                            "Get concept ID from value ID">(),
    CollectionClass::method<collection_has_value, "has_value", kValueIdParam,
                            "Check if a value ID exists in this collection">(),
    CollectionClass::method<collection_get_value_ids, "get_value_ids", kNoParams,
                            "Get all value IDs in this collection">(),
    CollectionClass::method<collection_get_concept_ids, "get_concept_ids", kNoParams, "Get all concept IDs">(),
    CollectionClass::method<collection_get_top_concepts, "get_top_concepts", kNoParams, "Get top-level concepts">(),
    CollectionClass::method<collection_search, "search", kSearchParams,
                            "Search concepts by label (case-insensitive prefix match)">(),
    CollectionClass::method<collection_find_by_label, "find_by_label", kLabelParam,
                            "Find a concept by exact label match (case-insensitive)">(),
    CollectionClass::method<collection_find_all_by_label, "find_all_by_label", kLabelParam,
                            "Find a concept by exact label match, returning all matches">(),
    CollectionClass::method<
        collection_to_skos_xml, "to_skos_xml", kBaseUriParam,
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
        "    xml = members.to_skos_xml(\"http://example.org/rdm/\")">(),
    CollectionClass::method<
        collection_to_simplified_json, "to_simplified_json", kNoParams,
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
        "        f.write(collection.to_simplified_json())">(),
    {nullptr, nullptr, 0, nullptr},
};

// No entry is given a setter, so the id, name and node type are fixed from Python's side once the
// object exists. The node type needs no function of its own, since `member_getter` reads the field
// directly.
PyGetSetDef collection_getset[] = {
    getter_def<collection_id>("id", nullptr),
    getter_def<collection_name>("name", nullptr),
    getter_def<member_getter<CollectionValue, &CollectionValue::node_type, str_result>>(
        "node_type", "Get the node type (\"ConceptScheme\" or \"Collection\")"),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The tables named here must be defined above, and the zero entry ends the list. `collection_len`
// fills the mapping length slot, which is enough for `len()`; no item slot is filled, so lookups
// go through the named methods and not through square brackets.
PyType_Slot collection_slots[] = {
    {Py_tp_doc,
     const_cast<char*>(CollectionClass::doc<kNewParams,
                                            "A collection of concepts from RDM.\n\n"
                                            "Both node types support hierarchical concepts (broader and narrower):\n"
                                            "- \"ConceptScheme\" (the default): concepts belong by skos:inScheme.\n"
                                            "- \"Collection\": skos:member lists all concepts, children included.\n\n"
                                            "Args:\n"
                                            "    id: the collection ID\n"
                                            "    node_type: \"ConceptScheme\" (default) or \"Collection\"">)},
    slot<Py_tp_new, collection_new>(),
    slot<Py_mp_length, collection_len>(),
    {Py_tp_methods, collection_methods},
    {Py_tp_getset, collection_getset},
    {0, nullptr},
};

// Local to this file, so other code reaches the class through `collection_type()`.
CollectionClass g_collection(collection_slots);

}  // namespace

PyTypeObject* collection_type() noexcept { return g_collection.type(); }

// Takes both arguments by value, so a caller that moves them in gives them up even when this
// fails. No default is applied to the node type here; the caller has to supply it.
PyObject* wrap_collection(RdmCollection collection, std::string node_type) {
  PyTypeObject* type = collection_type();
  // Creating the class can itself fail on first use. The exception is set by then, so null is
  // simply passed on.
  if (!type) return nullptr;
  return new_boxed(type, CollectionValue{std::move(collection), std::move(node_type)});
}

}  // namespace brintel::python::rdm_cache_py
