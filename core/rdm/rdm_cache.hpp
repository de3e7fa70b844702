// Reference-data model: label values, concepts, collections of concepts and a
// cache of collections, with lookups by id, by label and by label prefix.
//
// Maps whose order shows in results keep a fixed order: label maps are sorted
// by language, concepts, collections and the value index keep insertion order
// (a replaced entry keeps its place). Hash indices serve lookups only.
#pragma once

#include <atomic>
#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "json/record.hpp"
#include "label_resolution/concept_lookup.hpp"
#include "util/insertion_map.hpp"
#include "util/text_map.hpp"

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

// The normalised form of a label for matching: trimmed of Unicode White_Space,
// then lower-cased with the full Unicode mapping of the whole text.
std::string normalize_label(std::string_view label);

// The distinct normalised labels of a concept: every preferred label's value
// and every alternative label, of every language; sorted.
std::vector<std::string> normalized_labels(const RdmConcept& c);

// Where each normalised label occurs: the places (InsertionMap::position in
// the concept map) of the concepts that carry it, ascending. Built from the
// whole collection on the first lookup, then kept current by the
// collection's changes, so a collection nobody looks up by label pays
// nothing for it.
//
// Threading: lookups may run on several threads at once; the first one
// builds the table under a lock. Changes need the collection exclusively, as
// every change of a collection does. Copying reads the source under its lock.
class LabelIndex {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  using Places = std::span<const std::size_t>;

  LabelIndex() = default;
  LabelIndex(const LabelIndex& other);
  LabelIndex& operator=(const LabelIndex& other);
  LabelIndex(LabelIndex&& other) noexcept;
  LabelIndex& operator=(LabelIndex&& other) noexcept;

  // The places of the concepts carrying `normalized`; builds the table from
  // `concepts` first when it is not built yet. `concepts` has no holes.
  Places lookup(std::string_view normalized, const InsertionMap<RdmConcept>& concepts) const;
  // Whether the table exists and must follow changes (exclusive access).
  bool built() const { return built_.load(std::memory_order_relaxed); }
  // The concept at `place` carries the normalised `labels` (from normalized_labels).
  void add(std::size_t place, std::vector<std::string> labels);
  // The concept at `place` no longer carries `labels`.
  void remove(std::size_t place, const std::vector<std::string>& labels);

 private:
  // The places of one label: one held inline, two or more in `more`.
  struct Entry {
    std::size_t one = npos;
    std::vector<std::size_t> more;
    Places places() const;
    void insert(std::size_t place);
    // Answers whether the entry is left empty.
    bool erase(std::size_t place);
  };
  using Table = util::TextMap<Entry>;

  mutable std::mutex build_mutex_;
  mutable std::atomic<bool> built_{false};
  mutable Table table_;
};

class RdmCollection {
 public:
  std::string id;
  std::optional<std::string> name;

  static RdmCollection new_(std::string id);
  static RdmCollection with_name(std::string id, std::string name);
  // Builds a collection from a JSON array of concepts; on failure
  // "Failed to parse concepts JSON: {}" with the reader's message.
  [[nodiscard]] static std::expected<RdmCollection, std::string> from_concepts_json(std::string id,
                                                                                    std::string_view json);

  // Generates pending value ids, fills each label's concept id and language,
  // indexes the values and labels and stores the concept, replacing one with
  // the same id in its place. A replaced concept's index entries are
  // withdrawn, and a concept id is listed at most once among the top concepts.
  void add_concept(RdmConcept concept_);

  const RdmConcept* get_concept(std::string_view concept_id) const { return concepts_.find(concept_id); }
  // Runs `edit` on the stored concept; false when there is none. Label
  // matching follows what the edit does to the labels; the value index does
  // not (its entries stay as add_concept made them). The edit must not change
  // the concept's id.
  template <class F>
  bool get_concept_mut(std::string_view concept_id, F&& edit);
  bool has_concept(std::string_view concept_id) const { return concepts_.contains(concept_id); }
  std::size_t len() const { return concepts_.size(); }
  bool is_empty() const { return concepts_.empty(); }
  // The concepts by id, in the order they were first added.
  const InsertionMap<RdmConcept>& concepts() const { return concepts_; }
  std::vector<std::string> get_concept_ids() const;
  std::vector<std::string> get_value_ids() const;
  // Ids of the concepts that had no broader id when they were added, in the
  // order of adding. The collection's query of its roots for callers of the
  // core; the module itself does not ask it (only the tests do).
  std::vector<std::string> top_concepts() const;
  std::vector<const RdmConcept*> get_top_concepts() const;
  std::optional<std::string> get_parent_id(std::string_view concept_id) const;
  const RdmValue* get_value_by_id(std::string_view value_id) const;
  std::optional<std::string> get_concept_id_for_value(std::string_view value_id) const;
  bool has_value(std::string_view value_id) const { return value_index_.contains(value_id); }

  // Exact match of the trimmed, lower-cased label against every preferred and
  // alternative label of every language, normalised the same way, through
  // the label index. find_by_label answers only when exactly one concept
  // matches; find_all_by_label answers in concept order.
  const RdmConcept* find_by_label(std::string_view label) const;
  std::vector<const RdmConcept*> find_all_by_label(std::string_view label) const;
  // Concepts whose lower-cased preferred label in `language` (default "en"),
  // or one of whose alternative labels there, starts with the lower-cased query.
  std::vector<const RdmConcept*> search(std::string_view query,
                                        std::optional<std::string_view> language = std::nullopt) const;

 private:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  using Positions = std::vector<std::size_t>;

  // Places (see InsertionMap::position) stay valid: a collection never
  // removes a concept, so its concept map is never squeezed.
  LabelIndex::Places label_places(std::string_view label) const;
  void list_top(std::size_t pos);
  void unlist_top(std::size_t pos);

  InsertionMap<RdmConcept> concepts_;
  // value id -> (concept id, language)
  InsertionMap<std::pair<std::string, std::string>> value_index_;
  LabelIndex labels_;
  // Places of the top concepts in the order of adding; npos marks a concept
  // withdrawn from the list. top_slot_[place] is the concept's entry in
  // top_, or npos.
  Positions top_;
  Positions top_slot_;
  std::size_t top_holes_ = 0;
};

template <class F>
bool RdmCollection::get_concept_mut(std::string_view concept_id, F&& edit) {
  RdmConcept* c = concepts_.find(concept_id);
  if (!c) return false;
  if (!labels_.built()) {
    edit(*c);
    return true;
  }
  const std::size_t pos = concepts_.position(concept_id);
  std::vector<std::string> before = normalized_labels(*c);
  auto relabel = [&] {
    std::vector<std::string> after = normalized_labels(*c);
    if (after == before) return;
    labels_.remove(pos, before);
    labels_.add(pos, std::move(after));
  };
  try {
    edit(*c);
  } catch (...) {
    relabel();
    throw;
  }
  relabel();
  return true;
}

struct RdmCache {
  InsertionMap<RdmCollection> collections;

  void add_collection(RdmCollection collection);
  // Adds the collections in order, each replacing one of the same id in its
  // place, and answers their ids; the replaced collections are left in
  // `added`, for the caller to release. A failure (of memory) undoes what
  // was added: the cache is left as it was.
  std::vector<std::string> add_collections(std::vector<RdmCollection>& added);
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

 private:
  // The answer of the collection `collection_id` to `Method(args...)`; the
  // empty answer (null, none, false, no concepts) when there is no such
  // collection.
  template <auto Method, class... Args>
  auto in_collection(std::string_view collection_id, const Args&... args) const {
    using Answer = decltype((std::declval<const RdmCollection&>().*Method)(args...));
    const RdmCollection* c = collections.find(collection_id);
    return c ? (c->*Method)(args...) : Answer{};
  }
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
