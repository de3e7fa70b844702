// SKOS RDF/XML reader: a vocabulary in RDF/XML (such as an Arches export)
// into the SKOS model, one SkosCollection per concept scheme and per SKOS
// collection, each holding the trees of its concepts.
//
// Two phases: the RDF/XML parser streams triples into per-subject tables
// (ParsedData), keeping only what the model needs; then the tables are
// assembled into flat concepts, a child map and the trees of each scheme and
// collection. Ids are deterministic: the UUID written in an IRI, else a v5
// UUID of the IRI; label ids are v5 UUIDs of owner, text and language.
// Every table keeps document order, so the same document always gives the
// same result.
//
// Pure functions; safe on any number of threads at once.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rdf/term.hpp"
#include "skos/model.hpp"

namespace brintel::skos {

// Reads `xml_content` with relative IRIs resolved against `base_uri`, which
// must be an absolute IRI and also names the scheme made for concepts that
// belong to none. Fails with "Invalid base URI: {}", "RDF/XML parse error: {}"
// or, for a concept tree deeper than kMaxTreeDepth levels (tree.hpp), the
// message that names the concept past the limit.
[[nodiscard]] std::expected<std::vector<SkosCollection>, std::string> parse_skos_to_collections(
    std::string_view xml_content, std::string_view base_uri);

enum class LabelKind : std::uint8_t { Pref, Alt };

struct LabelEntry {
  LabelKind kind;
  std::string value;
  std::string lang;
};

// The classes the reader knows; Other is any other rdf:type.
enum class SubjectType : std::uint8_t { None, Concept, ConceptScheme, Collection, Other };

// An IRI's number in an IriTable.
using IriId = std::uint32_t;

// Every IRI the reader keeps, each stored once and numbered from 0 in the
// order first met, so that the tables and the assembly work with numbers
// instead of hashing and copying texts. The texts sit in large blocks that
// never move; an open-addressing index finds them by hash.
class IriTable {
 public:
  IriTable() = default;
  IriTable(const IriTable&) = delete;  // texts_ views the blocks
  IriTable& operator=(const IriTable&) = delete;
  IriTable(IriTable&&) = default;
  IriTable& operator=(IriTable&&) = default;

  // The number of `iri`, after adding it when it is new.
  IriId intern(std::string_view iri);
  std::optional<IriId> find(std::string_view iri) const;
  std::string_view text(IriId id) const { return texts_[id]; }
  std::size_t size() const { return texts_.size(); }

 private:
  // The slot of `iri` (hash `h`): its entry, or the empty slot where it goes.
  std::size_t slot(std::string_view iri, std::size_t h) const;
  void grow();

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* block_next_ = nullptr;  // the free end of the last block
  std::size_t block_left_ = 0;
  std::vector<std::string_view> texts_;  // by number
  std::vector<std::size_t> hashes_;      // by number
  std::vector<IriId> slots_;             // number + 1, or 0 for an empty slot; a power of two long
};

// What the reader keeps of one subject IRI; links name IRIs by their number
// in ParsedData::iris.
struct SubjectData {
  IriId iri = 0;                                                 // the subject itself
  SubjectType type = SubjectType::None;                          // of the last rdf:type
  std::vector<LabelEntry> labels;                                // skos:prefLabel and skos:altLabel literals
  std::vector<std::pair<std::string, std::string>> scope_notes;  // (lang, text)
  std::vector<IriId> narrower;
  std::vector<IriId> broader;
  std::vector<IriId> members;
  std::vector<IriId> in_scheme;
  std::vector<std::pair<std::string, std::string>> titles;  // dcterms:title as (lang, text)
  std::optional<std::string> identifier;                    // the last dcterms:identifier
  std::optional<std::int32_t> sort_order;                   // the last sort order
};

// The per-subject tables, subjects in the order they first occur.
struct ParsedData {
  IriTable iris;                     // subjects and link targets
  std::deque<SubjectData> subjects;  // in the order of their first kept triple

  // Routes one triple into the tables; triples about blank nodes, with
  // predicates the reader does not know or with objects of the wrong kind
  // are dropped.
  void process_triple(const rdf::TripleView& triple);
  void process_triple(const rdf::Triple& triple) { process_triple(triple.view()); }

  // The entry of a subject IRI, or null.
  const SubjectData* find(std::string_view iri) const;

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // Per IRI number: its position in `subjects`, or kNone.
  std::vector<std::size_t> position_;
  // Positions of the two subjects routed to last: a document states a
  // subject's triples together, often interleaved with those of the node
  // elements nested in it, so most lookups are of one of these again.
  std::size_t recent_[2] = {kNone, kNone};

  SubjectData& subject(std::string_view iri);
  IriId intern(std::string_view iri);
};

// The tables assembled into collections: the schemes, then the SKOS
// collections, or one "Imported Concepts" scheme for concepts that belong to
// neither (named by `base_uri`), or nothing. Fails when a tree would be
// deeper than kMaxTreeDepth levels.
[[nodiscard]] std::expected<std::vector<SkosCollection>, std::string> assemble_collections(const ParsedData& data,
                                                                                           std::string_view base_uri);

// The first lower-case hyphenated UUID inside `uri`, else the v5 UUID of
// `uri` in the URL namespace.
[[nodiscard]] std::string extract_or_generate_id(std::string_view uri);

// The id of a label or note: the v5 UUID of "{owner}/prefLabel/{value}/{lang}"
// under the value namespace.
[[nodiscard]] std::string generate_value_id(std::string_view concept_id, std::string_view lang, std::string_view value);

// A SKOS collection's label, which Arches writes as {"id","value"} JSON:
// (id, text) from the JSON object's string members, generated id and the raw
// text otherwise.
[[nodiscard]] std::pair<std::string, std::string> parse_arches_label(std::string_view raw_value,
                                                                     std::string_view fallback_id,
                                                                     std::string_view lang);

// The text of a concept's or scheme's label, note, identifier or sort order: Arches
// writes these as {"id","value"} JSON texts too, and the text is then the
// "value" member; any other literal is its own text. (Their ids are derived
// from the text, as for plain literals; only SKOS collections keep the ids
// written in their labels, see parse_arches_label.)
[[nodiscard]] std::string literal_text(std::string_view raw);

// The value of a sort-order literal: [+-]digits within the 32-bit range.
[[nodiscard]] std::optional<std::int32_t> parse_sort_order(std::string_view text);

}  // namespace brintel::skos
