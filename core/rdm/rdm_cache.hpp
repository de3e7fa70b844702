// Reference-data model: label values, concepts, collections of concepts and a
// cache of collections, with lookups by id, by label and by label prefix.
//
// Maps whose order shows in results keep a fixed order: label maps are sorted
// by language, concepts, collections and the value index keep insertion order
// (a replaced entry keeps its place). Hash indices serve lookups only.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "json/record.hpp"
#include "label_resolution/concept_lookup.hpp"
#include "util/insertion_map.hpp"

namespace brintel::rdm_cache {

using util::InsertionMap;

// Value id of a preferred label whose id is still to be generated.
inline constexpr std::string_view kPendingId = "__pending__";

// One preferred label. JSON form: {"id","value"}; concept_id and language are
// filled in when the owning concept enters a collection.
struct RdmValue {
  std::string id;
  std::string value;
  std::string concept_id;
  std::string language;

  static RdmValue new_(std::string id, std::string value);
  // Lower-case hyphenated v5 UUID of the label (rdm_namespace::generate_value_uuid).
  static std::string generate_id(std::string_view concept_id, std::string_view value, std::string_view language);

  static const json::RecordInfo& json_record();
  bool operator==(const RdmValue&) const = default;
};

// RdmValue { id: "…", value: "…", concept_id: "…", language: "…" }
std::string debug_string(const RdmValue& v);

// One preferred label as concept JSON gives it: a bare text (id to be
// generated) or {"id","value"}. Tried in that order.
struct PrefLabelEntry {
  struct Simple {
    std::string value;
  };
  struct WithId {
    std::string id;
    std::string value;
  };
  std::variant<Simple, WithId> entry;
};

using PrefLabels = std::map<std::string, RdmValue, std::less<>>;

struct RdmConcept {
  std::string id;
  PrefLabels pref_label;
  std::map<std::string, std::vector<std::string>, std::less<>> alt_labels;
  std::vector<std::string> broader;
  std::vector<std::string> narrower;
  std::map<std::string, std::string, std::less<>> scope_note;

  // Label text in `language`, else "en", else the first language; none
  // without preferred labels.
  std::optional<std::string> get_label(std::string_view language) const;
  // Compact JSON text; see serialize(const RdmConcept&).
  std::string serialize() const;

  static const json::RecordInfo& json_record();
  bool operator==(const RdmConcept&) const = default;
};

// Compact JSON: "id", "pref_label", "altLabels", "broader", "narrower", "scopeNote".
std::string serialize(const RdmConcept& c);

struct RdmCollection {
  std::string id;
  std::optional<std::string> name;
  InsertionMap<RdmConcept> concepts;
  std::vector<std::string> top_concepts;
  // value id -> (concept id, language)
  InsertionMap<std::pair<std::string, std::string>> value_index;

  static RdmCollection new_(std::string id);
  static RdmCollection with_name(std::string id, std::string name);
  // Builds a collection from a JSON array of concepts; on failure
  // "Failed to parse concepts JSON: {}" with the reader's message.
  [[nodiscard]] static std::expected<RdmCollection, std::string> from_concepts_json(std::string id, std::string_view json);

  // Generates pending value ids, fills each label's concept id and language,
  // indexes the values and stores the concept, replacing one with the same id.
  // A replaced concept's index entries are withdrawn, and a concept id is
  // listed at most once among the top concepts.
  void add_concept(RdmConcept concept_);

  const RdmConcept* get_concept(std::string_view concept_id) const { return concepts.find(concept_id); }
  // Changes made through this access are not re-indexed.
  RdmConcept* get_concept_mut(std::string_view concept_id) { return concepts.find(concept_id); }
  bool has_concept(std::string_view concept_id) const { return concepts.contains(concept_id); }
  std::size_t len() const { return concepts.size(); }
  bool is_empty() const { return concepts.empty(); }
  std::vector<std::string> get_concept_ids() const;
  std::vector<std::string> get_value_ids() const;
  std::vector<const RdmConcept*> get_top_concepts() const;
  std::optional<std::string> get_parent_id(std::string_view concept_id) const;
  const RdmValue* get_value_by_id(std::string_view value_id) const;
  std::optional<std::string> get_concept_id_for_value(std::string_view value_id) const;
  bool has_value(std::string_view value_id) const { return value_index.contains(value_id); }

  // Exact match of the trimmed, lower-cased label against every preferred and
  // alternative label of every language, normalised the same way.
  // find_by_label answers only when exactly one concept matches.
  const RdmConcept* find_by_label(std::string_view label) const;
  std::vector<const RdmConcept*> find_all_by_label(std::string_view label) const;
  // Concepts whose lower-cased preferred label in `language` (default "en"),
  // or one of whose alternative labels there, starts with the lower-cased query.
  std::vector<const RdmConcept*> search(std::string_view query,
                                        std::optional<std::string_view> language = std::nullopt) const;
};

struct RdmCache {
  InsertionMap<RdmCollection> collections;

  void add_collection(RdmCollection collection);
  // On failure the cache is left as it was.
  [[nodiscard]] std::expected<void, std::string> add_collection_from_json(std::string_view collection_id,
                                                                          std::string_view concepts_json);
  bool remove_collection(std::string_view collection_id) { return collections.erase(collection_id); }
  void clear() { collections.clear(); }
  bool has_collection(std::string_view collection_id) const { return collections.contains(collection_id); }
  const RdmCollection* get_collection(std::string_view collection_id) const { return collections.find(collection_id); }
  std::vector<std::string> get_collection_ids() const;

  const RdmConcept* lookup_concept(std::string_view collection_id, std::string_view concept_id) const;
  const RdmValue* lookup_value(std::string_view collection_id, std::string_view value_id) const;
  std::optional<std::string> get_concept_id_for_value(std::string_view collection_id, std::string_view value_id) const;
  std::optional<std::string> get_parent_id(std::string_view collection_id, std::string_view concept_id) const;
  bool validate_value(std::string_view collection_id, std::string_view value_id) const;
  bool validate_concept(std::string_view collection_id, std::string_view concept_id) const;
  const RdmConcept* lookup_by_label(std::string_view collection_id, std::string_view label) const;
  std::vector<const RdmConcept*> lookup_all_by_label(std::string_view collection_id, std::string_view label) const;
  // Search over every collection, each match paired with its collection's id.
  std::vector<std::pair<std::string_view, const RdmConcept*>> search_all(
      std::string_view query, std::optional<std::string_view> language = std::nullopt) const;
};

// The cache seen through the label-resolution interface: answers the id of the
// single concept a label names in a collection.
struct RdmCacheLookup {
  const RdmCache* cache;
  std::optional<std::string> lookup_by_label(std::string_view collection_id, std::string_view label) const;
};

inline RdmCacheLookup concept_lookup(const RdmCache& cache) { return RdmCacheLookup{&cache}; }

static_assert(label_resolution::ConceptLookup<RdmCacheLookup>);

}  // namespace brintel::rdm_cache
