// SKOS model: concept schemes and collections with their concept trees, as
// exchanged with the RDF/XML reader and writer and, as compact JSON text, with
// Python.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/enum_codec.hpp"
#include "json/record.hpp"

namespace brintel::skos {

struct SkosValue {
  std::string id;
  std::string value;

  static const json::RecordInfo& json_record();
  bool operator==(const SkosValue&) const = default;
};

struct SkosConcept {
  std::string id;
  std::optional<std::string> uri;
  std::map<std::string, SkosValue, std::less<>> pref_labels;
  std::optional<std::string> source;
  std::optional<std::int32_t> sort_order;
  // Narrower concepts in display order; absent rather than empty.
  std::optional<std::vector<SkosConcept>> children;

  static const json::RecordInfo& json_record();
  bool operator==(const SkosConcept&) const = default;
};

enum class SkosNodeType : std::uint8_t { ConceptScheme, Collection };
inline constexpr std::array<std::string_view, 2> kSkosNodeTypeNames{"ConceptScheme", "Collection"};

struct SkosCollection {
  std::string id;
  std::optional<std::string> uri;
  std::map<std::string, SkosValue, std::less<>> pref_labels;
  std::map<std::string, std::vector<SkosValue>, std::less<>> alt_labels;
  std::map<std::string, SkosValue, std::less<>> scope_notes;
  SkosNodeType node_type = SkosNodeType::ConceptScheme;
  // Top-level concept trees keyed by their root's id.
  std::map<std::string, SkosConcept, std::less<>> concepts;
  std::map<std::string, SkosConcept, std::less<>> all_concepts;
  std::map<std::string, SkosValue, std::less<>> values;

  static const json::RecordInfo& json_record();
  bool operator==(const SkosCollection&) const = default;
};

// Readers of whole JSON documents (text only); messages carry the reader's
// position suffix.
[[nodiscard]] json::Result<SkosCollection> collection_from_json(std::string_view text);
[[nodiscard]] json::Result<std::vector<SkosCollection>> collections_from_json(std::string_view text);

// Compact JSON text; every key is written, absent optionals as null.
std::string collection_to_json(const SkosCollection& c);
std::string collections_to_json(const std::vector<SkosCollection>& cs);

}  // namespace brintel::skos

namespace brintel::json {
template <>
struct Codec<skos::SkosNodeType> : UnitEnumCodec<skos::SkosNodeType, skos::kSkosNodeTypeNames> {};
}  // namespace brintel::json
