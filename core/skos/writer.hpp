// SKOS RDF/XML writer: concept schemes and collections of the SKOS model as
// one RDF/XML document, byte for byte the same for equal input.
//
// A concept scheme becomes a skos:ConceptScheme whose concepts name it by
// skos:inScheme; a collection becomes a skos:Collection whose labels are
// written as {"id","value"} JSON texts and which lists every concept of its
// trees as a member. Labels and notes are written in language order, concepts
// in id order, each tree depth first. The writer validates nothing: ids, IRIs
// and language codes are written as given, escaped. It fails only on a tree
// deeper than kMaxTreeDepth levels (tree.hpp), which the readers would not
// take back, with the message that names the concept past the limit.
//
// Pure functions of their arguments; safe on any number of threads at once.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "skos/model.hpp"

namespace brintel::skos {

// Namespace IRIs declared in every document's header.
inline constexpr std::string_view kRdfNs = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr std::string_view kSkosNs = "http://www.w3.org/2004/02/skos/core#";
inline constexpr std::string_view kDctermsNs = "http://purl.org/dc/terms/";
// The local Arches server's namespace, home of the `sortorder` element.
inline constexpr std::string_view kArchesNs = "http://localhost:8000/";
inline constexpr std::string_view kXsdInteger = "http://www.w3.org/2001/XMLSchema#integer";

// Header, the collection's block, footer.
[[nodiscard]] std::expected<std::string, std::string> collection_to_skos_xml(const SkosCollection& collection,
                                                                             std::string_view base_uri);
// Header once, each collection's block in list order, footer once.
[[nodiscard]] std::expected<std::string, std::string> collections_to_skos_xml(
    const std::vector<SkosCollection>& collections, std::string_view base_uri);

// The escaping rules as copies, for callers of the core; the writer appends
// escaped text in place by the same rules, so only the tests call these.
// Attribute values: & < > " ' become entities (the ampersand first).
[[nodiscard]] std::string xml_escape(std::string_view text);
// Element text: & < > become entities; quotes stay.
[[nodiscard]] std::string xml_escape_content(std::string_view text);

}  // namespace brintel::skos
