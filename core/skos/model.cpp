/*
 * Describes how the SKOS structs map to JSON and converts whole documents in both directions. The
 * record descriptions name each field's key, codec and default, and the four functions at the end
 * only choose between one collection and a list. Because maps, concepts and collections are
 * described in terms of one another, a changed key or default reaches everything that nests that
 * type.
 */
#include "skos/model.hpp"

#include "json/record.hpp"
#include "json/record_macros.hpp"

namespace brintel::skos {

namespace {

using ValueMapCodec = json::MapCodec<std::map<std::string, SkosValue, std::less<>>>;
using ValueListMapCodec = json::MapCodec<std::map<std::string, std::vector<SkosValue>, std::less<>>>;
using ConceptMapCodec = json::MapCodec<std::map<std::string, SkosConcept, std::less<>>>;

}  // namespace

// Both fields are declared without a default, unlike "uri" below. Labels, scope notes and
// "__values" all use this description through the map codecs.
BRINTEL_RECORD(SkosValue, BRINTEL_FIELD(id), BRINTEL_FIELD(value))

// In array form "uri" may be missing (it has a default); "source",
// "sortOrder" and "children" are optional but must be present there.
BRINTEL_RECORD(SkosConcept, BRINTEL_FIELD(id), BRINTEL_DEFAULTED(uri),
               BRINTEL_KEYED_CODEC(pref_labels, "prefLabels", ValueMapCodec), BRINTEL_FIELD(source),
               BRINTEL_KEYED(sort_order, "sortOrder"), BRINTEL_FIELD(children))

BRINTEL_RECORD(SkosCollection, BRINTEL_FIELD(id), BRINTEL_DEFAULTED(uri),
               BRINTEL_KEYED_CODEC(pref_labels, "prefLabels", ValueMapCodec),
               BRINTEL_KEYED_CODEC(alt_labels, "altLabels", ValueListMapCodec, kDefault),
               BRINTEL_KEYED_CODEC(scope_notes, "scopeNotes", ValueMapCodec, kDefault),
               BRINTEL_KEYED(node_type, "nodeType", kDefault), BRINTEL_CODEC(concepts, ConceptMapCodec),
               BRINTEL_KEYED_CODEC(all_concepts, "__allConcepts", ConceptMapCodec),
               BRINTEL_KEYED_CODEC(values, "__values", ValueMapCodec))

json::Result<SkosCollection> collection_from_json(std::string_view text) {
  return json::from_text<SkosCollection>(text);
}

// The document must be an array, even for one collection.
json::Result<std::vector<SkosCollection>> collections_from_json(std::string_view text) {
  return json::from_text<std::vector<SkosCollection>>(text);
}

std::string collection_to_json(const SkosCollection& c) { return json::to_text(c); }

// An empty list is written as an empty array.
std::string collections_to_json(const std::vector<SkosCollection>& cs) { return json::to_text(cs); }

}  // namespace brintel::skos
