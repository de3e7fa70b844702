#include "skos/model.hpp"

#include "json/record.hpp"

namespace brintel::skos {

namespace {

using ValueMapCodec = json::MapCodec<std::map<std::string, SkosValue, std::less<>>>;
using ValueListMapCodec = json::MapCodec<std::map<std::string, std::vector<SkosValue>, std::less<>>>;
using ConceptMapCodec = json::MapCodec<std::map<std::string, SkosConcept, std::less<>>>;

}  // namespace

const json::RecordInfo& SkosValue::json_record() {
  static const json::RecordInfo info = json::record_info("SkosValue", {
                                                                          json::field<&SkosValue::id>("id"),
                                                                          json::field<&SkosValue::value>("value"),
                                                                      });
  return info;
}

// In array form "uri" may be missing (it has a default); "source",
// "sortOrder" and "children" are optional but must be present there.
const json::RecordInfo& SkosConcept::json_record() {
  static const json::RecordInfo info = json::record_info(
      "SkosConcept", {
                         json::field<&SkosConcept::id>("id"),
                         json::field<&SkosConcept::uri>("uri", json::kDefault),
                         json::field<&SkosConcept::pref_labels, ValueMapCodec>("prefLabels"),
                         json::field<&SkosConcept::source>("source"),
                         json::field<&SkosConcept::sort_order>("sortOrder"),
                         json::field<&SkosConcept::children>("children"),
                     });
  return info;
}

const json::RecordInfo& SkosCollection::json_record() {
  static const json::RecordInfo info = json::record_info(
      "SkosCollection", {
                            json::field<&SkosCollection::id>("id"),
                            json::field<&SkosCollection::uri>("uri", json::kDefault),
                            json::field<&SkosCollection::pref_labels, ValueMapCodec>("prefLabels"),
                            json::field<&SkosCollection::alt_labels, ValueListMapCodec>("altLabels", json::kDefault),
                            json::field<&SkosCollection::scope_notes, ValueMapCodec>("scopeNotes", json::kDefault),
                            json::field<&SkosCollection::node_type>("nodeType", json::kDefault),
                            json::field<&SkosCollection::concepts, ConceptMapCodec>("concepts"),
                            json::field<&SkosCollection::all_concepts, ConceptMapCodec>("__allConcepts"),
                            json::field<&SkosCollection::values, ValueMapCodec>("__values"),
                        });
  return info;
}

json::Result<SkosCollection> collection_from_json(std::string_view text) {
  return json::from_text<SkosCollection>(text);
}

json::Result<std::vector<SkosCollection>> collections_from_json(std::string_view text) {
  return json::from_text<std::vector<SkosCollection>>(text);
}

std::string collection_to_json(const SkosCollection& c) { return json::to_text(c); }

std::string collections_to_json(const std::vector<SkosCollection>& cs) { return json::to_text(cs); }

}  // namespace brintel::skos
