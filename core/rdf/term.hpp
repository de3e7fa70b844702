// RDF terms and triples, the data every RDF reader hands over: borrowed
// views for a sink that reads and moves on, owned copies for one that keeps
// them. Plain values; no syntax lives here.
#pragma once

#include <string>
#include <string_view>

namespace brintel::rdf {

enum class TermKind { Iri, Blank, Literal };

// A term as a reader hands it over: views into the reader's own storage,
// valid for the duration of one sink call.
struct TermView {
  TermKind kind = TermKind::Iri;
  std::string_view value;     // IRI text; blank node label (without "_:"); or literal lexical form
  std::string_view language;  // literals only: lower-cased language tag, empty if none
  std::string_view datatype;  // literals only: datatype IRI, empty for plain and language-tagged literals
};

struct TripleView {
  TermView subject;
  std::string_view predicate;  // always an IRI
  TermView object;
};

// A term that owns its texts.
struct Term {
  TermKind kind = TermKind::Iri;
  std::string value;
  std::string language;
  std::string datatype;

  TermView view() const { return {kind, value, language, datatype}; }
  bool operator==(const Term&) const = default;
};

struct Triple {
  Term subject;
  Term predicate;
  Term object;

  TripleView view() const { return {subject.view(), predicate.value, object.view()}; }
  bool operator==(const Triple&) const = default;
};

}  // namespace brintel::rdf
