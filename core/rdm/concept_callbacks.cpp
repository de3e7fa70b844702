/*
 * Adapts an RdmCache to plain function pointers that take an untyped context and texts as pointer
 * and length. Both concept lookups go through the lookup template, which checks the input, runs
 * the finder it was given and passes the result to hand_out. That writes the concept_json text
 * into a malloc buffer, which then belongs to the caller until it goes back through
 * free_concept_json. The cache is only ever reached as const.
 */
#include "rdm/concept_callbacks.hpp"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "json/writer.hpp"
#include "text/unicode.hpp"

namespace brintel::rdm_cache {

namespace {

std::string_view view(const uint8_t* ptr, size_t len) {
  // A null pointer gives an empty view whatever the length says, so it is never read.
  return ptr ? std::string_view(reinterpret_cast<const char*>(ptr), len) : std::string_view();
}

// Hands a concept's JSON to a resolver in a buffer of exactly its length.
[[nodiscard]] bool hand_out(const rdm_cache::RdmConcept* found, uint8_t** out_ptr, size_t* out_len) {
  // A concept that was not found arrives here as null and is an ordinary false. The out parameters
  // are written only after the copy has succeeded, so they keep their old values on every failure.
  if (!found || !out_ptr || !out_len) return false;
  const std::string text = json::to_string(concept_json(*found));
  // Must stay malloc, since free_concept_json releases the buffer with std::free. No terminating
  // zero is added, so the reader has to go by out_len.
  auto* buffer = static_cast<uint8_t*>(std::malloc(text.size()));
  if (!buffer) return false;
  std::memcpy(buffer, text.data(), text.size());
  *out_ptr = buffer;
  *out_len = text.size();
  return true;
}

// find_concept is called with the cache, the collection and the key, and returns a pointer to the
// concept, or null for none.
template <class Find>
bool lookup(void* context, const uint8_t* collection_ptr, size_t collection_len, const uint8_t* key_ptr, size_t key_len,
            uint8_t** out_ptr, size_t* out_len, Find&& find_concept) noexcept {
  // Building the JSON allocates and may throw. The exception ends here as false, so a caller
  // cannot tell such a failure from a concept that does not exist.
  try {
    if (!context) return false;
    const std::string_view collection = view(collection_ptr, collection_len);
    const std::string_view key = view(key_ptr, key_len);
    if (!text::is_valid_utf8(collection) || !text::is_valid_utf8(key)) return false;
    // Holds only if the context was made from a pointer to an RdmCache, as the type is lost on the
    // way through void*.
    const auto* cache = static_cast<const rdm_cache::RdmCache*>(context);
    return hand_out(find_concept(*cache, collection, key), out_ptr, out_len);
  } catch (...) {
    return false;
  }
}

}  // namespace

bool rdm_has_collection(void* context, const uint8_t* id_ptr, size_t id_len) {
  if (!context) return false;
  const std::string_view id = view(id_ptr, id_len);
  if (!text::is_valid_utf8(id)) return false;
  return static_cast<const RdmCache*>(context)->has_collection(id);
}

bool rdm_lookup_by_id(void* context, const uint8_t* collection_ptr, size_t collection_len, const uint8_t* concept_ptr,
                      size_t concept_len, uint8_t** out_ptr, size_t* out_len) {
  return lookup(context, collection_ptr, collection_len, concept_ptr, concept_len, out_ptr, out_len,
                [](const RdmCache& c, std::string_view collection, std::string_view id) {
                  return c.lookup_concept(collection, id);
                });
}

bool rdm_lookup_by_label(void* context, const uint8_t* collection_ptr, size_t collection_len, const uint8_t* label_ptr,
                         size_t label_len, uint8_t** out_ptr, size_t* out_len) {
  return lookup(context, collection_ptr, collection_len, label_ptr, label_len, out_ptr, out_len,
                [](const RdmCache& c, std::string_view collection, std::string_view label) {
                  return c.lookup_by_label(collection, label);
                });
}

void free_concept_json(uint8_t* ptr, size_t len) {
  // The length only guards the call. The JSON text is an object and so never empty, which means no
  // buffer from hand_out is passed over here.
  if (ptr && len > 0) std::free(ptr);
}

// All five keys are written even when their lists or maps are empty. The concept's broader list is
// left out, so a reader can go from a concept to its narrower ones but not back up.
json::Value concept_json(const RdmConcept& c) {
  json::Object alt;
  for (const auto& [lang, labels] : c.alt_labels) {
    json::Array a;
    for (const std::string& l : labels) a.push_back(json::Value(l));
    alt.insert_or_assign(lang, json::Value(std::move(a)));
  }
  json::Array narrower;
  for (const std::string& id : c.narrower) narrower.push_back(json::Value(id));
  json::Object pref;
  for (const auto& [lang, value] : c.pref_label) {
    json::Object v;
    v.insert_or_assign("id", json::Value(value.id));
    v.insert_or_assign("value", json::Value(value.value));
    pref.insert_or_assign(lang, json::Value(std::move(v)));
  }
  json::Object notes;
  for (const auto& [lang, note] : c.scope_note) notes.insert_or_assign(lang, json::Value(note));
  json::Object out;
  out.insert_or_assign("alt_labels", json::Value(std::move(alt)));
  out.insert_or_assign("id", json::Value(c.id));
  out.insert_or_assign("narrower", json::Value(std::move(narrower)));
  out.insert_or_assign("pref_label", json::Value(std::move(pref)));
  out.insert_or_assign("scope_notes", json::Value(std::move(notes)));
  return json::Value(std::move(out));
}

extension_type_registry::ConceptCallbacks concept_callbacks() {
  // The order has to match the fields of ConceptCallbacks. The two lookups have the same
  // signature, so swapping them would still compile.
  return {rdm_has_collection, rdm_lookup_by_id, rdm_lookup_by_label, free_concept_json};
}

}  // namespace brintel::rdm_cache
