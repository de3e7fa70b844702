/*
 * Turns concept JSON into concepts, gathers them in collections indexed by value id and by label,
 * and answers lookups over a cache of collections. Reading gives a bare label the id kPendingId;
 * add_concept replaces it, stamps the labels with their owner and updates the value index, the
 * top-concept list and, once built, the label index. The label index and top list hold positions
 * in the concept map, which stay right when a concept is replaced in its place. Exact label
 * lookups normalise the text and use the index, built on first use, while prefix search scans the
 * concepts. RdmCache picks the collection by id, or walks all of them in search_all.
 */
#include "rdm/rdm_cache.hpp"

#include <algorithm>
#include <type_traits>

#include "json/record.hpp"
#include "json/record_macros.hpp"
#include "json/writer.hpp"
#include "rdm/rdm_namespace.hpp"
#include "text/unicode.hpp"

namespace brintel::rdm_cache {

namespace {

constexpr std::string_view kNoVariant = "data did not match any variant of untagged enum PrefLabelEntry";

// The object form {"id","value"}: both keys present and both strings; other
// keys are ignored.
std::optional<PrefLabelEntry::WithId> as_with_id(const json::Value& v) {
  const json::Object* o = v.as_object();
  if (!o) return std::nullopt;
  const json::Value* id = o->find("id");
  const json::Value* value = o->find("value");
  if (!id || !value || !id->is_string() || !value->is_string()) return std::nullopt;
  return PrefLabelEntry::WithId{*id->as_string(), *value->as_string()};
}

// The value a label entry stores under its language: a Simple entry gets the
// pending id, a WithId entry keeps its id.
RdmValue entry_to_value(PrefLabelEntry&& e) {
  // kPendingId marks an id that is still owed: generating it takes the concept id and the
  // language, neither of which is known here, so add_concept does it later.
  if (auto* s = std::get_if<PrefLabelEntry::Simple>(&e.entry))
    return RdmValue::new_(std::string(kPendingId), std::move(s->value));
  auto& w = std::get<PrefLabelEntry::WithId>(e.entry);
  return RdmValue::new_(std::move(w.id), std::move(w.value));
}

// One preferred label: read as a PrefLabelEntry (untagged: the variants are
// tried in order against the whole value), written as the value's {"id","value"}.
struct PrefLabelValueCodec {
  static PrefLabelEntry read_entry(json::Reader& r) {
    const int c = r.peek_ws();
    if (c == '"') return PrefLabelEntry{PrefLabelEntry::Simple{r.read_string()}};
    if (c != '{') {
      r.read_value();
      r.fail(kNoVariant);
    }
    // The object form, read member by member: like any record field, "id" or
    // "value" given twice rules the form out. The whole value is read before
    // the verdict, so a syntax error further on is reported first.
    std::optional<std::string> id, value;
    // Once false it stays false while the remaining members are still consumed. In
    // {"id":"a","id":"b","value":"x"} the second "id" finds its slot filled, so the object is
    // refused although both keys have strings.
    bool matches = true;
    r.for_each_member([&] {
      const std::string key = r.read_string();
      r.expect_colon();
      json::Value v = r.read_value();
      std::optional<std::string>* slot = key == "id" ? &id : key == "value" ? &value : nullptr;
      if (!slot) return;
      if (slot->has_value() || !v.is_string())
        matches = false;
      else
        *slot = std::move(*v.as_string());
    });
    if (!matches || !id || !value) r.fail(kNoVariant);
    return PrefLabelEntry{PrefLabelEntry::WithId{std::move(*id), std::move(*value)}};
  }
  static PrefLabelEntry read_entry(const json::Value& v) {
    if (auto* s = v.as_string()) return PrefLabelEntry{PrefLabelEntry::Simple{*s}};
    if (auto w = as_with_id(v)) return PrefLabelEntry{std::move(*w)};
    json::throw_error(std::string(kNoVariant));
  }
  static RdmValue read(json::Reader& r) { return entry_to_value(read_entry(r)); }
  static RdmValue read(const json::Value& v) { return entry_to_value(read_entry(v)); }
  static void write(std::string& out, const RdmValue& v) { json::write_to(out, v); }
  static json::Value to_value(const RdmValue& v) { return json::to_value(v); }
};

using PrefLabelsCodec = json::MapCodec<PrefLabels, PrefLabelValueCodec>;
using AltLabelsCodec = json::MapCodec<std::map<std::string, std::vector<std::string>, std::less<>>>;
using ScopeNoteCodec = json::MapCodec<std::map<std::string, std::string, std::less<>>>;

// Whether the lower-cased `label` starts with `target` (already lower-cased),
// found without building the lower-cased text. Outside U+0130 and the capital
// sigma (whose full mappings differ from the simple ones or depend on context)
// the full lower-case mapping of a text is the simple mapping of each code
// point. Answers none where that shortcut does not hold, so the caller
// lower-cases the whole text instead.
std::optional<bool> lower_prefix(std::string_view label, std::string_view target) {
  std::size_t i = 0, t = 0;
  while (i < label.size()) {
    unsigned char b = static_cast<unsigned char>(label[i]);
    char buf[4];
    std::size_t n;
    if (b < 0x80) {
      buf[0] = (b >= 'A' && b <= 'Z') ? static_cast<char>(b - 'A' + 'a') : static_cast<char>(b);
      n = 1;
      ++i;
    } else {
      char32_t cp = text::next_code_point(label, i);
      // U+0130 lower-cases to two code points, and U+03A3 becomes a final or non-final sigma
      // depending on its neighbours, so neither can be mapped alone. U+FFFD, the Unicode
      // replacement character, is left to the full path too.
      if (cp == 0x130 || cp == 0x3A3 || cp == 0xFFFD) return std::nullopt;
      std::string enc;
      text::append_utf8(enc, text::first_lowercase_code_point(cp));
      n = enc.size();
      for (std::size_t k = 0; k < n; ++k) buf[k] = enc[k];
    }
    // With label "École" and target "éc", É becomes the two bytes of é (t = 2), c matches (t = 3),
    // and o would need a fourth byte of a three-byte target; t stands at its end, so the answer is
    // true.
    if (t + n > target.size()) {
      // Target exhausted: the prefix is complete.
      return t == target.size();
    }
    for (std::size_t k = 0; k < n; ++k)
      if (buf[k] != target[t + k]) return false;
    t += n;
  }
  return t == target.size();
}

// Whether `label`, lower-cased, starts with `lower_query` (already lower-cased).
bool lower_starts_with(std::string_view label, std::string_view lower_query) {
  // An empty optional means undecided, not false; only then is the whole label lower-cased into a
  // new string.
  if (auto r = lower_prefix(label, lower_query)) return *r;
  return text::to_lower(label).starts_with(lower_query);
}

}  // namespace

// Index keys and looked-up labels both pass through this function. Normalising one side
// differently would make exact matches miss.
std::string normalize_label(std::string_view label) { return text::to_lower(text::trim(label)); }

std::vector<std::string> normalized_labels(const RdmConcept& c) {
  std::vector<std::string> keys;
  keys.reserve(c.pref_label.size() + c.alt_labels.size());
  for (const auto& [lang, v] : c.pref_label) keys.push_back(normalize_label(v.value));
  for (const auto& [lang, labels] : c.alt_labels)
    for (const std::string& l : labels) keys.push_back(normalize_label(l));
  // Sorting brings equal labels together for unique and lets get_concept_mut compare the lists
  // before and after an edit directly. A preferred "Wood" and an alternative " wood " leave the
  // single key "wood".
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// ---- RdmValue ----

RdmValue RdmValue::new_(std::string id, std::string value) {
  RdmValue v;
  v.id = std::move(id);
  v.value = std::move(value);
  return v;
}

// A v5 UUID is computed from its inputs, so the same concept id, text and language give the same
// id on every load, while a changed text gives a new one.
std::string RdmValue::generate_id(std::string_view concept_id, std::string_view value, std::string_view language) {
  return rdm_namespace::generate_value_uuid(concept_id, value, language).to_string();
}

// concept_id and language are left out of the JSON, yet the defaulted equality compares them, so a
// value read back equals a stored one only after add_concept has filled them in.
BRINTEL_RECORD(RdmValue, BRINTEL_FIELD(id), BRINTEL_FIELD(value))

std::string debug_string(const RdmValue& v) {
  std::string out = "RdmValue { id: ";
  json::write_debug_quoted(out, v.id);
  out += ", value: ";
  json::write_debug_quoted(out, v.value);
  out += ", concept_id: ";
  json::write_debug_quoted(out, v.concept_id);
  out += ", language: ";
  json::write_debug_quoted(out, v.language);
  out += " }";
  return out;
}

// ---- RdmConcept ----

std::optional<std::string> RdmConcept::get_label(std::string_view language) const {
  // Without this test the last fallback would dereference begin() of an empty map. With labels in
  // de and en, asking for fr gives the en text; with de and nl it gives de, the first key in
  // sorted order.
  if (pref_label.empty()) return std::nullopt;
  auto it = pref_label.find(language);
  if (it == pref_label.end()) it = pref_label.find(std::string_view("en"));
  if (it == pref_label.end()) it = pref_label.begin();
  return it->second.value;
}

BRINTEL_RECORD(RdmConcept, BRINTEL_FIELD(id),
               BRINTEL_CODEC(pref_label, PrefLabelsCodec, kDefault, {"prefLabel", "prefLabels"}),
               BRINTEL_KEYED_CODEC(alt_labels, "altLabels", AltLabelsCodec, kDefault), BRINTEL_DEFAULTED(broader),
               BRINTEL_DEFAULTED(narrower), BRINTEL_KEYED_CODEC(scope_note, "scopeNote", ScopeNoteCodec, kDefault))

std::string serialize(const RdmConcept& c) { return json::to_text(c); }

std::string RdmConcept::serialize() const { return json::to_text(*this); }

// ---- LabelIndex ----

LabelIndex::Places LabelIndex::Entry::places() const {
  // An entry is empty (`one` is npos), holds one place in `one`, or holds two or more in `more`,
  // ascending, with `one` at npos. The span points into the entry itself, so it must not be kept
  // across changes to the table.
  if (!more.empty()) return more;
  return one == npos ? Places() : Places(&one, 1);
}

// Inserting 5, 2, 5, 9 gives one = 5, then more = {2, 5}, no change for the repeat, then {2, 5,
// 9}.
void LabelIndex::Entry::insert(std::size_t place) {
  if (more.empty()) {
    if (one == npos || one == place) {
      one = place;
      return;
    }
    more = one < place ? std::vector<std::size_t>{one, place} : std::vector<std::size_t>{place, one};
    one = npos;
    return;
  }
  if (more.back() < place) {
    more.push_back(place);
    return;
  }
  // The last element is not below `place` here, so lower_bound finds an element and `it` can be
  // read without an end check.
  auto it = std::lower_bound(more.begin(), more.end(), place);
  if (*it != place) more.insert(it, place);
}

// Erasing 5 from {2, 5} leaves one element, which moves back to `one`, so that `more` holds
// nothing or at least two. Erasing an absent place changes nothing. The answer true tells
// LabelIndex::remove to drop the label.
bool LabelIndex::Entry::erase(std::size_t place) {
  if (more.empty()) {
    if (one == place) one = npos;
    return one == npos;
  }
  auto it = std::lower_bound(more.begin(), more.end(), place);
  if (it != more.end() && *it == place) more.erase(it);
  if (more.size() == 1) {
    one = more.front();
    more = {};
  }
  return false;
}

LabelIndex::LabelIndex(const LabelIndex& other) {
  // Keeps a lookup on another thread from building the source's table during the copy. An unbuilt
  // source gives an unbuilt copy, which builds its own table on its first lookup.
  std::lock_guard lock(other.build_mutex_);
  if (!other.built()) return;
  table_ = other.table_;
  built_.store(true, std::memory_order_relaxed);
}

LabelIndex& LabelIndex::operator=(const LabelIndex& other) {
  // The copy is complete before the noexcept move replaces this table, so a failed allocation
  // leaves the target as it was.
  if (this != &other) *this = LabelIndex(other);
  return *this;
}

// The mutex stays behind; each index has its own. The source must be marked unbuilt: an empty
// table still flagged as built would answer that no label exists, instead of being built again.
LabelIndex::LabelIndex(LabelIndex&& other) noexcept : built_(other.built()), table_(std::move(other.table_)) {
  other.table_.clear();
  other.built_.store(false, std::memory_order_relaxed);
}

LabelIndex& LabelIndex::operator=(LabelIndex&& other) noexcept {
  if (this != &other) {
    table_ = std::move(other.table_);
    built_.store(other.built(), std::memory_order_relaxed);
    other.table_.clear();
    other.built_.store(false, std::memory_order_relaxed);
  }
  return *this;
}

LabelIndex::Places LabelIndex::lookup(std::string_view normalized, const InsertionMap<RdmConcept>& concepts) const {
  // Double-checked: this acquire load pairs with the release store below, so a thread that sees
  // true also sees the finished table and skips the lock.
  if (!built_.load(std::memory_order_acquire)) {
    std::lock_guard lock(build_mutex_);
    if (!built_.load(std::memory_order_relaxed)) {
      // Filled aside and moved in at the end, so an exception part way leaves the index unbuilt
      // and the next lookup starts over.
      Table table;
      table.reserve(concepts.size());
      for (std::size_t place = 0; place < concepts.end_position(); ++place)
        for (std::string& label : normalized_labels(concepts.at_position(place).second))
          table.try_emplace(std::move(label)).first->second.insert(place);
      table_ = std::move(table);
      built_.store(true, std::memory_order_release);
    }
  }
  auto it = table_.find(normalized);
  return it == table_.end() ? Places() : it->second.places();
}

// Meant for a built table: the first lookup replaces the table of an unbuilt index, so anything
// added before it would be lost. Callers test built() first.
void LabelIndex::add(std::size_t place, std::vector<std::string> labels) {
  for (std::string& label : labels) table_.try_emplace(std::move(label)).first->second.insert(place);
}

void LabelIndex::remove(std::size_t place, const std::vector<std::string>& labels) {
  for (const std::string& label : labels) {
    auto it = table_.find(std::string_view(label));
    if (it != table_.end() && it->second.erase(place)) table_.erase(it);
  }
}

// ---- RdmCollection ----

RdmCollection RdmCollection::new_(std::string id) {
  RdmCollection c;
  c.id = std::move(id);
  return c;
}

RdmCollection RdmCollection::with_name(std::string id, std::string name) {
  RdmCollection c = new_(std::move(id));
  c.name = std::move(name);
  return c;
}

std::expected<RdmCollection, std::string> RdmCollection::from_concepts_json(std::string id, std::string_view json) {
  auto concepts = json::from_text<std::vector<RdmConcept>>(json);
  if (!concepts) return std::unexpected("Failed to parse concepts JSON: " + concepts.error());
  RdmCollection c = new_(std::move(id));
  c.concepts_.reserve(concepts->size());
  c.value_index_.reserve(concepts->size());
  c.top_slot_.reserve(concepts->size());
  // An id repeated in the array makes the later concept replace the earlier one in its place.
  for (RdmConcept& concept_ : *concepts) c.add_concept(std::move(concept_));
  return c;
}

namespace {

// Capacity for one more element: at least double the old when it grows, so
// that adding n elements one at a time copies O(n) in all.
void room_for_one_more(std::vector<std::size_t>& v) {
  if (v.size() == v.capacity()) v.reserve(std::max<std::size_t>(16, 2 * v.capacity()));
}

}  // namespace

void RdmCollection::add_concept(RdmConcept c) {
  // Comes before the index updates, which use v.id as the key: a label left at kPendingId would be
  // indexed under that marker.
  for (auto& [lang, v] : c.pref_label) {
    if (v.id == kPendingId) v.id = RdmValue::generate_id(c.id, v.value, lang);
    v.concept_id = c.id;
    v.language = lang;
  }
  const bool is_top = c.broader.empty();
  std::size_t pos = concepts_.position(c.id);
  const bool replacing = pos != npos;
  if (replacing) {
    const RdmConcept& old = concepts_.at_position(pos).second;
    // Withdraw what only the replaced concept put in the index, so that its
    // value ids no longer resolve to the new concept.
    for (const auto& [lang, v] : old.pref_label) {
      const auto* loc = value_index_.find(v.id);
      // Another concept added since may have taken over a shared value id; its entry must stay.
      if (!loc || loc->first != c.id) continue;
      // An id the new concept still carries keeps its entry, and so its rank in get_value_ids; the
      // loop further down only rewrites what the entry points to.
      bool carried =
          std::any_of(c.pref_label.begin(), c.pref_label.end(), [&](const auto& e) { return e.second.id == v.id; });
      if (!carried) value_index_.erase(v.id);
    }
    if (labels_.built()) labels_.remove(pos, normalized_labels(old));
    // Keep the top-concept list free of repeats and of concepts that now have
    // a parent.
    const bool listed = top_slot_[pos] != npos;
    // A concept that stays a top concept keeps its rank; one that becomes a top concept again goes
    // to the end of the list.
    if (is_top && !listed)
      list_top(pos);
    else if (!is_top && listed)
      unlist_top(pos);
  } else {
    pos = concepts_.end_position();
    // Room for the entries made after the concept is stored, so that nothing
    // past that point can fail; grown geometrically, as push_back would.
    room_for_one_more(top_slot_);
    if (is_top) room_for_one_more(top_);
  }
  // When two concepts use the same value id, the one added last owns it; within one concept the
  // last language in sorted order does.
  for (const auto& [lang, v] : c.pref_label) value_index_.insert_or_assign(v.id, {c.id, lang});
  std::vector<std::string> labels;
  // Taken while c is still whole, since storing the concept moves it. The index gets the labels
  // after the store.
  if (labels_.built()) labels = normalized_labels(c);
  std::string key = c.id;
  concepts_.insert_or_assign(std::move(key), std::move(c));
  if (!replacing) {
    // top_slot_ runs parallel to concepts_, so a concept with a parent needs its npos entry too;
    // list_top writes to a slot that must already exist.
    top_slot_.push_back(npos);
    if (is_top) list_top(pos);
  }
  if (labels_.built()) labels_.add(pos, std::move(labels));
}

// Keeps top_[top_slot_[pos]] == pos for a listed concept, the link unlist_top follows to find the
// entry without a search.
void RdmCollection::list_top(std::size_t pos) {
  top_.push_back(pos);
  top_slot_[pos] = top_.size() - 1;
}

// The entry is blanked, not erased, since erasing would shift the later entries and make their
// slots wrong.
void RdmCollection::unlist_top(std::size_t pos) {
  top_[top_slot_[pos]] = npos;
  top_slot_[pos] = npos;
  // Withdrawn entries are squeezed out once they are half the list.
  if (++top_holes_ * 2 <= top_.size()) return;
  // `to` does not run ahead of the reading position, so the list is packed in place and in order
  // while the slots are rewritten to match.
  std::size_t to = 0;
  for (std::size_t p : top_) {
    if (p == npos) continue;
    top_slot_[p] = to;
    top_[to++] = p;
  }
  top_.resize(to);
  top_holes_ = 0;
}

std::vector<std::string> RdmCollection::get_concept_ids() const {
  std::vector<std::string> out;
  out.reserve(concepts_.size());
  for (const auto& e : concepts_) out.push_back(e.first);
  return out;
}

std::vector<std::string> RdmCollection::get_value_ids() const {
  std::vector<std::string> out;
  out.reserve(value_index_.size());
  for (const auto& e : value_index_) out.push_back(e.first);
  return out;
}

std::vector<std::string> RdmCollection::top_concepts() const {
  std::vector<std::string> out;
  for (const RdmConcept* c : get_top_concepts()) out.push_back(c->id);
  return out;
}

std::vector<const RdmConcept*> RdmCollection::get_top_concepts() const {
  std::vector<const RdmConcept*> out;
  out.reserve(top_.size() - top_holes_);
  for (std::size_t p : top_)
    if (p != npos) out.push_back(&concepts_.at_position(p).second);
  return out;
}

std::optional<std::string> RdmCollection::get_parent_id(std::string_view concept_id) const {
  const RdmConcept* c = concepts_.find(concept_id);
  // With several broader ids the first is given, and it need not name a concept in this
  // collection.
  if (!c || c->broader.empty()) return std::nullopt;
  return c->broader.front();
}

// Goes from value id to concept id and language, then to the label. The last step can miss,
// because get_concept_mut does not update the value index: a label removed by an edit gives null.
const RdmValue* RdmCollection::get_value_by_id(std::string_view value_id) const {
  const auto* loc = value_index_.find(value_id);
  if (!loc) return nullptr;
  const RdmConcept* c = concepts_.find(loc->first);
  if (!c) return nullptr;
  auto it = c->pref_label.find(loc->second);
  return it == c->pref_label.end() ? nullptr : &it->second;
}

std::optional<std::string> RdmCollection::get_concept_id_for_value(std::string_view value_id) const {
  const auto* loc = value_index_.find(value_id);
  if (!loc) return std::nullopt;
  return loc->first;
}

LabelIndex::Places RdmCollection::label_places(std::string_view label) const {
  // The normalised text is a temporary; the span returned points into the index table, so it
  // outlasts that text.
  return labels_.lookup(normalize_label(label), concepts_);
}

const RdmConcept* RdmCollection::find_by_label(std::string_view label) const {
  LabelIndex::Places at = label_places(label);
  if (at.size() != 1) return nullptr;  // none, or ambiguous
  return &concepts_.at_position(at.front()).second;
}

std::vector<const RdmConcept*> RdmCollection::find_all_by_label(std::string_view label) const {
  LabelIndex::Places at = label_places(label);
  std::vector<const RdmConcept*> out;
  out.reserve(at.size());
  for (std::size_t p : at) out.push_back(&concepts_.at_position(p).second);
  return out;
}

std::vector<const RdmConcept*> RdmCollection::search(std::string_view query,
                                                     std::optional<std::string_view> language) const {
  // Lower-cased but not trimmed, unlike in the exact lookups, so leading blanks count. An empty
  // query matches every concept that has a label in the language.
  const std::string lower_query = text::to_lower(query);
  const std::string_view lang = language.value_or("en");
  std::vector<const RdmConcept*> out;
  for (const auto& [id, c] : concepts_) {
    auto pref = c.pref_label.find(lang);
    if (pref != c.pref_label.end() && lower_starts_with(pref->second.value, lower_query)) {
      out.push_back(&c);
      // One hit is enough; going on to the alternative labels could list the concept twice.
      continue;
    }
    auto alt = c.alt_labels.find(lang);
    if (alt == c.alt_labels.end()) continue;
    for (const std::string& l : alt->second)
      if (lower_starts_with(l, lower_query)) {
        out.push_back(&c);
        break;
      }
  }
  return out;
}

// ---- RdmCache ----

void RdmCache::add_collection(RdmCollection collection) {
  // The id is copied out first because the collection that holds it is moved in the next call.
  std::string key = collection.id;
  collections.insert_or_assign(std::move(key), std::move(collection));
}

static_assert(std::is_nothrow_swappable_v<RdmCollection>, "undoing an add swaps collections back");

std::vector<std::string> RdmCache::add_collections(std::vector<RdmCollection>& added) {
  // Everything that may fail before the first change but the insertions.
  std::vector<std::string> ids;
  ids.reserve(added.size());
  for (const RdmCollection& c : added) ids.push_back(c.id);
  std::vector<bool> replaced(added.size());
  std::size_t done = 0;
  try {
    // `done` counts finished steps, so the undo below starts with the last step that completed,
    // not with the one that threw.
    for (; done < added.size(); ++done) {
      if (RdmCollection* earlier = collections.find(ids[done])) {
        using std::swap;
        // Leaves the replaced collection in added[done]. For two collections with the same new id,
        // the first is inserted and the second swapped with it, so the cache keeps the second and
        // added[1] holds the first.
        swap(*earlier, added[done]);
        replaced[done] = true;
      } else {
        collections.insert_or_assign(ids[done], std::move(added[done]));
      }
    }
  } catch (...) {
    // Undone last first, so that an id added twice gets its first value back
    // before that one leaves. Neither swapping nor erasing allocates.
    while (done-- > 0) {
      if (replaced[done]) {
        using std::swap;
        swap(*collections.find(ids[done]), added[done]);
      } else {
        collections.erase(ids[done]);
      }
    }
    throw;
  }
  return ids;
}

std::expected<void, std::string> RdmCache::add_collection_from_json(std::string_view collection_id,
                                                                    std::string_view concepts_json) {
  // Parsing ends before the cache is touched, so a parse error leaves an existing collection of
  // this id in place.
  auto c = RdmCollection::from_concepts_json(std::string(collection_id), concepts_json);
  if (!c) return std::unexpected(std::move(c.error()));
  collections.insert_or_assign(std::string(collection_id), std::move(*c));
  return {};
}

std::vector<std::string> RdmCache::get_collection_ids() const {
  std::vector<std::string> out;
  out.reserve(collections.size());
  for (const auto& e : collections) out.push_back(e.first);
  return out;
}

// Null covers both a missing collection and a missing concept. The pointer leads into the cache
// and must not be kept across changes to it.
const RdmConcept* RdmCache::lookup_concept(std::string_view collection_id, std::string_view concept_id) const {
  return in_collection<&RdmCollection::get_concept>(collection_id, concept_id);
}

const RdmValue* RdmCache::lookup_value(std::string_view collection_id, std::string_view value_id) const {
  return in_collection<&RdmCollection::get_value_by_id>(collection_id, value_id);
}

std::optional<std::string> RdmCache::get_concept_id_for_value(std::string_view collection_id,
                                                              std::string_view value_id) const {
  return in_collection<&RdmCollection::get_concept_id_for_value>(collection_id, value_id);
}

std::optional<std::string> RdmCache::get_parent_id(std::string_view collection_id, std::string_view concept_id) const {
  return in_collection<&RdmCollection::get_parent_id>(collection_id, concept_id);
}

bool RdmCache::validate_value(std::string_view collection_id, std::string_view value_id) const {
  return in_collection<&RdmCollection::has_value>(collection_id, value_id);
}

bool RdmCache::validate_concept(std::string_view collection_id, std::string_view concept_id) const {
  return in_collection<&RdmCollection::has_concept>(collection_id, concept_id);
}

// Null also when several concepts share the label; lookup_all_by_label tells that case from no
// match.
const RdmConcept* RdmCache::lookup_by_label(std::string_view collection_id, std::string_view label) const {
  return in_collection<&RdmCollection::find_by_label>(collection_id, label);
}

std::vector<const RdmConcept*> RdmCache::lookup_all_by_label(std::string_view collection_id,
                                                             std::string_view label) const {
  return in_collection<&RdmCollection::find_all_by_label>(collection_id, label);
}

std::vector<std::pair<std::string_view, const RdmConcept*>> RdmCache::search_all(
    std::string_view query, std::optional<std::string_view> language) const {
  std::vector<std::pair<std::string_view, const RdmConcept*>> out;
  // Matches come grouped by collection, in the order of the cache. The ids are views of the keys
  // in `collections`, so the results must be used before the cache changes.
  for (const auto& [id, collection] : collections)
    for (const RdmConcept* c : collection.search(query, language)) out.emplace_back(id, c);
  return out;
}

std::optional<std::string> RdmCacheLookup::lookup_by_label(std::string_view collection_id,
                                                           std::string_view label) const {
  // None stands alike for an unknown collection, no match and an ambiguous label. The id is copied
  // out, so the answer survives later changes to the cache, which must itself outlive this object.
  const RdmConcept* c = cache->lookup_by_label(collection_id, label);
  if (!c) return std::nullopt;
  return c->id;
}

}  // namespace brintel::rdm_cache
