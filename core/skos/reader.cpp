#include "skos/reader.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "json/reader.hpp"
#include "rdf/iri.hpp"
#include "rdf/rdfxml.hpp"
#include "rdm/rdm_namespace.hpp"
#include "skos/tree.hpp"
#include "skos/writer.hpp"
#include "text/uuid.hpp"
#include "util/interrupt.hpp"
#include "util/text_map.hpp"

namespace brintel::skos {

namespace {

using rdf::TermKind;

// Sort order of a child without one: after those numbered up to 998.
constexpr std::int32_t kDefaultSortOrder = 999;
constexpr std::string_view kImportedConcepts = "Imported Concepts";

// The local name of `iri` in namespace `ns`, or empty when it is not in it.
std::string_view local_name(std::string_view iri, std::string_view ns) {
  return iri.starts_with(ns) ? iri.substr(ns.size()) : std::string_view{};
}

enum class Route : std::uint8_t {
  None,
  Type,
  PrefLabel,
  AltLabel,
  ScopeNote,
  Narrower,
  Broader,
  Member,
  InScheme,
  Title,
  Identifier,
  SortOrder,
};

Route route_of(std::string_view predicate) {
  if (std::string_view local = local_name(predicate, kSkosNs); !local.empty()) {
    if (local == "prefLabel") return Route::PrefLabel;
    if (local == "altLabel") return Route::AltLabel;
    if (local == "scopeNote") return Route::ScopeNote;
    if (local == "narrower") return Route::Narrower;
    if (local == "broader") return Route::Broader;
    if (local == "member") return Route::Member;
    if (local == "inScheme") return Route::InScheme;
  } else if (local_name(predicate, kRdfNs) == "type") {
    return Route::Type;
  } else if (std::string_view dc = local_name(predicate, kDctermsNs); !dc.empty()) {
    if (dc == "title") return Route::Title;
    if (dc == "identifier") return Route::Identifier;
  }
  // Sort orders are known by name in any namespace (Arches has used several).
  if (predicate.find("sortorder") != std::string_view::npos || predicate.find("sortOrder") != std::string_view::npos)
    return Route::SortOrder;
  return Route::None;
}

SubjectType type_of(std::string_view iri) {
  const std::string_view local = local_name(iri, kSkosNs);
  if (local == "Concept") return SubjectType::Concept;
  if (local == "ConceptScheme") return SubjectType::ConceptScheme;
  if (local == "Collection") return SubjectType::Collection;
  return SubjectType::Other;
}

bool wants_iri(Route r) {
  return r == Route::Type || r == Route::Narrower || r == Route::Broader || r == Route::Member || r == Route::InScheme;
}

// A literal's language; plain and typed literals count as English.
std::string language_of(const rdf::TermView& literal) {
  return literal.language.empty() ? std::string("en") : std::string(literal.language);
}

bool is_hex_lower(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Whether `s` starts with the 36 characters of a lower-case hyphenated UUID.
bool uuid_at(std::string_view s) {
  if (s.size() < 36) return false;
  for (std::size_t i = 0; i < 36; ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !is_hex_lower(s[i])) return false;
  }
  return true;
}

// The "id" and "value" members of a label written as JSON, read directly
// when the text is the plain form Arches writes: one object whose members
// are all strings of printable ASCII without escapes. Any other text (none
// when this answers nothing) takes the JSON reader, which gives the same
// members for this form; of repeated keys the last counts, as there.
struct LabelMembers {
  std::optional<std::string_view> id;
  std::optional<std::string_view> value;
};

// The bytes that stand for themselves inside such a string.
constexpr std::array<bool, 256> kPlainStringByte = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x7F; ++c) t[c] = c != '"' && c != '\\';
  return t;
}();

std::optional<LabelMembers> read_label_members(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  auto skip_ws = [&] {
    while (i < n && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  };
  // A string of printable ASCII without escapes, as a view of its content.
  auto string = [&]() -> std::optional<std::string_view> {
    if (i == n || s[i] != '"') return std::nullopt;
    const std::size_t start = ++i;
    while (i < n && kPlainStringByte[static_cast<unsigned char>(s[i])]) ++i;
    if (i == n || s[i] != '"') return std::nullopt;
    return s.substr(start, i++ - start);
  };
  LabelMembers m;
  skip_ws();
  if (i == n || s[i++] != '{') return std::nullopt;
  skip_ws();
  if (i < n && s[i] == '}') {
    ++i;
  } else {
    for (;;) {
      const std::optional<std::string_view> key = string();
      if (!key) return std::nullopt;
      skip_ws();
      if (i == n || s[i++] != ':') return std::nullopt;
      skip_ws();
      const std::optional<std::string_view> value = string();
      if (!value) return std::nullopt;
      if (*key == "id") m.id = value;
      if (*key == "value") m.value = value;
      skip_ws();
      if (i == n) return std::nullopt;
      const char c = s[i++];
      if (c == '}') break;
      if (c != ',') return std::nullopt;
      skip_ws();
    }
  }
  skip_ws();
  if (i != n) return std::nullopt;
  return m;
}

// A label, note or identifier of a concept or scheme, with its id derived
// from the owner, the language and its text (see literal_text).
SkosValue value_of(std::string_view owner_id, const std::string& lang, const std::string& raw) {
  std::string text = literal_text(raw);
  std::string id = generate_value_id(owner_id, lang, text);
  return SkosValue{std::move(id), std::move(text)};
}

// ---------------------------------------------------------------------------
// Assembly

constexpr IriId kNoIri = static_cast<IriId>(-1);

// Keeps the first occurrence of each IRI in `list`; `seen` holds per IRI the
// stamp of the last list that had it, and `stamp` is this list's.
void keep_first(std::vector<IriId>& list, std::vector<IriId>& seen, IriId stamp) {
  auto out = list.begin();
  for (IriId x : list) {
    if (seen[x] == stamp) continue;
    seen[x] = stamp;
    *out++ = x;
  }
  list.erase(out, list.end());
}

class Assembler {
 public:
  Assembler(const ParsedData& data, std::string_view base_uri) : data_(data), iris_(data.iris), base_uri_(base_uri) {}

  [[nodiscard]] std::expected<std::vector<SkosCollection>, std::string> run() {
    collect_concepts();
    link_children();
    // Each collection goes to collections_ under the position it is built for.
    for (const SubjectData& subject : data_.subjects)
      if (subject.type == SubjectType::ConceptScheme) collections_.push_back(scheme(subject, collections_.size()));
    for (const SubjectData& subject : data_.subjects)
      if (subject.type == SubjectType::Collection) collections_.push_back(collection(subject, collections_.size()));
    if (collections_.empty() && !flat_.empty()) collections_.push_back(fallback_scheme(collections_.size()));
    if (too_deep_) return std::unexpected(too_deep_message(*too_deep_));
    assemble_trees();
    return std::move(collections_);
  }

 private:
  static constexpr std::uint32_t kNoConcept = static_cast<std::uint32_t>(-1);
  // What building one concept counts at an interruption point: a few
  // elements' worth of reading.
  static constexpr std::uint32_t kConceptCost = 4;

  const ParsedData& data_;
  const IriTable& iris_;
  std::string_view base_uri_;

  // Tables per IRI number.
  std::vector<std::uint32_t> concept_of_;      // position in flat_, or kNoConcept
  std::vector<std::vector<IriId>> children_;   // child IRIs, each once
  std::vector<bool> is_child_;                 // whether somebody's child
  std::vector<std::vector<IriId>> in_scheme_;  // subjects naming it as their scheme, each once
  // The flat concepts (without children) and their IRIs, in document order.
  // A deque: a document's concepts would make one large block, which the
  // memory system hands out and takes back page by page on every read.
  std::deque<SkosConcept> flat_;
  std::vector<IriId> flat_iri_;
  // Member tables of the SKOS collection being assembled, per IRI number:
  // stamps of the collection that has it as a member or as a member's child,
  // and its last position in the member list.
  std::vector<std::uint32_t> member_stamp_;
  std::vector<std::uint32_t> child_stamp_;
  std::vector<std::size_t> last_member_;
  std::uint32_t stamp_ = 0;
  std::vector<SkosCollection> collections_;
  // The trees of the collections, assembled last so that a flat concept
  // placed once moves into its tree rather than being copied.
  struct PendingTree {
    std::size_t collection;  // position in collections_
    TreeShape shape;
  };
  std::vector<PendingTree> pending_;
  // The first concept met past the depth limit: the read fails.
  std::optional<TooDeep> too_deep_;

  void collect_concepts() {
    concept_of_.assign(iris_.size(), kNoConcept);
    for (const SubjectData& subject : data_.subjects) {
      if (subject.type != SubjectType::Concept) continue;
      util::interruption_point(kConceptCost);
      const std::string_view iri = iris_.text(subject.iri);
      SkosConcept c;
      c.id = extract_or_generate_id(iri);
      for (const LabelEntry& label : subject.labels)
        if (label.kind == LabelKind::Pref)
          c.pref_labels.insert_or_assign(label.lang, value_of(c.id, label.lang, label.value));
      // Without a preferred label the first label of any kind stands in.
      if (c.pref_labels.empty() && !subject.labels.empty()) {
        const LabelEntry& first = subject.labels.front();
        c.pref_labels.insert_or_assign(first.lang, value_of(c.id, first.lang, first.value));
      }
      c.uri = std::string(iri);
      c.source = subject.identifier ? literal_text(*subject.identifier) : std::string(iri);
      c.sort_order = subject.sort_order;
      concept_of_[subject.iri] = static_cast<std::uint32_t>(flat_.size());
      flat_.push_back(std::move(c));
      flat_iri_.push_back(subject.iri);
    }
  }

  // Narrower links first, then broader ones read backwards; each child once.
  // Also the subjects of each scheme, each once, in document order.
  void link_children() {
    const std::size_t n = iris_.size();
    children_.resize(n);
    for (const SubjectData& subject : data_.subjects)
      for (IriId child : subject.narrower) children_[subject.iri].push_back(child);
    for (const SubjectData& subject : data_.subjects)
      for (IriId parent : subject.broader) children_[parent].push_back(subject.iri);
    std::vector<IriId> seen(n, kNoIri);
    is_child_.assign(n, false);
    for (IriId parent = 0; parent < n; ++parent) {
      keep_first(children_[parent], seen, parent);
      for (IriId child : children_[parent]) is_child_[child] = true;
    }
    in_scheme_.resize(n);
    for (const SubjectData& subject : data_.subjects)
      for (IriId scheme : subject.in_scheme) in_scheme_[scheme].push_back(subject.iri);
    seen.assign(n, kNoIri);
    for (IriId scheme = 0; scheme < n; ++scheme) keep_first(in_scheme_[scheme], seen, scheme);
  }

  const SkosConcept* flat(IriId iri) const {
    const std::uint32_t pos = concept_of_[iri];
    return pos == kNoConcept ? nullptr : &flat_[pos];
  }

  // The concept children of `iri` that pass `keep`, ordered by sort order
  // (stable; a child without one counts as kDefaultSortOrder).
  template <class Keep>
  std::vector<TreeChild<IriId>> children_of(IriId iri, const Keep& keep) const {
    std::vector<TreeChild<IriId>> out;
    for (IriId child : children_[iri])
      if (const SkosConcept* c = flat(child); c && keep(child, *c)) out.push_back({child, c});
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
      return a.flat->sort_order.value_or(kDefaultSortOrder) < b.flat->sort_order.value_or(kDefaultSortOrder);
    });
    return out;
  }

  // The tree under `iri`, to go into the concepts of collection number
  // `collection` under its root's id; nothing when `iri` is not a concept.
  template <class Keep>
  void add_tree(std::size_t collection, IriId iri, TreeBudget& budget, const Keep& keep) {
    const SkosConcept* root = flat(iri);
    if (!root || too_deep_) return;
    auto shape = tree_shape<IriId>(
        iri, *root,
        [&](IriId key) {
          util::interruption_point(kConceptCost);
          return children_of(key, keep);
        },
        budget);
    if (!shape)
      too_deep_ = shape.error();
    else
      pending_.push_back({collection, std::move(*shape)});
  }

  // The pending trees in the order they were found (a later tree of an id
  // replaces an earlier one), each flat concept moved into its last place.
  void assemble_trees() {
    std::unordered_map<const SkosConcept*, std::size_t> uses;
    for (const PendingTree& p : pending_)
      for (const TreeShape::Node& n : p.shape.nodes) ++uses[n.flat];
    for (const PendingTree& p : pending_) {
      util::interruption_point(kConceptCost *
                               static_cast<std::uint32_t>(std::min<std::size_t>(p.shape.nodes.size(), 4096)));
      SkosConcept tree = assemble_tree(p.shape, [&](const SkosConcept* f) {
        if (--uses[f] == 0) return std::move(*const_cast<SkosConcept*>(f));  // one of flat_, which is not const
        return SkosConcept(*f);
      });
      std::string id = tree.id;
      collections_[p.collection].concepts.insert_or_assign(std::move(id), std::move(tree));
    }
  }

  static bool keep_all(IriId, const SkosConcept&) { return true; }

  // A collection of `type` named by `iri`, its id taken from the IRI.
  static SkosCollection new_collection(std::string_view iri, SkosNodeType type) {
    SkosCollection c;
    c.id = extract_or_generate_id(iri);
    c.uri = std::string(iri);
    c.node_type = type;
    return c;
  }

  SkosCollection scheme(const SubjectData& subject, std::size_t index) {
    SkosCollection c = new_collection(iris_.text(subject.iri), SkosNodeType::ConceptScheme);
    scheme_titles(c, subject.titles);
    for (const LabelEntry& label : subject.labels)
      if (label.kind == LabelKind::Alt) c.alt_labels[label.lang].push_back(value_of(c.id, label.lang, label.value));
    for (const auto& [lang, text] : subject.scope_notes)
      c.scope_notes.insert_or_assign(lang, value_of(c.id, lang, text));
    TreeBudget budget(flat_.size());
    for (IriId member : in_scheme_[subject.iri])
      if (!is_child_[member]) add_tree(index, member, budget, keep_all);
    return c;
  }

  // A scheme's titles in one language (or none) give one label under "en":
  // the last title, or the scheme's id. Titles in several languages keep
  // their languages, the last one of each, so that a scheme written with
  // titles in several languages reads back with all of them.
  static void scheme_titles(SkosCollection& c, const std::vector<std::pair<std::string, std::string>>& titles) {
    const bool one_language =
        std::all_of(titles.begin(), titles.end(), [&](const auto& t) { return t.first == titles.front().first; });
    if (one_language) {
      const std::string text = titles.empty() ? c.id : titles.back().second;
      c.pref_labels.insert_or_assign("en", value_of(c.id, "en", text));
      return;
    }
    for (const auto& [lang, text] : titles) c.pref_labels.insert_or_assign(lang, value_of(c.id, lang, text));
  }

  SkosCollection collection(const SubjectData& subject, std::size_t index) {
    SkosCollection c = new_collection(iris_.text(subject.iri), SkosNodeType::Collection);
    auto label = [&](const std::string& raw, const std::string& lang) {
      auto [id, text] = parse_arches_label(raw, c.id, lang);
      return SkosValue{std::move(id), std::move(text)};
    };
    for (const LabelEntry& l : subject.labels) {
      if (l.kind == LabelKind::Pref)
        c.pref_labels.insert_or_assign(l.lang, label(l.value, l.lang));
      else
        c.alt_labels[l.lang].push_back(label(l.value, l.lang));
    }
    for (const auto& [lang, text] : subject.scope_notes) c.scope_notes.insert_or_assign(lang, label(text, lang));
    if (!subject.members.empty()) add_member_trees(index, subject.members);
    return c;
  }

  // The members that are no member's child, each with the tree of its member
  // descendants (a non-member child is left out with its subtree). A member
  // listed twice is placed where it was last listed, as if placed again.
  void add_member_trees(std::size_t index, const std::vector<IriId>& members) {
    if (member_stamp_.empty()) {
      member_stamp_.assign(iris_.size(), 0);
      child_stamp_.assign(iris_.size(), 0);
      last_member_.assign(iris_.size(), 0);
    }
    const std::uint32_t stamp = ++stamp_;
    for (std::size_t i = 0; i < members.size(); ++i) {
      member_stamp_[members[i]] = stamp;
      last_member_[members[i]] = i;
    }
    for (IriId m : members)
      for (IriId child : children_[m]) child_stamp_[child] = stamp;
    // A member is named by its IRI, or by the text of a concept's id.
    auto keep = [&](IriId child, const SkosConcept& k) {
      if (member_stamp_[child] == stamp) return true;
      const std::optional<IriId> named = iris_.find(k.id);
      return named && member_stamp_[*named] == stamp;
    };
    TreeBudget budget(flat_.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
      const IriId m = members[i];
      if (last_member_[m] != i || child_stamp_[m] == stamp) continue;
      add_tree(index, m, budget, keep);
    }
  }

  SkosCollection fallback_scheme(std::size_t index) {
    SkosCollection c = new_collection(base_uri_, SkosNodeType::ConceptScheme);
    c.pref_labels.insert_or_assign("en", value_of(c.id, "en", std::string(kImportedConcepts)));
    TreeBudget budget(flat_.size());
    for (IriId iri : flat_iri_)
      if (!is_child_[iri]) add_tree(index, iri, budget, keep_all);
    return c;
  }
};

}  // namespace

// ---------------------------------------------------------------------------

std::size_t IriTable::slot(std::string_view iri, std::size_t h) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    const IriId entry = slots_[i];
    if (entry == 0) return i;
    if (hashes_[entry - 1] == h && texts_[entry - 1] == iri) return i;
  }
}

void IriTable::grow() {
  std::vector<IriId> slots(slots_.empty() ? 1024 : slots_.size() * 2, 0);
  const std::size_t mask = slots.size() - 1;
  for (IriId id = 0; id < texts_.size(); ++id) {
    std::size_t i = hashes_[id] & mask;
    while (slots[i] != 0) i = (i + 1) & mask;
    slots[i] = id + 1;
  }
  slots_ = std::move(slots);
}

IriId IriTable::intern(std::string_view iri) {
  // At most half full, so that probes stay short and an empty slot exists.
  if (2 * (texts_.size() + 1) > slots_.size()) grow();
  const std::size_t h = util::hash_text(iri);
  const std::size_t i = slot(iri, h);
  if (slots_[i] != 0) return slots_[i] - 1;
  if (iri.size() > block_left_) {
    constexpr std::size_t kBlock = std::size_t{1} << 16;
    const std::size_t size = std::max(kBlock, iri.size());
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    block_next_ = blocks_.back().get();
    block_left_ = size;
  }
  std::copy(iri.begin(), iri.end(), block_next_);
  texts_.emplace_back(block_next_, iri.size());
  block_next_ += iri.size();
  block_left_ -= iri.size();
  hashes_.push_back(h);
  const auto id = static_cast<IriId>(texts_.size() - 1);
  slots_[i] = id + 1;
  return id;
}

std::optional<IriId> IriTable::find(std::string_view iri) const {
  if (slots_.empty()) return std::nullopt;
  const IriId entry = slots_[slot(iri, util::hash_text(iri))];
  if (entry == 0) return std::nullopt;
  return entry - 1;
}

IriId ParsedData::intern(std::string_view iri) {
  const IriId id = iris.intern(iri);
  if (id >= position_.size()) position_.resize(std::size_t{id} + 1, kNone);
  return id;
}

SubjectData& ParsedData::subject(std::string_view iri) {
  for (int i = 0; i < 2; ++i) {
    const std::size_t pos = recent_[i];
    if (pos != kNone && iris.text(subjects[pos].iri) == iri) {
      if (i == 1) std::swap(recent_[0], recent_[1]);
      return subjects[pos];
    }
  }
  const IriId id = intern(iri);
  if (position_[id] == kNone) {
    position_[id] = subjects.size();
    subjects.emplace_back().iri = id;
  }
  recent_[1] = recent_[0];
  recent_[0] = position_[id];
  return subjects[recent_[0]];
}

const SubjectData* ParsedData::find(std::string_view iri) const {
  const std::optional<IriId> id = iris.find(iri);
  if (!id || *id >= position_.size() || position_[*id] == kNone) return nullptr;
  return &subjects[position_[*id]];
}

void ParsedData::process_triple(const rdf::TripleView& t) {
  if (t.subject.kind != TermKind::Iri) return;
  const Route route = route_of(t.predicate);
  if (route == Route::None) return;
  if (t.object.kind != (wants_iri(route) ? TermKind::Iri : TermKind::Literal)) return;
  std::optional<std::int32_t> sort_order;
  if (route == Route::SortOrder) {
    // Arches writes the number as {"id","value"} JSON, as it writes labels.
    sort_order = parse_sort_order(literal_text(t.object.value));
    if (!sort_order) return;
  }
  SubjectData& s = subject(t.subject.value);
  const std::string_view object = t.object.value;
  switch (route) {
    case Route::Type:
      s.type = type_of(object);
      break;
    case Route::PrefLabel:
      s.labels.push_back({LabelKind::Pref, std::string(object), language_of(t.object)});
      break;
    case Route::AltLabel:
      s.labels.push_back({LabelKind::Alt, std::string(object), language_of(t.object)});
      break;
    case Route::ScopeNote:
      s.scope_notes.emplace_back(language_of(t.object), object);
      break;
    case Route::Narrower:
      s.narrower.push_back(intern(object));
      break;
    case Route::Broader:
      s.broader.push_back(intern(object));
      break;
    case Route::Member:
      s.members.push_back(intern(object));
      break;
    case Route::InScheme:
      s.in_scheme.push_back(intern(object));
      break;
    case Route::Title:
      s.titles.emplace_back(language_of(t.object), object);
      break;
    case Route::Identifier:
      s.identifier = object;
      break;
    case Route::SortOrder:
      s.sort_order = sort_order;
      break;
    case Route::None:
      break;
  }
}

std::expected<std::vector<SkosCollection>, std::string> assemble_collections(const ParsedData& data,
                                                                             std::string_view base_uri) {
  return Assembler(data, base_uri).run();
}

std::expected<std::vector<SkosCollection>, std::string> parse_skos_to_collections(std::string_view xml_content,
                                                                                  std::string_view base_uri) {
  if (auto base = rdf::iri::check_absolute(base_uri); !base)
    return std::unexpected("Invalid base URI: " + base.error());
  ParsedData data;
  auto parsed =
      rdf::rdfxml::parse_views(xml_content, base_uri, [&](const rdf::TripleView& t) { data.process_triple(t); });
  if (!parsed) return std::unexpected("RDF/XML parse error: " + parsed.error());
  return assemble_collections(data, base_uri);
}

std::string extract_or_generate_id(std::string_view uri) {
  // A UUID's first '-' is its ninth character: trying the places eight
  // before each '-' in turn finds the leftmost UUID.
  for (std::size_t dash = uri.find('-', 8); dash != std::string_view::npos; dash = uri.find('-', dash + 1))
    if (uuid_at(uri.substr(dash - 8))) return std::string(uri.substr(dash - 8, 36));
  return text::uuid_v5(text::kUrlNamespace, uri).to_string();
}

std::string generate_value_id(std::string_view concept_id, std::string_view lang, std::string_view value) {
  return rdm_namespace::generate_value_uuid(concept_id, value, lang).to_string();
}

std::pair<std::string, std::string> parse_arches_label(std::string_view raw_value, std::string_view fallback_id,
                                                       std::string_view lang) {
  if (const std::optional<LabelMembers> m = read_label_members(raw_value))
    return {m->id ? std::string(*m->id) : generate_value_id(fallback_id, lang, raw_value),
            std::string(m->value.value_or(raw_value))};
  auto parsed = json::parse(raw_value);
  if (parsed && parsed->as_object()) {
    const json::Value* id = parsed->get("id");
    const json::Value* value = parsed->get("value");
    return {id && id->as_string() ? *id->as_string() : generate_value_id(fallback_id, lang, raw_value),
            value && value->as_string() ? *value->as_string() : std::string(raw_value)};
  }
  return {generate_value_id(fallback_id, lang, raw_value), std::string(raw_value)};
}

std::string literal_text(std::string_view raw) {
  // Only a text that starts as an object can be one; others are not parsed.
  const std::size_t start = raw.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos || raw[start] != '{') return std::string(raw);
  if (const std::optional<LabelMembers> m = read_label_members(raw)) return std::string(m->value.value_or(raw));
  auto parsed = json::parse(raw);
  if (!parsed || !parsed->as_object()) return std::string(raw);
  const json::Value* value = parsed->get("value");
  return value && value->as_string() ? *value->as_string() : std::string(raw);
}

std::optional<std::int32_t> parse_sort_order(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t n = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    n = n * 10 + (ch - '0');
    if (n > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
  }
  if (negative) n = -n;
  if (n > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(n);
}

}  // namespace brintel::skos
