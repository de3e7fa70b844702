// The reference-data lookups handed to native marker resolvers
// (brintel_extension.h), over a cache given as their context: a collection
// known, a concept by id or by label written as JSON text into a buffer of
// exactly its length, and that buffer's release. Ids and labels that are not
// UTF-8, and a null context, find nothing. Safe on any thread; nothing
// escapes as an exception.
#pragma once

#include <cstddef>
#include <cstdint>

#include "json/value.hpp"
#include "rdm/rdm_cache.hpp"
#include "registry/native_type_handler.hpp"

namespace brintel::rdm_cache {

bool rdm_has_collection(void* context, const uint8_t* id_ptr, size_t id_len);
bool rdm_lookup_by_id(void* context, const uint8_t* collection_ptr, size_t collection_len, const uint8_t* concept_ptr,
                      size_t concept_len, uint8_t** out_ptr, size_t* out_len);
bool rdm_lookup_by_label(void* context, const uint8_t* collection_ptr, size_t collection_len, const uint8_t* label_ptr,
                         size_t label_len, uint8_t** out_ptr, size_t* out_len);
void free_concept_json(uint8_t* ptr, size_t len);

// The four, as a marker resolver is handed them.
extension_type_registry::ConceptCallbacks concept_callbacks();

// The concept JSON handed to a marker resolver: "alt_labels", "id",
// "narrower", "pref_label" ({"id", "value"} per language) and "scope_notes".
json::Value concept_json(const RdmConcept& concept_);

}  // namespace brintel::rdm_cache
