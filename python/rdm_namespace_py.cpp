// The process-wide namespace of label-derived identifiers, and the check of
// identifier texts.
#include <array>
#include <optional>
#include <string_view>

#include "rdm/rdm_namespace.hpp"
#include "rdm_common_py.hpp"
#include "text/uuid.hpp"

namespace brintel::python::rdm_cache_py {

namespace {

constexpr Params kNamespaceParam{"namespace"};

// Parses first and stores only on success, so a text that is refused raises ValueError and leaves
// the earlier namespace in force.
PyObject* set_rdm_namespace(PyObject*, const Call& call) {
  std::string_view text;
  if (!read_args(call, kNamespaceParam, text)) return nullptr;
  auto ns = rdm_namespace::parse_rdm_namespace(text);
  if (!ns) return raise(Error::Value, ns.error());
  rdm_namespace::set_rdm_namespace(*ns);
  return none_result();
}

// Answers the UUID in use, not the text it was set from: after a URL was set, this gives the UUID
// derived from that URL.
PyObject* get_rdm_namespace(PyObject*, PyObject*) {
  std::optional<text::Uuid> ns = rdm_namespace::get_rdm_namespace();
  return ns ? str_result(ns->to_string()) : none_result();
}

PyObject* has_rdm_namespace(PyObject*, PyObject*) {
  return bool_result(rdm_namespace::get_rdm_namespace().has_value());
}

// Afterwards, making a concept or collection from a label that needs a derived ID fails with
// RuntimeError until a namespace is set again (see raise_label_error).
PyObject* clear_rdm_namespace(PyObject*, PyObject*) {
  rdm_namespace::clear_rdm_namespace();
  return none_result();
}

// namespace_entries() hands out a view of this array, so it must live as long as the process and
// cannot become a local.
const Entry kNamespaceEntries[] = {
    function_entry<set_rdm_namespace, "set_rdm_namespace", kNamespaceParam,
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
                   "    colours = NativeRdmCollection.from_labels(\"MyCollection\", [\"A\", \"B\"])">(),
    function_entry<get_rdm_namespace, "get_rdm_namespace", kNoParams,
                   "Returns the namespace UUID as a string, or None if not set.">(),
    function_entry<has_rdm_namespace, "has_rdm_namespace", kNoParams, "Check if a global RDM namespace is set.">(),
    function_entry<clear_rdm_namespace, "clear_rdm_namespace", kNoParams, "Clear the global RDM namespace.">(),
};

constexpr Params kTextParam{"s"};

PyObject* is_valid_uuid(PyObject*, const Call& call) {
  std::string_view value;
  if (!read_args(call, kTextParam, value)) return nullptr;
  return bool_result(text::is_uuid(value));
}

// Kept as a table of its own so that the module can place the identifier check apart from the
// namespace functions.
const Entry kIdentifierEntries[] = {
    function_entry<is_valid_uuid, "is_valid_uuid", kTextParam, "Check if a string is a valid UUID.">(),
};

}  // namespace

// The span takes its length from the array, so these tables need no closing null entry, unlike the
// method tables that Python reads itself.
std::span<const Entry> namespace_entries() { return kNamespaceEntries; }
std::span<const Entry> identifier_entries() { return kIdentifierEntries; }

}  // namespace brintel::python::rdm_cache_py
