// RDF/XML parser (RDF 1.1 XML syntax) over expat.
//
// Strict and safe: relative IRIs are resolved by RFC 3986 against the base,
// invalid IRIs and language tags that are not well-formed BCP 47 are errors,
// and the document's content never makes the parser open a file or the
// network (external entities and external DTDs are refused; expat's
// amplification limits stay in force). Internal entities declared in the
// document's own DOCTYPE expand as XML requires.
//
// parse_views() and parse() keep no state between calls and may run on several
// threads at once.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "rdf/term.hpp"

namespace brintel::rdf::rdfxml {

// Called once per triple; the views are valid for the call only, so a sink
// copies what it keeps.
using TripleViewSink = std::function<void(const TripleView&)>;

// Parses an RDF/XML document, resolving relative IRIs against base_iri, and
// calls sink once per triple in document order, the moment it is complete.
// Stops at the first error and returns its message, which names line and
// column. A base_iri that is not an absolute IRI fails before parsing with
// "invalid base IRI ..."; an empty one leaves relative references in the
// document unresolvable (an error where they occur). Blank node labels are
// unique within the document: rdf:nodeID values as written, generated labels
// as decimal numbers (which no rdf:nodeID, an XML NCName, can be).
// Exceptions thrown by the sink propagate to the caller; memory running out,
// the parser's or expat's, throws std::bad_alloc.
[[nodiscard]] std::expected<void, std::string> parse_views(std::string_view document, std::string_view base_iri,
                                                           const TripleViewSink& sink);

// The same, handing each triple to the sink as an owned copy (valid for the
// call; the sink may keep it).
using TripleSink = std::function<void(const Triple&)>;
[[nodiscard]] std::expected<void, std::string> parse(std::string_view document, std::string_view base_iri,
                                                     const TripleSink& sink);

}  // namespace brintel::rdf::rdfxml
