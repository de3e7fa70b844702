/*
 * Answers every parse call with one fixed error text, without using the sink.
 */
#include "skos/rdfxml.hpp"

namespace brintel::skos::rdfxml {

std::expected<void, std::string> parse(std::string_view, std::string_view, const TripleSink&) {
  return std::unexpected(std::string("RDF/XML parser not built yet at line 1 column 0"));
}

}  // namespace brintel::skos::rdfxml
