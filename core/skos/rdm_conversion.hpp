// Conversions between the SKOS model and reference-data collections, and the
// simplified collection JSON of prebuilt reference data.
//
// Trees are built from `narrower` lists by the shared tree builder (cycles
// cut, shared-concept copies bounded, a tree deeper than kMaxTreeDepth levels
// refused with the message that names the concept past the limit); the
// result never depends on the collections' insertion order except where
// stated.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "json/value.hpp"
#include "rdm/rdm_cache.hpp"
#include "skos/model.hpp"

namespace brintel::skos {

// A parsed SKOS collection as a reference-data collection: named by its "en"
// label (else its id); every concept of its trees added top-down, children
// with their parent as broader and listed as the parent's narrower. When the
// trees give no concept, the flat `all_concepts` are added instead. Concept
// IRIs, sources and sort orders are not carried over.
[[nodiscard]] rdm_cache::RdmCollection skos_to_rdm_collection(const SkosCollection& skos);

// A reference-data collection in the SKOS model: a SKOS collection when
// `node_type` is exactly "Collection", else a concept scheme; its name as the
// "en" label; the trees of the concepts that no `narrower` list names (every
// concept flat when there is none); each concept's id as its source.
[[nodiscard]] std::expected<SkosCollection, std::string> rdm_to_skos_collection(
    const rdm_cache::RdmCollection& collection, std::string_view node_type);

// {"concepts": {top id: concept}, "id", "prefLabels": {"": {"value": name or id}}},
// the top concepts and every concept's children (its `narrower` list) in id
// order; a concept is {"children"?, "id", "prefLabels", "sortOrder": null, "source": null}.
[[nodiscard]] std::expected<json::Value, std::string> collection_to_simplified_json(
    const rdm_cache::RdmCollection& collection);

// The id under which a preferred label is exported: the stored one, or the
// derived one when it is empty or still pending.
[[nodiscard]] std::string effective_value_id(std::string_view concept_id, std::string_view language,
                                             const rdm_cache::RdmValue& value);

}  // namespace brintel::skos
