// Deterministic identifiers of reference data: name-based (version 5) UUIDs of
// collections, concepts and label values, the process-wide namespace they
// derive from, and the canonical text of a multilingual label.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "text/uuid.hpp"

namespace brintel::rdm_namespace {

using text::Uuid;

// A text starting "http://" or "https://" (case-sensitive) becomes the v5 UUID
// of the whole text in the URL namespace; any other text must be a UUID in one
// of the accepted forms.
[[nodiscard]] std::expected<Uuid, std::string> parse_rdm_namespace(std::string_view ns);

// The process-wide namespace of label-derived identifiers, behind its own
// readers-writer lock. Unset until set; a poisoned lock reads as unset.
void set_rdm_namespace(const Uuid& ns);
std::optional<Uuid> get_rdm_namespace();
void clear_rdm_namespace();

// v5 of "collection/{name}" under `ns`.
Uuid generate_collection_uuid(const Uuid& ns, std::string_view name);
// v5 of the label, untouched, under the collection's UUID.
Uuid generate_concept_uuid(const Uuid& collection_id, std::string_view label);
// v5 of "{concept_id}/prefLabel/{value}/{language}" under the value namespace.
Uuid generate_value_uuid(std::string_view concept_id, std::string_view value, std::string_view language);
// v5 of "value" under the URL namespace.
const Uuid& value_namespace();

// "lang:label" pieces ordered by language (UTF-8 byte order), joined by "|".
// Nothing is escaped.
std::string labels_to_deterministic_string(const std::map<std::string, std::string>& labels);

}  // namespace brintel::rdm_namespace
